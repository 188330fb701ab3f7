// zubtool convert: the entries of ZUB archives into an archive of another
// format (tar, pax, zip, 7z, cpio) through libarchive.
#pragma once

#include <string>
#include <vector>

#include "zubtool/exit_status.h"
#include "zubtool/foreign_writer.h"

namespace zubtool {

struct ConvertOptions {
  ForeignFormat To = ForeignFormat::Tar;
  std::string Output;           // -o: the one output ("-": standard output)
  bool Each = false;            // one output per archive, in Folder
  std::string Folder;           // -C with --each: where those go (empty: here)
  bool IntoFolders = false;     // a folder per archive inside the output
  bool IncludeDamaged = false;  // damaged entries too, with what their decode gives
  bool RawNames = false;        // names as their stored bytes
  bool Json = false;
  bool Scan = false;
};

[[nodiscard]] ExitStatus ConvertArchives(const std::vector<std::string>& archives, const ConvertOptions& options);

// The member path of an entry: `folder` (with its "/" when not empty) and
// the name, code page 437 as UTF-8, or as its bytes with `raw`.
[[nodiscard]] std::string MemberPath(const std::string& folder, std::string_view name, bool raw);
// A folder name (from a host path) for a member path: as it is with `raw`,
// else each byte that is no part of valid UTF-8 becomes "_".
[[nodiscard]] std::string FolderText(std::string_view folder, bool raw);

}  // namespace zubtool

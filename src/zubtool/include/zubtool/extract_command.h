// zubtool extract: writes the entries of archives into a destination by the
// same rules as unzub -d (host/entry_file.h), without a screen and without a
// question: an existing file is kept, or replaced with --overwrite always.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zubtool/exit_status.h"
#include "zubtool/hash_sink.h"

namespace zubtool {

struct ExtractOptions {
  std::string Destination;   // empty: the current directory
  bool IntoFolders = false;  // one folder per archive, named after it
  // --root: the folder of each archive is its path below this one.
  std::optional<std::string> Root;
  bool Overwrite = false;    // replace existing files (else keep them)
  bool Json = false;
  bool Scan = false;
  DigestList Hash;  // the digests --hash asks for
  unsigned Workers = 0;  // -j: threads (0: one per usable processor; 1: one after the other)
};
[[nodiscard]] ExitStatus ExtractArchives(const std::vector<std::string>& archives, const ExtractOptions& options);

// The file name of an archive's path: what follows its last separator.
[[nodiscard]] std::string BaseName(std::string_view archivePath);
// The folder --into-folders makes for an archive without --root: its file
// name without the last extension ("a/DOCS.ZUB" gives "DOCS"); "archive"
// when that leaves nothing, ".", or ".." (extract::ArchiveFolder).
[[nodiscard]] std::string FolderName(std::string_view archivePath);

}  // namespace zubtool

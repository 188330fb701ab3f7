// Archives of other formats (tar, pax, zip, 7z, cpio), written through
// libarchive. A build without libarchive has the same interface, and every
// Open says so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zub/io.h"
#include "zubtool/output_file.h"

namespace zubtool {

enum class ForeignFormat { Tar, Pax, Zip, SevenZip, Cpio };

// The format a --to word names ("tar", "pax", "zip", "7z", "cpio").
[[nodiscard]] std::optional<ForeignFormat> ForeignFormatNamed(std::string_view word);
// The file name extension of an output of the format, with its dot.
[[nodiscard]] std::string_view ForeignExtension(ForeignFormat format);
// Whether this build has libarchive; when not, the message that says so.
[[nodiscard]] bool HaveLibarchive();
[[nodiscard]] std::string_view WithoutLibarchive();

// One member of the archive being written: a regular file.
struct ForeignMember {
  std::string Path;  // UTF-8, or the bytes as they are with raw names
  std::int64_t Size = 0;
  std::optional<std::int64_t> Seconds;  // modification time; none: 0
  unsigned Mode = 0644;
};

class ForeignWriter {
 public:
  ForeignWriter();
  ~ForeignWriter();
  ForeignWriter(const ForeignWriter&) = delete;
  ForeignWriter& operator=(const ForeignWriter&) = delete;

  // Starts an archive of `format` into `out`. With `rawNames` a member's path
  // is taken as bytes and stored as they are (pax marks them so, zip stores
  // them without its UTF-8 flag, which its readers take as code page 437); 7z
  // holds Unicode names only and refuses it. Returns what is wrong, or "".
  [[nodiscard]] std::string Open(ForeignFormat format, bool rawNames, OutputFile& out);
  // Starts a member; its Size bytes follow through Data().
  [[nodiscard]] std::string Begin(const ForeignMember& member);
  // Where the current member's bytes go (a write failure is the output's
  // failure number, or 0 for one of libarchive's own).
  [[nodiscard]] zub::Sink& Data();
  // The text of the last problem Data() met.
  [[nodiscard]] std::string DataProblem() const;
  // Ends the archive (its last blocks, a zip's directory). Returns what is
  // wrong, or "".
  [[nodiscard]] std::string Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zubtool

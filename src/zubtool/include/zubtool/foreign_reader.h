// Archives of other formats (anything libarchive reads: tar, pax, cpio,
// zip, 7z, ar, ISO 9660, ..., also compressed), read through libarchive. A
// build without libarchive has the same interface, and Open says so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zubtool {

// One member as the archive describes it.
struct ForeignEntry {
  enum class Kind { File, Folder, Other };
  Kind What = Kind::Other;
  std::string Path;                     // UTF-8 where the archive tells it, else its bytes
  std::optional<std::int64_t> Size;     // none: the archive does not say
  std::optional<std::int64_t> Seconds;  // the modification time
  unsigned Mode = 0644;                 // the permission bits
  bool HardLink = false;                // a second name of a member before it
};

class ForeignReader {
 public:
  ForeignReader();
  ~ForeignReader();
  ForeignReader(const ForeignReader&) = delete;
  ForeignReader& operator=(const ForeignReader&) = delete;

  // Opens the archive at `path`. Returns what is wrong, or "".
  [[nodiscard]] std::string Open(const std::string& path);
  // The next member: true with it in `entry`; false at the end or when the
  // archive cannot be read on (Problem() then says why).
  [[nodiscard]] bool Next(ForeignEntry& entry);
  // The current member's bytes, all of them, up to `most` (more: false,
  // with `tooLarge`). False when they cannot be read (Problem()).
  [[nodiscard]] bool ReadAll(std::vector<std::uint8_t>& bytes, std::int64_t most, bool& tooLarge);
  [[nodiscard]] const std::string& Problem() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zubtool

// The writing side of the extension: an entry's header and data made from
// bytes by the format library's writer, and the name rule new entries meet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zubpy {

// What a new entry became: its 34 header bytes and data, one after the
// other, or why it cannot be written.
struct NewEntryBytes {
  std::string Bytes;
  std::string Error;  // empty when written
  bool TooLarge = false;
};

// The entry of `data` under `name` (code page 437 bytes): method 0 stored,
// 1 LZW13, -1 whichever makes it smaller; `startOffset` is where its header
// goes in the archive.
[[nodiscard]] NewEntryBytes MakeEntry(std::string_view name, std::string_view data, int method, std::uint8_t key,
                                      std::uint32_t dosDateTime, std::uint16_t attributes,
                                      std::int64_t startOffset);

// A name given as text made an entry name (code page 437, a-z upper case)
// and checked; `why` says what is wrong when it returns false.
[[nodiscard]] bool EntryName(std::string_view utf8, std::string& name, std::string& why);

}  // namespace zubpy

// The entry header: the 34-byte record in front of every entry's data.
//
//   offset size field           type      meaning
//   ------ ---- --------------- --------- --------------------------------------
//        0    3 (lead bytes)    bytes     not read
//        3    1 Method          uint8     0 stored ("NONE"), 1 LZW13 ("LZW13")
//        4    4 OriginalSize    int32 LE  length of the original file
//        8    4 CompressedSize  int32 LE  data bytes that follow this header
//       12    1 Key             uint8     XOR key of an LZW13 entry's data
//       13    2 Attributes      uint16 LE read-only 0x01, hidden 0x02,
//                                         system 0x04, archive 0x20
//       15    4 DateTime        uint32 LE MS-DOS time word (15-16), date word
//                                         (17-18)
//       19    2 Crc             uint16 LE CRC-16 of the original bytes
//       21    1 (name length)   uint8     0 to 12
//       22   12 Name            bytes     8.3 name, no drive or directory
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zub {

inline constexpr int kHeaderSize = 34;
inline constexpr int kMaxNameLength = 12;

struct EntryHeader {
  std::uint8_t Method = 0;
  std::int32_t OriginalSize = 0;
  std::int32_t CompressedSize = 0;
  std::uint8_t Key = 0;
  std::uint16_t Attributes = 0;
  std::uint32_t DateTime = 0;
  std::uint16_t Crc = 0;
  // The length byte as stored; may exceed 12 in a damaged header.
  std::uint8_t NameLength = 0;
  // The stored name: at most the 12 characters the field holds.
  std::string Name;
};

// Decodes the 34 bytes of a header. Only bytes 0 to 33 are ever read.
[[nodiscard]] EntryHeader ParseHeader(const std::array<std::uint8_t, kHeaderSize>& bytes);

// The lead bytes a new header starts with; no reader looks at them.
inline constexpr std::array<std::uint8_t, 3> kNewLeadBytes = {'Z', 'U', 'B'};

// The 34 bytes of `header`, the inverse of ParseHeader: the lead bytes
// kNewLeadBytes, the length byte NameLength (the name's own length when
// NameLength is 0 and Name is not empty), at most 12 name characters, zero
// bytes behind them.
[[nodiscard]] std::array<std::uint8_t, kHeaderSize> PackHeader(const EntryHeader& header);

}  // namespace zub

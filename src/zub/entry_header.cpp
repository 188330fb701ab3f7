#include "zub/entry_header.h"

#include <algorithm>

namespace zub {

namespace {

// Little-endian fields of the header, read byte by byte.
std::uint16_t Le16(const std::array<std::uint8_t, kHeaderSize>& b, int at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t Le32(const std::array<std::uint8_t, kHeaderSize>& b, int at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The sizes are two's-complement 32-bit numbers.
std::int32_t LeSigned32(const std::array<std::uint8_t, kHeaderSize>& b, int at) {
  return static_cast<std::int32_t>(Le32(b, at));
}

}  // namespace

EntryHeader ParseHeader(const std::array<std::uint8_t, kHeaderSize>& bytes) {
  constexpr int kNameAt = 22;
  EntryHeader h;
  h.Method = bytes[3];
  h.OriginalSize = LeSigned32(bytes, 4);
  h.CompressedSize = LeSigned32(bytes, 8);
  h.Key = bytes[12];
  h.Attributes = Le16(bytes, 13);
  h.DateTime = Le32(bytes, 15);
  h.Crc = Le16(bytes, 19);
  h.NameLength = bytes[21];
  // The name field has room for 12 characters; a larger length byte never
  // makes the name reach past the header's last byte.
  const int length = std::min<int>(h.NameLength, kMaxNameLength);
  h.Name.assign(reinterpret_cast<const char*>(bytes.data()) + kNameAt, static_cast<std::size_t>(length));
  return h;
}

}  // namespace zub

/*
 * Turns the fixed-size entry header into an EntryHeader and back. ParseHeader and PackHeader hold
 * the same field offsets separately, so a change of layout has to be made in both. Neither judges
 * what it carries: an unknown method or a negative size passes through for the caller to deal
 * with.
 */
#include "zub/entry_header.h"

#include <algorithm>

namespace zub {

namespace {

// Little-endian fields of the header, read byte by byte.
std::uint16_t Le16(const std::array<std::uint8_t, kHeaderSize>& b, int at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t Le32(const std::array<std::uint8_t, kHeaderSize>& b, int at) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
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
  // The length byte is kept as read, even above 12, while Name is cut to fit: a byte of 200 gives
  // NameLength 200 and a Name of 12 characters.
  h.NameLength = bytes[21];
  // The name field has room for 12 characters; a larger length byte never
  // makes the name reach past the header's last byte.
  const int length = std::min<int>(h.NameLength, kMaxNameLength);
  // The count alone sets the length, so a zero byte inside it becomes part of Name.
  h.Name.assign(reinterpret_cast<const char*>(bytes.data()) + kNameAt, static_cast<std::size_t>(length));
  return h;
}

namespace {

void PutLe16(std::array<std::uint8_t, kHeaderSize>& b, int at, std::uint16_t value) {
  b[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value & 0xFF);
  b[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::array<std::uint8_t, kHeaderSize>& b, int at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) b[static_cast<std::size_t>(at + k)] = static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF);
}

}  // namespace

std::array<std::uint8_t, kHeaderSize> PackHeader(const EntryHeader& header) {
  constexpr int kNameAt = 22;
  // Starts as zeros, so the name field's unused bytes are zero.
  std::array<std::uint8_t, kHeaderSize> bytes{};
  // The lead bytes come from kNewLeadBytes, since ParseHeader keeps nothing of bytes 0 to 2.
  for (std::size_t k = 0; k < kNewLeadBytes.size(); ++k) bytes[k] = kNewLeadBytes[k];
  bytes[3] = header.Method;
  PutLe32(bytes, 4, static_cast<std::uint32_t>(header.OriginalSize));
  PutLe32(bytes, 8, static_cast<std::uint32_t>(header.CompressedSize));
  bytes[12] = header.Key;
  PutLe16(bytes, 13, header.Attributes);
  PutLe32(bytes, 15, header.DateTime);
  PutLe16(bytes, 19, header.Crc);
  const std::size_t length = std::min<std::size_t>(header.Name.size(), kMaxNameLength);
  // A nonzero NameLength is written as it stands, even if it disagrees with Name; 0 with a name
  // present means the length is taken from Name, 10 for "README.TXT". Code that changes Name must
  // therefore update NameLength or set it to 0.
  bytes[21] = header.NameLength != 0 || header.Name.empty() ? header.NameLength : static_cast<std::uint8_t>(length);
  for (std::size_t k = 0; k < length; ++k) bytes[kNameAt + k] = static_cast<std::uint8_t>(header.Name[k]);
  return bytes;
}

}  // namespace zub

// The table form of the CRC-16 (the folded form is crc_fold.cpp's).
#include "zub/crc16.h"

#include <string_view>

namespace zub {

namespace {

// Constant data, in the program's read-only image: nothing is built at run
// time, so there is nothing to set up before a first CRC, from any thread.
constexpr CrcSlices kCrcTables = [] {
  CrcSlices slices{};
  FillCrcSlices(slices);
  return slices;
}();
static_assert(kCrcTables[0][0x00] == 0x0000 && kCrcTables[0][0x01] == 0x8005 && kCrcTables[0][0x80] == 0x8303 &&
              kCrcTables[0][0xFF] == 0x0202);

// One byte: index = high byte of the CRC XOR the byte; the CRC becomes the
// table entry XOR its low byte moved up.
constexpr std::uint16_t CrcStep(const CrcSlices& t, std::uint16_t crc, std::uint8_t b) {
  const auto index = static_cast<std::uint8_t>((crc >> 8) ^ b);
  return static_cast<std::uint16_t>(t[0][index] ^ static_cast<std::uint16_t>(crc << 8));
}

std::uint16_t CrcRun(const CrcSlices& t, std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  const std::size_t folded = detail::CrcFoldBlocks(crc, data, size);
  data += folded;
  size -= folded;
  while (size >= kCrcSlices) {
    // The CRC's two bytes meet the first two data bytes; every byte then
    // counts by the number of bytes that follow it in the step.
    const unsigned a = static_cast<unsigned>(data[0] ^ (crc >> 8));
    const unsigned b = static_cast<unsigned>(data[1] ^ (crc & 0xFF));
    unsigned sum = static_cast<unsigned>(t[15][a] ^ t[14][b]);
    for (std::size_t i = 2; i < kCrcSlices; ++i) sum ^= t[kCrcSlices - 1 - i][data[i]];
    crc = static_cast<std::uint16_t>(sum);
    data += kCrcSlices;
    size -= kCrcSlices;
  }
  for (; size > 0; --size) crc = CrcStep(t, crc, *data++);
  return crc;
}

}  // namespace

std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  return CrcRun(kCrcTables, crc, data, size);
}

std::string HexWord(std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int k = 0; k < 4; ++k) text[static_cast<std::size_t>(3 - k)] = kDigits[(value >> (4 * k)) & 0xF];
  return text;
}

}  // namespace zub

// CRC-16/UMTS, the entries' check: polynomial 0x8005, most significant bit
// first, initial value 0, nothing reflected, no final XOR. Taken 16 bytes
// per step: by carry-less multiplication where the processor has it
// (crc_fold.cpp), else by 16 tables (the table form, here).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zub {

inline constexpr int kCrcSlices = 16;  // bytes taken per step of the table form
using CrcSlices = std::array<std::array<std::uint16_t, 256>, kCrcSlices>;

// The CRC-16 of the single byte `v` from an initial value of 0, bit by bit:
// polynomial 0x8005, most significant bit first, nothing reflected.
constexpr std::uint16_t CrcOfByte(std::uint8_t v) {
  std::uint16_t crc = 0;
  std::uint8_t d = v;
  for (int bit = 0; bit < 8; ++bit) {
    const bool differ = ((d & 0x80) != 0) != ((crc & 0x8000) != 0);
    crc = static_cast<std::uint16_t>(crc << 1);
    if (differ) crc = static_cast<std::uint16_t>(crc ^ 0x8005);
    d = static_cast<std::uint8_t>(d << 1);
  }
  return crc;
}

// Slice 0 is the CRC-16 of each byte value; slice k that of the byte
// followed by k zero bytes, so that sixteen bytes are taken in one step.
constexpr void FillCrcSlices(CrcSlices& slices) {
  for (int v = 0; v < 256; ++v) slices[0][static_cast<std::size_t>(v)] = CrcOfByte(static_cast<std::uint8_t>(v));
  for (std::size_t k = 1; k < kCrcSlices; ++k) {
    for (std::size_t v = 0; v < 256; ++v) {
      const std::uint16_t prev = slices[k - 1][v];
      slices[k][v] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(prev << 8) ^ slices[0][prev >> 8]);
    }
  }
}

// The CRC-16 of `size` bytes at `data`, from `crc` on, with the tables that
// FillCrcSlices gives, built when the program was compiled: one read-only
// copy that every decode, the pull reader and the stored copy share.
[[nodiscard]] std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

// A 16-bit value (a CRC-16, attribute bits) as the listings show it: four
// upper-case hexadecimal digits.
[[nodiscard]] std::string HexWord(std::uint16_t value);

namespace detail {
// Brings `crc` over the first bytes of `data` in 16-byte steps, where the
// processor has the instructions for it; returns how many bytes it took (a
// multiple of 16; 0 for a short run or without those instructions).
std::size_t CrcFoldBlocks(std::uint16_t& crc, const std::uint8_t* data, std::size_t size);
}  // namespace detail

}  // namespace zub

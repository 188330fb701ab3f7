// Test-only reference LZW13 decoder: the plain, one-byte-at-a-time form of
// the program's decoder, working on archive bytes in memory. It follows every
// prefix chain through a reverse stack, gives each byte to an 8192-byte
// output buffer with a bit-by-bit CRC-16, and works out the progress bar with
// a division at every code. The program's fast decoder must agree with it on
// every stream, damaged ones included: bytes, count, CRC-16, damaged flag,
// the bar after every redraw, the output's block writes and the archive's
// reads.
#pragma once

#include <cstdint>
#include <vector>

#include "support/zub_writer.h"

namespace zubtest {

struct ReferenceDecode {
  Bytes Output;                       // every byte given to the output
  std::int32_t Count = 0;
  std::uint16_t Crc = 0;
  bool Damaged = false;
  std::vector<int> Bars;              // cells the bar shows after each redraw, in call order
  std::vector<std::int32_t> Writes;   // sizes of the output's block writes, in order
  std::vector<std::int32_t> Reads;    // sizes asked for by the archive reads, in order
};

// Decodes the stream at `dataOffset` of `archive` as the program's decoder
// does (`maxWidth` clamped to 9..13), with `expectedSize` as the bar's
// reference size.
[[nodiscard]] ReferenceDecode ReferenceDecodeLzw13(const Bytes& archive, std::int32_t dataOffset,
                                                   std::uint8_t maxWidth, std::int32_t expectedSize,
                                                   std::uint8_t key);

// Cells of the bar for `count` bytes out of `expected`, by the division the
// bar is defined with; at most 255, none for an expected size of 0 or less.
[[nodiscard]] int ReferenceBarLength(std::int32_t count, std::int32_t expected);

}  // namespace zubtest

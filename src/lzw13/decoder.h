// The LZW13 decoder: restores the data of a method-1 entry, codes of 9 to 13
// bits, every data byte XORed with the entry's key.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace lzw13 {

struct DecodeResult {
  std::int32_t Count = 0;   // bytes output
  std::uint16_t Crc = 0;    // their CRC-16
  bool Damaged = false;     // the stream broke a rule and the decode stopped
};

// Decodes the stream that starts at `dataOffset` of `archive` into `output`,
// redrawing the progress bar as it goes. The output file stays open.
void DecodeLzw13(files::File archive, files::File output, std::int32_t dataOffset,
                 std::uint8_t maxWidth, DecodeResult& result, std::int32_t expectedSize,
                 std::uint8_t key);

}  // namespace lzw13

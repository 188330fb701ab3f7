// The output sink of the LZW13 decoder: buffers decoded bytes, writes them to
// the output file in 8192-byte blocks, and keeps their count and CRC-16
// (CRC-16/UMTS: polynomial 0x8005, MSB first, initial 0, no final XOR).
//
// Its state is module-level; one decode uses it at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace lzw13 {

inline constexpr int kOutputBufferSize = 8192;

void BuildCrcTable();
void ResetOutput();
void PutByte(files::File output, std::uint8_t b);
void FlushOutput(files::File output);

// Bytes given to PutByte since ResetOutput, and their CRC-16.
[[nodiscard]] std::int32_t OutputCount();
[[nodiscard]] std::uint16_t RunningCrc();

// CRC-16 of a whole block, from `crc` on (for checks and tests).
[[nodiscard]] std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace lzw13

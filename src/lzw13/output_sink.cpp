#include "lzw13/output_sink.h"

#include <array>

namespace lzw13 {

namespace {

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

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = CrcOfByte(static_cast<std::uint8_t>(v));
  return table;
}

// A copy built at compile time, for UpdateCrc, which must work whether or not
// a decode has built the sink's own table.
constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[0x00] == 0x0000 && kCrcTable[0x01] == 0x8005 && kCrcTable[0x80] == 0x8303 &&
              kCrcTable[0xFF] == 0x0202);

constexpr std::uint16_t CrcStep(const std::array<std::uint16_t, 256>& table, std::uint16_t crc,
                                std::uint8_t b) {
  const auto index = static_cast<std::uint8_t>((crc >> 8) ^ b);
  return static_cast<std::uint16_t>(table[index] ^ static_cast<std::uint16_t>(crc << 8));
}

// The sink's state: one decode uses it at a time.
std::array<std::uint16_t, 256> CrcTable{};
std::array<std::uint8_t, kOutputBufferSize> OutputBuffer{};
std::uint16_t OutputFill = 0;
std::int32_t OutputCountValue = 0;
std::uint16_t RunningCrcValue = 0;

}  // namespace

void BuildCrcTable() {
  for (int v = 0; v < 256; ++v) CrcTable[static_cast<std::size_t>(v)] = CrcOfByte(static_cast<std::uint8_t>(v));
}

void ResetOutput() {
  OutputFill = 0;
  OutputCountValue = 0;
  RunningCrcValue = 0;
}

void PutByte(files::File output, std::uint8_t b) {
  // A full buffer goes out only when the next byte arrives, so that the last
  // block of a decode, however long, is always FlushOutput's.
  if (OutputFill >= kOutputBufferSize) {
    files::WriteBlock(output, OutputBuffer.data(), kOutputBufferSize);
    OutputFill = 0;
  }
  OutputBuffer[OutputFill] = b;
  RunningCrcValue = CrcStep(CrcTable, RunningCrcValue, b);
  ++OutputFill;
  ++OutputCountValue;
}

void FlushOutput(files::File output) {
  if (OutputFill > 0) files::WriteBlock(output, OutputBuffer.data(), OutputFill);
  // Held bytes are written once: a second flush writes nothing again.
  OutputFill = 0;
}

std::int32_t OutputCount() { return OutputCountValue; }
std::uint16_t RunningCrc() { return RunningCrcValue; }

std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) crc = CrcStep(kCrcTable, crc, data[i]);
  return crc;
}

}  // namespace lzw13

#include "zub/output_sink.h"

#include <algorithm>
#include <cstring>

namespace zub {

namespace {

constexpr int kSlices = OutputSink::kSlices;
using CrcSlices = OutputSink::CrcSlices;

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
  for (std::size_t k = 1; k < kSlices; ++k) {
    for (std::size_t v = 0; v < 256; ++v) {
      const std::uint16_t prev = slices[k - 1][v];
      slices[k][v] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(prev << 8) ^ slices[0][prev >> 8]);
    }
  }
}

constexpr CrcSlices MakeCrcSlices() {
  CrcSlices slices{};
  FillCrcSlices(slices);
  return slices;
}

// A copy built at compile time, for UpdateCrc, which must work whether or not
// a decode has built the sink's own table.
constexpr CrcSlices kCrcSlices = MakeCrcSlices();
static_assert(kCrcSlices[0][0x00] == 0x0000 && kCrcSlices[0][0x01] == 0x8005 && kCrcSlices[0][0x80] == 0x8303 &&
              kCrcSlices[0][0xFF] == 0x0202);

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
  while (size >= kSlices) {
    // The CRC's two bytes meet the first two data bytes; every byte then
    // counts by the number of bytes that follow it in the step.
    const unsigned a = static_cast<unsigned>(data[0] ^ (crc >> 8));
    const unsigned b = static_cast<unsigned>(data[1] ^ (crc & 0xFF));
    unsigned sum = static_cast<unsigned>(t[15][a] ^ t[14][b]);
    for (std::size_t i = 2; i < kSlices; ++i) sum ^= t[kSlices - 1 - i][data[i]];
    crc = static_cast<std::uint16_t>(sum);
    data += kSlices;
    size -= kSlices;
  }
  for (; size > 0; --size) crc = CrcStep(t, crc, *data++);
  return crc;
}

}  // namespace

// Brings the CRC-16 up to the first `upTo` held bytes.
void OutputSink::CrcUpTo(std::int32_t upTo) {
  if (upTo <= crcDone_) return;
  runningCrc_ = CrcRun(crcTable_, runningCrc_, Held() + crcDone_, static_cast<std::size_t>(upTo - crcDone_));
  crcDone_ = upTo;
}

void OutputSink::WriteHeld(std::int32_t size) {
  const Status status = target_->Write({Held(), static_cast<std::size_t>(size)});
  if (!status.Ok()) throw SinkFailed{status};
}

void OutputSink::BuildCrcTable() { FillCrcSlices(crcTable_); }

void OutputSink::Reset(Sink& target) {
  target_ = &target;
  heldAt_ = 0;
  fill_ = 0;
  countValue_ = 0;
  runningCrc_ = 0;
  crcDone_ = 0;
}

void OutputSink::WriteFullBlocks() {
  while (fill_ > kOutputBufferSize) {
    CrcUpTo(kOutputBufferSize);
    WriteHeld(kOutputBufferSize);
    heldAt_ += kOutputBufferSize;
    fill_ -= kOutputBufferSize;
    crcDone_ = 0;
  }
  // Room for a full block and a whole string behind the held bytes: when it
  // runs short, the recent history and the held bytes move to the front.
  if (heldAt_ + kOutputBufferSize + kLongestString + kOutputSlack > kBufferSize) {
    const std::int32_t keep = std::min<std::int32_t>(heldAt_, kOutputHistory);
    std::memmove(buffer_.data(), buffer_.data() + (heldAt_ - keep), static_cast<std::size_t>(keep + fill_));
    heldAt_ = keep;
  }
}

OutputCursor OutputSink::WriteCursorBlocks(OutputCursor cursor) {
  ReturnCursor(cursor);
  WriteFullBlocks();
  return TakeCursor();
}

void OutputSink::Flush() {
  CrcUpTo(fill_);
  if (fill_ > 0) WriteHeld(fill_);
  // Held bytes are written once: a second flush writes nothing again.
  heldAt_ += fill_;
  fill_ = 0;
  crcDone_ = 0;
  if (heldAt_ + kOutputBufferSize + kLongestString + kOutputSlack > kBufferSize) {
    // Bytes given after a flush still need their room.
    heldAt_ = 0;
  }
}

std::uint16_t OutputSink::RunningCrc() {
  CrcUpTo(fill_);
  return runningCrc_;
}

std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  return CrcRun(kCrcSlices, crc, data, size);
}

}  // namespace zub

#include "output_sink.h"

#include "zub/crc16.h"

#include <algorithm>
#include <cstring>

namespace zub {

// Brings the CRC-16 up to the first `upTo` held bytes.
void OutputSink::CrcUpTo(std::int32_t upTo) {
  if (upTo <= crcDone_ || !crcWanted_) return;
  runningCrc_ = UpdateCrc(runningCrc_, Held() + crcDone_, static_cast<std::size_t>(upTo - crcDone_));
  crcDone_ = upTo;
}

bool OutputSink::WriteHeld(std::int32_t size) {
  if (Failed()) return false;
  failure_ = target_->Write({Held(), static_cast<std::size_t>(size)});
  return failure_.Ok();
}

void OutputSink::Reset(Sink& target) {
  target_ = &target;
  heldAt_ = 0;
  fill_ = 0;
  countValue_ = 0;
  runningCrc_ = 0;
  crcDone_ = 0;
  crcWanted_ = true;
  failure_ = {};
}

void OutputSink::Reset(Sink& target, std::int32_t count, std::uint16_t crc) {
  Reset(target);
  countValue_ = count;
  runningCrc_ = crc;
}

void OutputSink::WriteFullBlocks() {
  while (fill_ > kOutputBufferSize) {
    CrcUpTo(kOutputBufferSize);
    // A refused block is dropped with the rest: the decode ends at once.
    if (!WriteHeld(kOutputBufferSize)) {
      heldAt_ = 0;
      fill_ = 0;
      crcDone_ = 0;
      return;
    }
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
  if (fill_ > 0 && !WriteHeld(fill_)) {
    heldAt_ = 0;
    fill_ = 0;
    crcDone_ = 0;
    return;
  }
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


}  // namespace zub

// The walk with a scan past damaged headers, and the problems a header shows.
#include "zub/scan_walk.h"

#include <array>
#include <cstdint>
#include <limits>

#include "zub/recognize.h"
#include "zub/verdict.h"

namespace zub {

namespace {

// Whether the last byte of the data of the entry the Archive is at lies in
// its source; a read that fails is in `failure`.
bool DataPresent(const Archive& walk, const EntryHeader& header, Status& failure) {
  failure = {};
  if (header.CompressedSize <= 0) return true;
  // Its position may lie past the largest offset: the walk then ends after
  // this entry.
  std::array<std::uint8_t, 1> byte{};
  std::size_t got = 0;
  failure = walk.Data().ReadAt(std::int64_t{walk.DataOffset()} + header.CompressedSize - 1, byte, got);
  return got == 1;
}

}  // namespace

bool TakenByScan(const EntryHeader& header) {
  if (header.Method != kMethodStored && header.Method != kMethodLzw13) return false;
  if (header.OriginalSize < 0 || header.CompressedSize < 0) return false;
  return header.Method != kMethodStored || header.CompressedSize == header.OriginalSize;
}

ScanWalk::ScanWalk(Archive& walk, bool scan, ScanEvents* events) : walk_(walk), scan_(scan), events_(events) {}

bool ScanWalk::Failed(const Status& status) {
  failure_ = status;
  return false;
}

bool ScanWalk::Next(EntryHeader& header) {
  if (started_) walk_.NextEntry(header);
  started_ = true;
  for (;;) {
    if (walk_.ReadEntry(header)) {
      if (!scan_) return true;
      if (TakenByScan(header)) {
        // An entry whose data runs past the end is handed on, and the scan
        // looks for headers inside what it claims as its data afterwards (a
        // size byte changed makes it swallow the entries after it).
        previous_ = walk_.Offset;
        Status status;
        pastEnd_ = !DataPresent(walk_, header, status);
        if (!status.Ok()) return Failed(status);
        return true;
      }
      walk_.EndDamaged("implausible header (" +
                       std::string(header.Method > kMethodLzw13 ? "unknown method" : "sizes") + ").");
    }
    if (!walk_.Failure.Ok()) return Failed(walk_.Failure);
    if (!scan_ || (!walk_.Damaged && !pastEnd_)) return false;
    std::int64_t from = 0;
    if (walk_.Damaged) {
      if (events_ != nullptr) events_->Damaged(walk_.Offset, walk_.DamageReason);
      damageSeen_ = true;
      // Into the data of the entry before, whose size may be what is wrong;
      // else past the damaged header's first byte.
      from = previous_ >= 0 ? std::int64_t{previous_} + kHeaderSize : std::int64_t{walk_.Offset} + 1;
    } else {
      from = std::int64_t{previous_} + kHeaderSize;
    }
    pastEnd_ = false;
    Status status;
    const std::int64_t found = FindPlausibleHeader(walk_.Data(), from, status);
    if (!status.Ok()) return Failed(status);
    // Only forward, and only to offsets the walk can hold.
    if (found < 0 || found > std::numeric_limits<std::int32_t>::max() - kHeaderSize ||
        (previous_ >= 0 && found <= previous_)) {
      return false;
    }
    if (events_ != nullptr) events_->Skipped(from, found);
    scanned_ = true;
    walk_.Damaged = false;
    walk_.DamageReason.clear();
    walk_.DamageMessage.clear();
    walk_.Offset = static_cast<std::int32_t>(found);
  }
}

std::vector<std::string> EntryProblems(const Archive& walk, const EntryHeader& header, HostNameRule hostAccepts,
                                       Status& failure) {
  failure = {};
  std::vector<std::string> problems;
  if (!IsExtractableName(header.Name, hostAccepts)) problems.emplace_back("name not valid for extraction");
  if (header.Method != kMethodStored && header.Method != kMethodLzw13) {
    problems.push_back("unknown method " + std::to_string(header.Method));
  }
  if (header.Method == kMethodStored && header.CompressedSize != header.OriginalSize) {
    problems.emplace_back("stored sizes disagree");
  }
  if (header.OriginalSize < 0) problems.emplace_back("negative original size");
  if (!DataPresent(walk, header, failure) && failure.Ok()) problems.emplace_back("data past the end of the archive");
  return problems;
}

}  // namespace zub

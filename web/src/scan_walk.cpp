#include "scan_walk.h"

#include <array>
#include <utility>

#include "zub/recognize.h"
#include "zub/verdict.h"

namespace zubweb {

namespace {

// Whether a header the walk took can be a real entry's, as far as a scan
// judges: a known method, sizes that are not negative and agree for a stored
// entry. Its name is not judged.
bool TakenByScan(const zub::EntryHeader& header) {
  if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) return false;
  if (header.OriginalSize < 0 || header.CompressedSize < 0) return false;
  return header.Method != zub::kMethodStored || header.CompressedSize == header.OriginalSize;
}

bool DataPresent(zub::Archive& walk, const zub::EntryHeader& header) {
  if (header.CompressedSize <= 0) return true;
  std::array<std::uint8_t, 1> byte{};
  std::size_t got = 0;
  static_cast<void>(walk.Data().ReadAt(std::int64_t{walk.DataOffset()} + header.CompressedSize - 1, byte, got));
  return got == 1;
}

}  // namespace

ScanWalk::ScanWalk(zub::Archive& walk, bool scan, Events events)
    : walk_(walk), scan_(scan), events_(std::move(events)) {}

bool ScanWalk::Next(zub::EntryHeader& header) {
  if (started_) walk_.NextEntry(header);
  started_ = true;
  for (;;) {
    if (walk_.ReadEntry(header)) {
      if (!scan_) return true;
      if (TakenByScan(header)) {
        previous_ = walk_.Offset;
        pastEnd_ = !DataPresent(walk_, header);
        return true;
      }
      walk_.EndDamaged("implausible header (" +
                       std::string(header.Method > zub::kMethodLzw13 ? "unknown method" : "sizes") + ").");
    }
    // Bytes in memory: no read fails.
    if (!scan_ || (!walk_.Damaged && !pastEnd_)) return false;
    std::int64_t from = 0;
    if (walk_.Damaged) {
      events_.Damaged(walk_.Offset, walk_.DamageReason);
      damageSeen_ = true;
      from = previous_ >= 0 ? std::int64_t{previous_} + zub::kHeaderSize : std::int64_t{walk_.Offset} + 1;
    } else {
      from = std::int64_t{previous_} + zub::kHeaderSize;
    }
    pastEnd_ = false;
    zub::Status status;
    const std::int64_t found = zub::FindPlausibleHeader(walk_.Data(), from, status);
    if (found < 0 || found > INT32_MAX - zub::kHeaderSize || (previous_ >= 0 && found <= previous_)) return false;
    events_.Skipped(from, found);
    scanned_ = true;
    walk_.Damaged = false;
    walk_.DamageReason.clear();
    walk_.DamageMessage.clear();
    walk_.Offset = static_cast<std::int32_t>(found);
  }
}

}  // namespace zubweb

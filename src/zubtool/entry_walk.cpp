// The walk over an archive's entries as the commands take it, with --scan
// going on after a damaged header at the next plausible one, and the records
// it gives.
#include "zubtool/entry_walk.h"

#include <array>
#include <cstdint>
#include <utility>

#include "zub/recognize.h"
#include "zub/verdict.h"
#include "zubtool/archive_access.h"
#include "zubtool/records.h"

namespace zubtool {

namespace {

// Whether a header the walk took can be a real entry's, as far as a scan
// judges: a known method, sizes that are not negative and agree for a stored
// entry. Its name is not judged: a real entry may have a name that is no
// file name, and is still listed and tested.
bool TakenByScan(const zub::EntryHeader& header) {
  if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) return false;
  if (header.OriginalSize < 0 || header.CompressedSize < 0) return false;
  return header.Method != zub::kMethodStored || header.CompressedSize == header.OriginalSize;
}

// Whether the entry's data ends inside the source; a read that fails is in
// `failure`.
bool DataPresent(zub::Archive& walk, const zub::EntryHeader& header, zub::Status& failure) {
  if (header.CompressedSize <= 0) return true;
  std::array<std::uint8_t, 1> byte{};
  std::size_t got = 0;
  failure = walk.Data().ReadAt(std::int64_t{walk.DataOffset()} + header.CompressedSize - 1, byte, got);
  return got == 1;
}

}  // namespace

EntryWalk::EntryWalk(ZubFile& file, bool scan, Events events) : file_(file), scan_(scan), events_(std::move(events)) {}

bool EntryWalk::Failed(const zub::Status& status) {
  failure_ = status;
  return false;
}

bool EntryWalk::Next(zub::EntryHeader& header) {
  zub::Archive& walk = file_.Walk;
  if (started_) walk.NextEntry(header);
  started_ = true;
  for (;;) {
    if (walk.ReadEntry(header)) {
      if (!scan_) return true;
      if (TakenByScan(header)) {
        // An entry whose data runs past the end is handed on, and the scan
        // looks for headers inside what it claims as its data afterwards (a
        // size byte changed makes it swallow the entries after it).
        previous_ = walk.Offset;
        zub::Status status;
        pastEnd_ = !DataPresent(walk, header, status);
        if (!status.Ok()) return Failed(status);
        return true;
      }
      walk.EndDamaged("implausible header (" +
                      std::string(header.Method > zub::kMethodLzw13 ? "unknown method" : "sizes") + ").");
    }
    if (!walk.Failure.Ok()) return Failed(walk.Failure);
    if (!scan_ || (!walk.Damaged && !pastEnd_)) return false;
    std::int64_t from = 0;
    if (walk.Damaged) {
      events_.Damaged(walk.Offset, walk.DamageReason);
      damageSeen_ = true;
      // Into the data of the entry before, whose size may be what is wrong;
      // else past the damaged header's first byte.
      from = previous_ >= 0 ? std::int64_t{previous_} + zub::kHeaderSize : std::int64_t{walk.Offset} + 1;
    } else {
      from = std::int64_t{previous_} + zub::kHeaderSize;
    }
    pastEnd_ = false;
    zub::Status status;
    const std::int64_t found = zub::FindPlausibleHeader(walk.Data(), from, status);
    if (!status.Ok()) return Failed(status);
    // Only forward, and only to offsets the walk can hold.
    if (found < 0 || found > INT32_MAX - zub::kHeaderSize || (previous_ >= 0 && found <= previous_)) return false;
    events_.Skipped(from, found);
    scanned_ = true;
    walk.Damaged = false;
    walk.DamageReason.clear();
    walk.DamageMessage.clear();
    walk.Offset = static_cast<std::int32_t>(found);
  }
}

SteppedWalk::SteppedWalk(const std::string& path, ZubFile& file, OpenResult opened, bool scan, RecordForm form)
    : path_(path),
      file_(file),
      scan_(scan),
      form_(form),
      walker_(file, scan,
              {[this](std::int32_t at, const std::string& reason) {
                 DamagedHeaderRecord(path_, at, reason, form_.Json, form_.Fields, form_.TextField);
               },
               [this](std::int64_t from, std::int64_t to) {
                 SkippedRecord(path_, from, to, form_.Json, form_.Fields, form_.TextField);
               }}) {
  if (opened == OpenResult::TooShort) {
    file.Walk.Damaged = true;
    file.Walk.DamageReason = "fewer than 3 bytes, no archive.";
    tooShort_ = true;
  }
}

bool SteppedWalk::Step(std::size_t most, const EntryHandler& entry) {
  if (ended_) return false;
  if (!tooShort_) {
    for (std::size_t n = 0; n < most; ++n) {
      // The walk moves on from the header it handed on last.
      if (!failure_.Ok() || !walker_.Next(header_)) {
        Finish();
        return false;
      }
      failure_ = entry(header_, walker_.Scanned());
    }
    if (failure_.Ok()) return true;
  }
  Finish();
  return false;
}

void SteppedWalk::Finish() {
  ended_ = true;
  zub::Archive& walk = file_.Walk;
  // With --scan the walk reports each damaged header where it meets it; a
  // file too short for one is reported below, as without --scan.
  bool reported = false;
  bool scanDamage = false;
  if (!tooShort_) {
    if (failure_.Ok()) failure_ = walker_.Failure();
    scanDamage = walker_.DamageSeen();
    reported = scan_;
  }
  if (!failure_.Ok()) {
    ReportError(path_, ReadError(failure_.Failure, walk), form_.Json, form_.Fields, form_.TextField);
    end_ = {false, false};
    return;
  }
  if (walk.Damaged && !reported) {
    DamagedHeaderRecord(path_, walk.Offset, walk.DamageReason, form_.Json, form_.Fields, form_.TextField);
  }
  end_ = {true, walk.Damaged || scanDamage};
}

WalkEnd WalkEntries(const std::string& path, ZubFile& file, OpenResult opened, bool scan, RecordForm form,
                    const EntryHandler& entry) {
  SteppedWalk walk(path, file, opened, scan, form);
  while (walk.Step(SIZE_MAX, entry)) {
  }
  return walk.End();
}

}  // namespace zubtool

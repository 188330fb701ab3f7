// The walk over an archive's entries as the commands take it, with --scan
// going on after a damaged header at the next plausible one, and the records
// it gives.
#include "zubtool/entry_walk.h"

#include <cstdint>

#include "zubtool/archive_access.h"
#include "zubtool/records.h"

namespace zubtool {

void SteppedWalk::Records::Damaged(std::int32_t offset, std::string_view reason) {
  const RecordForm& form = owner_.form_;
  DamagedHeaderRecord(owner_.path_, offset, reason, form.Json, form.Fields, form.TextField);
}

void SteppedWalk::Records::Skipped(std::int64_t from, std::int64_t to) {
  const RecordForm& form = owner_.form_;
  SkippedRecord(owner_.path_, from, to, form.Json, form.Fields, form.TextField);
}

SteppedWalk::SteppedWalk(const std::string& path, ZubFile& file, OpenResult opened, bool scan, RecordForm form)
    : path_(path),
      file_(file),
      scan_(scan),
      form_(form),
      walker_(file.Walk, scan, &records_) {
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

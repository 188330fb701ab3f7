// The walk over an archive's entries as the commands take it, with --scan
// going on after a damaged header at the next plausible one, and the records
// it gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zub/entry_header.h"
#include "zub/io.h"
#include "zubtool/archive_access.h"
#include "zubtool/records.h"

namespace zubtool {

// The entries of an opened archive, one at a time. Without scan it is the
// plain walk. With scan, a header that ends the walk or that cannot be a
// real entry's (an unknown method, sizes that are negative or disagree) is
// handed to Events::Damaged, the walk looks for the next plausible header
// (zub::FindPlausibleHeader) from the data of the entry before it (whose
// size may be what is wrong) or past the damaged header, hands the bytes it
// skips to Events::Skipped and goes on there; an entry whose data runs past
// the end is searched the same way. The walk only moves forward. A read
// that fails ends it (Next is false) and Failure() says how. After the
// walk, file.Walk.Damaged tells whether it ended at a damaged header that no
// scan went past.
class EntryWalk {
 public:
  struct Events {
    std::function<void(std::int32_t offset, const std::string& reason)> Damaged;
    std::function<void(std::int64_t from, std::int64_t to)> Skipped;
  };
  EntryWalk(ZubFile& file, bool scan, Events events);
  [[nodiscard]] bool Next(zub::EntryHeader& header);
  // Whether the current entry comes after a scan.
  [[nodiscard]] bool Scanned() const { return scanned_; }
  // Whether a scan met damage on the way (reported through Events::Damaged).
  [[nodiscard]] bool DamageSeen() const { return damageSeen_; }
  // The read that failed and ended the walk, if one did.
  [[nodiscard]] const zub::Status& Failure() const { return failure_; }

 private:
  ZubFile& file_;
  bool scan_;
  Events events_;
  bool started_ = false;
  bool scanned_ = false;
  bool damageSeen_ = false;
  bool pastEnd_ = false;
  std::int32_t previous_ = -1;  // offset of the last entry handed on
  zub::Status failure_;
  // Notes a failed read: false, for Next to return.
  bool Failed(const zub::Status& status);
};

// How WalkEntries ended.
struct WalkEnd {
  bool Read = false;     // false: a read failed, and was reported
  bool Damaged = false;  // a damaged header was met, or the file is too short to hold one
};

// Walks the entries of an archive that OpenOrReport opened, with --scan when
// `scan` (EntryWalk), and hands each to `entry` with whether it came after a
// scan. Writes in `form` the records of the walk: with `scan` each damaged
// header and skip where the scan meets it, without it the damaged header that
// ended the walk, if any; either way a file too short to hold a header gets
// its damaged-header record. A read that fails in the walk, or the failure
// `entry` returns, ends it: its error is reported (ReportError) and Read is
// false. The file stays open.
using EntryHandler = std::function<zub::Status(const zub::EntryHeader& header, bool scanned)>;
[[nodiscard]] WalkEnd WalkEntries(const std::string& path, ZubFile& file, OpenResult opened, bool scan,
                                  RecordForm form, const EntryHandler& entry);

// WalkEntries a few entries at a time, for a walk that hands its entries to
// other threads and must not run far ahead of them: Step hands on at most
// `most` entries and is false once the walk has ended, its records written;
// End then says how. `file` and `path` stay where they are meanwhile.
class SteppedWalk {
 public:
  SteppedWalk(const std::string& path, ZubFile& file, OpenResult opened, bool scan, RecordForm form);
  SteppedWalk(const SteppedWalk&) = delete;
  SteppedWalk& operator=(const SteppedWalk&) = delete;
  [[nodiscard]] bool Step(std::size_t most, const EntryHandler& entry);
  [[nodiscard]] WalkEnd End() const { return end_; }

 private:
  void Finish();
  const std::string& path_;
  ZubFile& file_;
  bool scan_;
  RecordForm form_;
  EntryWalk walker_;
  zub::EntryHeader header_;
  bool tooShort_ = false;
  bool ended_ = false;
  zub::Status failure_;
  WalkEnd end_;
};

}  // namespace zubtool

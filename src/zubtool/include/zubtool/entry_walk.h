// The walk over an archive's entries as the commands take it, with --scan
// going on after a damaged header at the next plausible one, and the records
// it gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zub/entry_header.h"
#include "zub/io.h"
#include "zub/scan_walk.h"
#include "zubtool/archive_access.h"
#include "zubtool/records.h"

namespace zubtool {

// How WalkEntries ended.
struct WalkEnd {
  bool Read = false;     // false: a read failed, and was reported
  bool Damaged = false;  // a damaged header was met, or the file is too short to hold one
};

// Walks the entries of an archive that OpenOrReport opened, with --scan when
// `scan` (zub::ScanWalk), and hands each to `entry` with whether it came after a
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
  // The scan's records, written where the scan meets them.
  class Records final : public zub::ScanEvents {
   public:
    explicit Records(const SteppedWalk& owner) : owner_(owner) {}
    void Damaged(std::int32_t offset, std::string_view reason) override;
    void Skipped(std::int64_t from, std::int64_t to) override;

   private:
    const SteppedWalk& owner_;
  };
  void Finish();
  const std::string& path_;
  ZubFile& file_;
  bool scan_;
  RecordForm form_;
  Records records_{*this};
  zub::ScanWalk walker_;
  zub::EntryHeader header_;
  bool tooShort_ = false;
  bool ended_ = false;
  zub::Status failure_;
  WalkEnd end_;
};

}  // namespace zubtool

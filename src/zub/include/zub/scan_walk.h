// The walk over an archive's entries as every front end takes it: the plain
// walk, or with a scan the walk that goes on after a damaged header at the
// next plausible one; and what an entry's header shows to be wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zub/entry_header.h"
#include "zub/io.h"
#include "zub/names.h"
#include "zub/walk.h"

namespace zub {

// What a scan meets on its way, in file order: a damaged header (at its
// offset, with the walk's reason), then the bytes it skips to the next
// plausible header, [from, to).
class ScanEvents {
 public:
  virtual void Damaged(std::int32_t offset, std::string_view reason) = 0;
  virtual void Skipped(std::int64_t from, std::int64_t to) = 0;

 protected:
  ScanEvents() = default;
  ScanEvents(const ScanEvents&) = default;
  ScanEvents& operator=(const ScanEvents&) = default;
  ~ScanEvents() = default;
};

// Whether a header the walk took can be a real entry's, as far as a scan
// judges: a known method, sizes that are not negative and agree for a stored
// entry. Its name is not judged: a real entry may have a name that is no
// file name, and is still listed and tested.
[[nodiscard]] bool TakenByScan(const EntryHeader& header);

// The entries of an opened Archive, one at a time. Without scan it is the
// plain walk (Archive::ReadEntry, NextEntry). With scan, a header that ends
// the walk or that TakenByScan refuses (it is then damaged: "implausible
// header (unknown method)." or "(sizes).") goes to ScanEvents::Damaged, the
// walk looks for the next plausible header (FindPlausibleHeader) from the
// data of the entry before it (whose size may be what is wrong) or past the
// damaged header's first byte, hands the bytes it skips to
// ScanEvents::Skipped and goes on there; after an entry whose data runs past
// the end it searches the same way from that entry's data. The walk only
// moves forward. A read that fails ends it (Next is false) and Failure()
// says how. After the walk, the Archive's Damaged tells whether it ended at
// a damaged header that no scan went past.
class ScanWalk {
 public:
  // `events` may be null without a scan; both outlive the walk.
  ScanWalk(Archive& walk, bool scan, ScanEvents* events);
  // The next entry into `header`, the Archive at its offset; false at the end.
  [[nodiscard]] bool Next(EntryHeader& header);
  // Whether the current entry comes after a scan.
  [[nodiscard]] bool Scanned() const { return scanned_; }
  // Whether a scan met damage on the way (handed to ScanEvents::Damaged).
  [[nodiscard]] bool DamageSeen() const { return damageSeen_; }
  // The read that failed and ended the walk, if one did.
  [[nodiscard]] const Status& Failure() const { return failure_; }

 private:
  bool Failed(const Status& status);
  Archive& walk_;
  bool scan_;
  ScanEvents* events_;
  bool started_ = false;
  bool scanned_ = false;
  bool damageSeen_ = false;
  bool pastEnd_ = false;
  std::int32_t previous_ = -1;  // offset of the last entry handed on
  Status failure_;
};

// What can be told about the entry the Archive is at from its header and the
// archive's length alone, as short phrases, in this order: "name not valid
// for extraction" (IsExtractableName with `hostAccepts`), "unknown method N",
// "stored sizes disagree", "negative original size", "data past the end of
// the archive". A read that fails to find the end is in `failure`.
[[nodiscard]] std::vector<std::string> EntryProblems(const Archive& walk, const EntryHeader& header,
                                                     HostNameRule hostAccepts, Status& failure);

}  // namespace zub

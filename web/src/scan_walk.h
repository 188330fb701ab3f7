// The walk over an archive's entries as zubtool's commands take it: the
// plain walk, or with a scan the walk that goes on after a damaged header at
// the next plausible one (zub::FindPlausibleHeader), from the data of the
// entry before it (whose size may be what is wrong) or past the damaged
// header; an entry whose data runs past the end is searched the same way,
// and a header that cannot be a real entry's (an unknown method, sizes that
// are negative or disagree) counts as damaged. The walk only moves forward.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zub/entry_header.h"
#include "zub/walk.h"

namespace zubweb {

class ScanWalk {
 public:
  struct Events {
    std::function<void(std::int32_t offset, const std::string& reason)> Damaged;
    std::function<void(std::int64_t from, std::int64_t to)> Skipped;
  };
  ScanWalk(zub::Archive& walk, bool scan, Events events);
  [[nodiscard]] bool Next(zub::EntryHeader& header);
  [[nodiscard]] bool Scanned() const { return scanned_; }
  [[nodiscard]] bool DamageSeen() const { return damageSeen_; }

 private:
  zub::Archive& walk_;
  bool scan_;
  Events events_;
  bool started_ = false;
  bool scanned_ = false;
  bool damageSeen_ = false;
  bool pastEnd_ = false;
  std::int32_t previous_ = -1;  // offset of the last entry handed on
};

}  // namespace zubweb

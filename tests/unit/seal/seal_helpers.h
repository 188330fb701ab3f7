// What the seal tests of every program format share: a seal record as the
// build leaves it (the marker, then zeros where the digest goes), and
// whether an offset falls in one of a list of byte ranges.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "seal/integrity.h"

namespace sealtest {

inline std::vector<std::uint8_t> EmptyRecord() {
  std::vector<std::uint8_t> record(seal::kSealRecordSize, 0);
  const auto marker = seal::SealMarker();
  std::copy(marker.begin(), marker.end(), record.begin());
  return record;
}

inline bool Inside(const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t at) {
  for (const auto& [from, to] : ranges) {
    if (at >= from && at < to) return true;
  }
  return false;
}

}  // namespace sealtest

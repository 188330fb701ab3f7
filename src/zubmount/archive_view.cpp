#include "zubmount/archive_view.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "zub/names.h"
#include "zub/recognize.h"
#include "zub/verdict.h"
#include "zub/walk.h"

namespace zubmount {

namespace {

// Whether a header the walk took can be a real entry's, as far as a scan
// judges (zubtool's scan takes the same): a known method, sizes that are
// not negative and agree for a stored entry.
bool TakenByScan(const zub::EntryHeader& header) {
  if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) return false;
  if (header.OriginalSize < 0 || header.CompressedSize < 0) return false;
  return header.Method != zub::kMethodStored || header.CompressedSize == header.OriginalSize;
}

}  // namespace

std::string ShownName(std::string_view stored) {
  if (zub::IsExtractableName(stored, nullptr)) return zub::NameToUtf8(stored);
  std::string safe;
  for (const char c : stored) {
    const auto byte = static_cast<unsigned char>(c);
    safe += (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) ? std::string("_") : zub::NameToUtf8(std::string_view(&c, 1));
  }
  if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
  return safe;
}

bool ArchiveView::Walk(zub::Source& source, bool scan, std::uint64_t firstId) {
  zub::Archive walk;
  const zub::Archive::OpenResult opened = walk.Open(source);
  if (opened == zub::Archive::OpenResult::Failed) return false;
  struct Found {
    zub::EntryHeader Header;
    std::int64_t DataOffset;
  };
  std::vector<Found> found;
  if (opened == zub::Archive::OpenResult::TooShort) {
    damagedHeaders_ = 1;
  } else {
    std::int64_t previous = -1;
    bool started = false;
    zub::EntryHeader header;
    for (;;) {
      if (started) walk.NextEntry(header);
      started = true;
      if (walk.ReadEntry(header)) {
        if (!scan || TakenByScan(header)) {
          previous = walk.Offset;
          found.push_back({header, walk.DataOffset()});
          continue;
        }
        walk.EndDamaged("implausible header.");
      }
      if (!walk.Failure.Ok()) return false;
      if (!walk.Damaged) break;
      ++damagedHeaders_;
      if (!scan) break;
      // Into the data of the entry before, whose size may be what is wrong;
      // else past the damaged header's first byte.
      const std::int64_t from = previous >= 0 ? previous + zub::kHeaderSize : std::int64_t{walk.Offset} + 1;
      zub::Status status;
      const std::int64_t next = zub::FindPlausibleHeader(source, from, status);
      if (!status.Ok()) return false;
      if (next < 0 || next > std::numeric_limits<std::int32_t>::max() - zub::kHeaderSize || next <= previous) break;
      walk.Damaged = false;
      walk.DamageReason.clear();
      walk.DamageMessage.clear();
      walk.Offset = static_cast<std::int32_t>(next);
      started = false;
    }
  }

  // The last entry of each name keeps it; the others, from the last back,
  // get the first number from 2 on that no name has taken.
  std::vector<std::string> names(found.size());
  std::vector<std::string> bases(found.size());
  for (std::size_t i = found.size(); i-- > 0;) {
    bases[i] = ShownName(found[i].Header.Name);
    if (byName_.count(bases[i]) == 0) {
      byName_[bases[i]] = i;
      names[i] = bases[i];
    }
  }
  std::unordered_map<std::string, int> next;
  for (std::size_t i = found.size(); i-- > 0;) {
    if (!names[i].empty()) continue;
    int& number = next.try_emplace(bases[i], 2).first->second;
    std::string name;
    do {
      name = bases[i] + ";" + std::to_string(number++);
    } while (byName_.count(name) != 0);
    byName_[name] = i;
    names[i] = name;
  }
  entries_.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    entries_.push_back({names[i], std::make_unique<EntryData>(firstId + i, found[i].Header, found[i].DataOffset)});
  }
  return true;
}

EntryData* ArchiveView::Find(std::string_view name) const {
  const auto at = byName_.find(std::string(name));
  return at == byName_.end() ? nullptr : entries_[at->second].Data.get();
}

}  // namespace zubmount

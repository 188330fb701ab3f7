/*
 * Turns an archive into a list of entries with distinct names. Walk first collects the headers
 * with their data offsets, then hands out names, and last builds entries_ in archive order.
 * byName_ holds indexes into that list, which Find follows. Walk adds to both without clearing
 * them, so it needs a fresh view.
 */
#include "zubmount/archive_view.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "zub/names.h"
#include "zub/scan_walk.h"
#include "zub/walk.h"

namespace zubmount {

std::string ShownName(std::string_view stored) {
  if (zub::IsExtractableName(stored, nullptr)) return zub::NameToUtf8(stored);
  std::string safe;
  for (const char c : stored) {
    const auto byte = static_cast<unsigned char>(c);
    // Converted byte by byte, so that only the offending bytes change: "a/b:c" becomes "a_b_c".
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
  // Still a success: the view stays empty, with one damaged header counted.
  if (opened == zub::Archive::OpenResult::TooShort) {
    damagedHeaders_ = 1;
  } else {
    // The walk zubtool's --scan takes; each damaged header it meets counts.
    struct Counter final : zub::ScanEvents {
      int Count = 0;
      void Damaged(std::int32_t, std::string_view) override { ++Count; }
      void Skipped(std::int64_t, std::int64_t) override {}
    };
    Counter counter;
    zub::ScanWalk walker(walk, scan, &counter);
    zub::EntryHeader header;
    while (walker.Next(header)) found.push_back({header, walk.DataOffset()});
    if (!walker.Failure().Ok()) return false;
    // A damaged header that ended the walk, which no scan went past.
    damagedHeaders_ = counter.Count + (!scan && walk.Damaged ? 1 : 0);
  }

  // The last entry of each name keeps it; the others, from the last back,
  // get the first number from 2 on that no name has taken.
  std::vector<std::string> names(found.size());
  std::vector<std::string> bases(found.size());
  // Going backwards lets the last duplicate claim the plain name. All plain names are claimed
  // before any number is given: for A, A, A;2 the first A finds A;2 taken and becomes A;3.
  for (std::size_t i = found.size(); i-- > 0;) {
    bases[i] = ShownName(found[i].Header.Name);
    if (byName_.count(bases[i]) == 0) {
      byName_[bases[i]] = i;
      names[i] = bases[i];
    }
  }
  // Remembers where counting stopped for each base name, so later repeats don't start again from
  // 2.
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
    // Ids run on from firstId in archive order; they must not overlap another archive's in the
    // same cache.
    entries_.push_back({names[i], std::make_unique<EntryData>(firstId + i, found[i].Header, found[i].DataOffset)});
  }
  return true;
}

EntryData* ArchiveView::Find(std::string_view name) const {
  const auto at = byName_.find(std::string(name));
  return at == byName_.end() ? nullptr : entries_[at->second].Data.get();
}

}  // namespace zubmount

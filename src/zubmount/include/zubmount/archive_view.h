// One archive as a folder: its entries under the names the mount shows,
// walked once when the folder is first looked at.
//
// Names: each entry's name in UTF-8 as the listing shows it. A name an
// extraction would refuse is shown under a safe one: every '/', '\', ':'
// and control byte becomes '_', and a name that is then empty, "." or ".."
// gets a '_' in front. A name that repeats is the last entry of that name;
// the one before it is NAME;2, the one before that NAME;3, and so on (a
// number that another entry has as its own name is passed over).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zub/entry_header.h"
#include "zub/io.h"
#include "zubmount/entry_data.h"

namespace zubmount {

struct ShownEntry {
  std::string Name;               // as shown in the folder
  std::unique_ptr<EntryData> Data;
};

class ArchiveView {
 public:
  // Walks the archive in `source` as zubtool does (zub::ScanWalk): `scan`
  // goes on after a damaged header at the next plausible one, and after an
  // entry whose data runs past the end. `firstId` numbers the entries for
  // the cache. False when a read failed.
  [[nodiscard]] bool Walk(zub::Source& source, bool scan, std::uint64_t firstId);

  [[nodiscard]] const std::vector<ShownEntry>& Entries() const { return entries_; }
  // The entry shown as `name`, or nullptr.
  [[nodiscard]] EntryData* Find(std::string_view name) const;
  // Damaged headers the walk met.
  [[nodiscard]] int DamagedHeaders() const { return damagedHeaders_; }

 private:
  std::vector<ShownEntry> entries_;
  std::unordered_map<std::string, std::size_t> byName_;
  int damagedHeaders_ = 0;
};

// The name an entry stored as `stored` is shown under, before repeats are
// told apart.
[[nodiscard]] std::string ShownName(std::string_view stored);

}  // namespace zubmount

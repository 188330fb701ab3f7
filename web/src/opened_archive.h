// An archive opened in memory: its bytes, owned, and what one walk over
// them found, in file order: the entries (with what their headers show to be
// wrong) and, with a scan, each damaged header met and each stretch of
// bytes skipped. The walk is the one zubtool's commands take (zub::ScanWalk),
// --scan included; its records are zubtool's JSON records, field for field
// (zub/record_text.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zub/decoder.h"
#include "zub/entry.h"
#include "zub/entry_header.h"
#include "zub/io.h"
#include "zub/verdict.h"

namespace zubweb {

struct WalkedEntry {
  std::int32_t Offset = 0;      // of its header
  std::int32_t DataOffset = 0;  // of its data
  zub::EntryHeader Header;
  bool Scanned = false;  // found after a scan went past damage
  std::vector<std::string> Problems;
};

// A damaged header or a skip, at its place among the entries.
struct WalkEvent {
  std::size_t BeforeEntry = 0;  // the number of entries in front of it
  std::string Record;           // its JSON record, without the line end
};

class OpenedArchive {
 public:
  // Takes the bytes and walks them (`scan`: on past damage at the next
  // plausible header). `path` is the name the records give the archive.
  OpenedArchive(std::vector<std::uint8_t> bytes, std::string path, bool scan);

  [[nodiscard]] const std::vector<WalkedEntry>& Entries() const { return entries_; }
  [[nodiscard]] zub::Source& Data() { return source_; }

  // The records of `zubtool list --json`, one a line.
  [[nodiscard]] std::string ListRecords() const;
  // The verdicts of every entry, decoded into nothing; then the records of
  // `zubtool test --json`, one a line.
  [[nodiscard]] std::string TestRecords(std::vector<zub::Verdict>& verdicts);

  // Decodes entry `index` into `out`.
  [[nodiscard]] zub::EntryResult Decode(std::size_t index, zub::Sink& out);

 private:
  std::string EntryRecord(const WalkedEntry& entry) const;
  std::string RecordStart(const char* type) const;
  std::string Events(std::size_t beforeEntry, std::size_t& next) const;

  std::vector<std::uint8_t> bytes_;
  zub::MemorySource source_;
  std::string path_;
  std::vector<WalkedEntry> entries_;
  std::vector<WalkEvent> events_;
  bool walkClean_ = true;
  bool endedDamaged_ = false;  // the walk ended at a damaged header no scan went past
  std::int32_t damagedOffset_ = 0;
  zub::Lzw13Decoder decoder_;
};

}  // namespace zubweb

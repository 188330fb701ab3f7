/*
 * Walks an archive held in memory once, in the constructor, and keeps the entries found along with
 * finished JSON records of damage and skips. The list and test reports are built from those two
 * lists without walking again. Each event stores how many entries preceded it, which lets the
 * reports merge both lists back into file order. Testing also decodes each entry through the
 * source and decoder the object owns.
 */
#include "opened_archive.h"

#include <string_view>
#include <utility>

#include "zub/progress.h"
#include "zub/record_text.h"
#include "zub/scan_walk.h"
#include "zub/walk.h"

namespace zubweb {

namespace {

// The damaged headers and skips a scan meets, as records at their place
// among the entries.
class EventRecords final : public zub::ScanEvents {
 public:
  // Holds references, so each event sees the entry count of the moment it is reported. An event
  // met after two entries gets 2 and is printed before entries_[2].
  EventRecords(const std::string& path, const std::vector<WalkedEntry>& entries, std::vector<WalkEvent>& events)
      : path_(path), entries_(entries), events_(events) {}
  void Damaged(std::int32_t offset, std::string_view reason) override {
    events_.push_back({entries_.size(), zub::JsonDamagedHeaderRecord(path_, offset, reason)});
  }
  void Skipped(std::int64_t from, std::int64_t to) override {
    events_.push_back({entries_.size(), zub::JsonSkippedRecord(path_, from, to)});
  }

 private:
  const std::string& path_;
  const std::vector<WalkedEntry>& entries_;
  std::vector<WalkEvent>& events_;
};

}  // namespace

// source_ is built from bytes_, so bytes_ must stay declared before it in the class.
OpenedArchive::OpenedArchive(std::vector<std::uint8_t> bytes, std::string path, bool scan)
    : bytes_(std::move(bytes)), source_(bytes_), path_(std::move(path)) {
  zub::Archive walk;
  if (walk.Open(source_) != zub::Archive::OpenResult::Opened) {
    // Fewer than 3 bytes: a damaged header at offset 0, as zubtool says.
    walkClean_ = false;
    endedDamaged_ = true;
    events_.push_back({0, zub::JsonDamagedHeaderRecord(path_, 0, "fewer than 3 bytes, no archive.")});
    // entries_ stays empty and damagedOffset_ stays 0, so the summaries still work and report
    // offset 0.
    return;
  }
  EventRecords records(path_, entries_, events_);
  zub::ScanWalk walker(walk, scan, &records);
  zub::EntryHeader header;
  while (walker.Next(header)) {
    // A page writes no file, so every name the format allows passes the
    // host's rule. Bytes in memory: no read fails.
    zub::Status failure;
    // The offsets are taken now because the next call of Next moves the walk on; header is reused
    // too, so the entry keeps a copy.
    entries_.push_back(
        {walk.Offset, walk.DataOffset(), header, walker.Scanned(), zub::EntryProblems(walk, header, nullptr, failure)});
  }
  endedDamaged_ = walk.Damaged;
  damagedOffset_ = walk.Offset;
  // Stricter than endedDamaged_: damage the walker saw counts even if the walk did not end there.
  walkClean_ = !walk.Damaged && !walker.DamageSeen();
  // Without a scan the damaged header that ended the walk is its last record.
  if (!scan && walk.Damaged) {
    events_.push_back({entries_.size(), zub::JsonDamagedHeaderRecord(path_, walk.Offset, walk.DamageReason)});
  }
}

std::string OpenedArchive::RecordStart(const char* type) const { return zub::JsonRecordStart(type, path_); }

// Leaves the JSON object open; the callers add their own fields and the closing brace.
std::string OpenedArchive::EntryRecord(const WalkedEntry& entry) const {
  return RecordStart("entry") + zub::JsonEntryFields(entry.Offset, entry.Header, entry.Problems);
}

// `next` is the caller's cursor, starting at 0, so each event is given once. This relies on
// events_ being in rising BeforeEntry order, which holds because entries_ only grows during the
// walk. With events at 0, 2 and 2, a call for entry 0 gives the first, for 1 nothing, for 2 both
// others.
std::string OpenedArchive::Events(std::size_t beforeEntry, std::size_t& next) const {
  std::string out;
  while (next < events_.size() && events_[next].BeforeEntry <= beforeEntry) out += events_[next++].Record + "\n";
  return out;
}

std::string OpenedArchive::ListRecords() const {
  std::string out;
  std::size_t event = 0;
  // 64 bits, since two sizes near 2 GB already overflow a 32-bit sum.
  std::int64_t original = 0;
  std::int64_t compressed = 0;
  std::int64_t withProblems = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    out += Events(i, event);
    const WalkedEntry& entry = entries_[i];
    out += EntryRecord(entry) + (entry.Scanned ? ",\"found_by_scan\":true}\n" : "}\n");
    original += entry.Header.OriginalSize;
    compressed += entry.Header.CompressedSize;
    if (!entry.Problems.empty()) ++withProblems;
  }
  // Events behind the last entry, or all of them when there are no entries.
  out += Events(entries_.size(), event);
  out += RecordStart("archive") + ",\"entries\":" + std::to_string(entries_.size()) +
         ",\"original_size\":" + std::to_string(original) + ",\"compressed_size\":" + std::to_string(compressed) +
         ",\"entries_with_problems\":" + std::to_string(withProblems) +
         ",\"walk_clean\":" + (walkClean_ ? "true" : "false");
  if (endedDamaged_) out += ",\"damaged_offset\":" + std::to_string(damagedOffset_);
  return out + "}\n";
}

std::string OpenedArchive::TestRecords(std::vector<zub::Verdict>& verdicts) {
  std::string out;
  std::size_t event = 0;
  std::int64_t withProblems = 0;
  std::int64_t unsound = 0;
  // Cleared first so that verdicts[i] belongs to entry i.
  verdicts.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    out += Events(i, event);
    zub::DiscardSink discard;
    const zub::Verdict verdict = Decode(i, discard).Judged;
    verdicts.push_back(verdict);
    const WalkedEntry& entry = entries_[i];
    out += EntryRecord(entry) + ",\"status\":" + zub::JsonString(zub::VerdictWord(verdict)) +
           ",\"sound\":" + (verdict == zub::Verdict::Done ? "true" : "false") +
           (entry.Scanned ? ",\"found_by_scan\":true}\n" : "}\n");
    if (verdict != zub::Verdict::Done) ++unsound;
    if (!entry.Problems.empty()) ++withProblems;
  }
  out += Events(entries_.size(), event);
  // Header problems are counted but do not make an archive unsound; damage in the walk does, even
  // if every entry decodes. A clean walk without entries is sound.
  const bool sound = unsound == 0 && walkClean_;
  out += RecordStart("archive") + ",\"entries\":" + std::to_string(entries_.size()) +
         ",\"entries_with_problems\":" + std::to_string(withProblems) + ",\"not_sound\":" + std::to_string(unsound) +
         ",\"walk_clean\":" + (walkClean_ ? "true" : "false") +
         (endedDamaged_ ? ",\"damaged_offset\":" + std::to_string(damagedOffset_) : std::string()) +
         ",\"sound\":" + (sound ? "true" : "false") + "}\n";
  return out;
}

// `index` is not checked and must be below Entries().size(). Calls share decoder_, so they must
// not overlap on one archive.
zub::EntryResult OpenedArchive::Decode(std::size_t index, zub::Sink& out) {
  const WalkedEntry& entry = entries_[index];
  zub::NoProgress quiet;
  return zub::DecodeEntry(source_, entry.DataOffset, entry.Header, out, decoder_, quiet, zub::StoredCheck::Crc);
}

}  // namespace zubweb

#include "opened_archive.h"

#include <array>
#include <utility>

#include "json_text.h"
#include "scan_walk.h"
#include "zub/cp437.h"
#include "zub/crc16.h"
#include "zub/dos_time.h"
#include "zub/names.h"
#include "zub/progress.h"
#include "zub/walk.h"

namespace zubweb {

namespace {

// The record format zubtool's records carry.
constexpr int kFormatVersion = 2;

// What a header shows to be wrong, as zubtool lists it. A page writes no
// file, so every name the format allows passes the host's rule.
std::vector<std::string> HeaderProblems(zub::Archive& walk, const zub::EntryHeader& header) {
  std::vector<std::string> problems;
  if (!zub::IsExtractableName(header.Name, nullptr)) problems.emplace_back("name not valid for extraction");
  if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) {
    problems.push_back("unknown method " + std::to_string(header.Method));
  }
  if (header.Method == zub::kMethodStored && header.CompressedSize != header.OriginalSize) {
    problems.emplace_back("stored sizes disagree");
  }
  if (header.OriginalSize < 0) problems.emplace_back("negative original size");
  if (header.CompressedSize > 0) {
    std::array<std::uint8_t, 1> byte{};
    std::size_t got = 0;
    const std::int64_t last = std::int64_t{walk.DataOffset()} + header.CompressedSize - 1;
    static_cast<void>(walk.Data().ReadAt(last, byte, got));
    if (got < 1) problems.emplace_back("data past the end of the archive");
  }
  return problems;
}

}  // namespace

OpenedArchive::OpenedArchive(std::vector<std::uint8_t> bytes, std::string path, bool scan)
    : bytes_(std::move(bytes)), source_(bytes_), path_(std::move(path)) {
  zub::Archive walk;
  if (walk.Open(source_) != zub::Archive::OpenResult::Opened) {
    // Fewer than 3 bytes: a damaged header at offset 0, as zubtool says.
    walkClean_ = false;
    endedDamaged_ = true;
    events_.push_back({0, RecordStart("damaged_header") + ",\"offset\":0,\"reason\":" +
                              JsonString("fewer than 3 bytes, no archive.") + "}"});
    return;
  }
  ScanWalk walker(walk, scan,
                  {[&](std::int32_t at, const std::string& reason) {
                     events_.push_back({entries_.size(), RecordStart("damaged_header") + ",\"offset\":" +
                                                             std::to_string(at) + ",\"reason\":" + JsonString(reason) +
                                                             "}"});
                   },
                   [&](std::int64_t from, std::int64_t to) {
                     events_.push_back({entries_.size(), RecordStart("skipped") + ",\"offset\":" +
                                                             std::to_string(from) + ",\"next_offset\":" +
                                                             std::to_string(to) + ",\"bytes\":" +
                                                             std::to_string(to - from) + "}"});
                   }});
  zub::EntryHeader header;
  while (walker.Next(header)) {
    entries_.push_back({walk.Offset, walk.DataOffset(), header, walker.Scanned(), HeaderProblems(walk, header)});
  }
  endedDamaged_ = walk.Damaged;
  damagedOffset_ = walk.Offset;
  walkClean_ = !walk.Damaged && !walker.DamageSeen();
  // Without a scan the damaged header that ended the walk is its last record.
  if (!scan && walk.Damaged) {
    events_.push_back({entries_.size(), RecordStart("damaged_header") + ",\"offset\":" + std::to_string(walk.Offset) +
                                            ",\"reason\":" + JsonString(walk.DamageReason) + "}"});
  }
}

std::string OpenedArchive::RecordStart(const char* type) const {
  return "{\"type\":\"" + std::string(type) + "\",\"format\":" + std::to_string(kFormatVersion) +
         ",\"archive\":" + JsonString(path_);
}

std::string OpenedArchive::EntryRecord(const WalkedEntry& entry) const {
  const zub::EntryHeader& h = entry.Header;
  const std::string ratio = SavedPercent(h.OriginalSize, h.CompressedSize);
  const zub::DosDateTime when = zub::DosDateTime::Unpack(h.DateTime);
  std::string name;
  zub::cp437::AppendUtf8(name, h.Name);
  std::string out = RecordStart("entry");
  out += ",\"offset\":" + std::to_string(entry.Offset);
  out += ",\"name\":" + JsonString(name);
  out += ",\"name_hex\":\"" + HexBytes(h.Name) + "\"";
  out += ",\"method\":" + std::to_string(h.Method);
  out += ",\"method_name\":" + JsonString(MethodName(h.Method));
  out += ",\"original_size\":" + std::to_string(h.OriginalSize);
  out += ",\"compressed_size\":" + std::to_string(h.CompressedSize);
  out += ",\"ratio\":" + (ratio.empty() ? std::string("null") : ratio);
  out += ",\"crc\":\"" + zub::HexWord(h.Crc) + "\"";
  out += ",\"key\":" + std::to_string(h.Key);
  out += ",\"attributes\":" + std::to_string(h.Attributes);
  out += ",\"dos_datetime\":" + std::to_string(h.DateTime);
  out += ",\"datetime\":" + (when.Valid() ? JsonString(when.IsoText()) : std::string("null"));
  out += ",\"datetime_valid\":" + std::string(when.Valid() ? "true" : "false");
  out += ",\"problems\":[";
  for (std::size_t i = 0; i < entry.Problems.size(); ++i) {
    if (i > 0) out += ',';
    out += JsonString(entry.Problems[i]);
  }
  out += "]";
  return out;
}

std::string OpenedArchive::Events(std::size_t beforeEntry, std::size_t& next) const {
  std::string out;
  while (next < events_.size() && events_[next].BeforeEntry <= beforeEntry) out += events_[next++].Record + "\n";
  return out;
}

std::string OpenedArchive::ListRecords() const {
  std::string out;
  std::size_t event = 0;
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
  verdicts.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    out += Events(i, event);
    zub::DiscardSink discard;
    const zub::Verdict verdict = Decode(i, discard).Judged;
    verdicts.push_back(verdict);
    const WalkedEntry& entry = entries_[i];
    out += EntryRecord(entry) + ",\"status\":" + JsonString(zub::VerdictWord(verdict)) +
           ",\"sound\":" + (verdict == zub::Verdict::Done ? "true" : "false") +
           (entry.Scanned ? ",\"found_by_scan\":true}\n" : "}\n");
    if (verdict != zub::Verdict::Done) ++unsound;
    if (!entry.Problems.empty()) ++withProblems;
  }
  out += Events(entries_.size(), event);
  const bool sound = unsound == 0 && walkClean_;
  out += RecordStart("archive") + ",\"entries\":" + std::to_string(entries_.size()) +
         ",\"entries_with_problems\":" + std::to_string(withProblems) + ",\"not_sound\":" + std::to_string(unsound) +
         ",\"walk_clean\":" + (walkClean_ ? "true" : "false") +
         (endedDamaged_ ? ",\"damaged_offset\":" + std::to_string(damagedOffset_) : std::string()) +
         ",\"sound\":" + (sound ? "true" : "false") + "}\n";
  return out;
}

zub::EntryResult OpenedArchive::Decode(std::size_t index, zub::Sink& out) {
  const WalkedEntry& entry = entries_[index];
  zub::NoProgress quiet;
  return zub::DecodeEntry(source_, entry.DataOffset, entry.Header, out, decoder_, quiet, zub::StoredCheck::Crc);
}

}  // namespace zubweb

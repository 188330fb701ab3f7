// zubtool list: one line per entry, as a tab-separated table or as JSON
// Lines.
#include "zubtool/list_command.h"

#include <string>

#include "zub/crc16.h"
#include "zub/entry.h"
#include "zub/verdict.h"
#include "zubtool/archive_access.h"
#include "zubtool/entry_records.h"
#include "zubtool/entry_walk.h"
#include "zubtool/hash_sink.h"
#include "zubtool/output.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

// Walks each archive in turn and turns every entry header into one record, tab-separated or JSON,
// while adding up per-archive totals. ListArchives writes the heading and shares one set of decode
// tools; ListOne opens an archive and hands WalkEntries a callback that gathers problems, decodes
// if digests were asked for, writes the record and then counts it. The totals and the walk's end
// decide the archive's status, and the run returns the worst. Column order here must match the
// order in which PlainEntry appends its fields.
constexpr std::string_view kPlainHeading =
    "archive\toffset\tname\tmethod\toriginal\tcompressed\tratio\tcrc\tdatetime\tattributes\tproblems\n";
// With --hash, the verdict of decoding comes after the problems.
constexpr std::string_view kDecodedHeading =
    "archive\toffset\tname\tmethod\toriginal\tcompressed\tratio\tcrc\tdatetime\tattributes\tproblems\tstatus\n";

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// What decoding an entry gave: its status word and digests.
struct Decoded {
  // Tells that decoding ran at all, not that it went well: a damaged entry has it true with Judged
  // saying what went wrong. While false, the status field is left out of both record forms.
  bool Done = false;
  zub::Verdict Judged = zub::Verdict::Done;
  std::vector<DigestValue> Digests;
};

void PlainEntry(std::string_view path, std::int32_t offset, const zub::EntryHeader& h,
               const std::vector<std::string>& problems, const Decoded& decoded) {
  const std::string ratio = SavedPercent(h.OriginalSize, h.CompressedSize);
  std::string line = PlainEntryStart(path, offset, h);
  line += '\t' + MethodName(h.Method);
  line += '\t' + std::to_string(h.OriginalSize);
  line += '\t' + std::to_string(h.CompressedSize);
  // SavedPercent gives an empty text for an original size of 0 or less; the dash keeps the field
  // from being blank.
  line += '\t' + (ratio.empty() ? std::string("-") : ratio);
  line += '\t' + zub::HexWord(h.Crc);
  line += '\t' + IsoDateTime(h.DateTime);
  line += '\t' + zub::HexWord(h.Attributes);
  line += '\t' + (problems.empty() ? std::string("-") : Joined(problems, "; "));
  if (decoded.Done) line += '\t' + std::string(zub::VerdictWord(decoded.Judged));
  line += PlainEntryEnd(decoded.Digests);
  Out(line);
}

void JsonEntry(std::string_view path, std::int32_t offset, const zub::EntryHeader& h,
               const std::vector<std::string>& problems, bool scanned, const Decoded& decoded) {
  std::string line = JsonEntryStart(path, offset, h, problems);
  if (decoded.Done) line += JsonVerdict(zub::VerdictWord(decoded.Judged), decoded.Judged == zub::Verdict::Done);
  line += JsonEntryEnd(scanned, decoded.Digests);
  Out(line);
}

// Sums are 64-bit because the sizes of many entries together can pass the 32-bit range. Sizes are
// added as the headers state them, even for entries with problems.
struct Totals {
  std::int64_t Entries = 0;
  std::int64_t Original = 0;
  std::int64_t Compressed = 0;
  std::int64_t WithProblems = 0;
  std::int64_t NotSound = 0;
};

// What decoding the entries takes, made once for a run.
struct DecodeTools {
  explicit DecodeTools(const DigestList& digests) : Digests(digests) {}
  zub::Lzw13Decoder Decoder;
  DigestTools Digests;
};

// Lists one archive; returns its status.
ExitStatus ListOne(const std::string& path, const ListOptions& options, DecodeTools& tools) {
  const bool decode = !options.Hash.Empty();
  const int digests = static_cast<int>(options.Hash.Kinds().size());
  // Field count for error and damage lines, so they line up with the entry lines: 11 columns
  // plain; with two digests 12 + 2 = 14, the status being the twelfth. Field 10, counted from 0,
  // is "problems" in both headings.
  const RecordForm form{options.Json, decode ? 12 + digests : 11, 10};
  ZubFile file;
  OpenResult opened{};
  if (!OpenOrReport(path, file, form, opened)) return ExitStatus::Unreadable;
  const zub::Archive& walk = file.Walk;
  Totals totals;
  // Runs while the walk stands on the entry, so walk.Offset and DataOffset() are this entry's. A
  // returned failure ends the walk before the entry is written or counted.
  const auto listEntry = [&](const zub::EntryHeader& header, bool scanned) -> zub::Status {
    zub::Status failure;
    const std::vector<std::string> problems = EntryProblems(walk, header, failure);
    if (!failure.Ok()) return failure;
    // With --hash the entry is decoded as test decodes it: its digests are
    // those of the bytes an extraction writes, and its verdict comes along.
    Decoded decoded;
    if (decode) {
      zub::DiscardSink discard;
      HashSink hashed(discard, tools.Digests);
      zub::NoProgress quiet;
      const zub::EntryResult result = zub::DecodeEntry(file.Source, walk.DataOffset(), header, hashed, tools.Decoder,
                                                       quiet, zub::StoredCheck::Crc);
      // A failed read is no verdict on the entry: it ends the archive as Unreadable, whereas a bad
      // verdict is only counted and the walk goes on.
      if (!result.Failure.Ok()) return result.Failure;
      decoded = {true, result.Judged, EntryDigests(&hashed, header)};
      if (result.Judged != zub::Verdict::Done) ++totals.NotSound;
    }
    if (options.Json) {
      JsonEntry(path, walk.Offset, header, problems, scanned, decoded);
    } else {
      PlainEntry(path, walk.Offset, header, problems, decoded);
    }
    ++totals.Entries;
    totals.Original += header.OriginalSize;
    totals.Compressed += header.CompressedSize;
    if (!problems.empty()) ++totals.WithProblems;
    return {};
  };
  const WalkEnd end = WalkEntries(path, file, opened, options.Scan, form, listEntry);
  CloseZub(file);
  // The error is already reported by WalkEntries; no summary record follows, though entries listed
  // before the failure stay in the output.
  if (!end.Read) return ExitStatus::Unreadable;
  // "sound" as test gives it: every entry decoded soundly and the walk clean.
  const bool sound = !end.Damaged && totals.NotSound == 0;
  if (options.Json) {
    std::string record = JsonRecordStart("archive", path) + ",\"entries\":" + std::to_string(totals.Entries) +
                         ",\"original_size\":" + std::to_string(totals.Original) +
                         ",\"compressed_size\":" + std::to_string(totals.Compressed) +
                         ",\"entries_with_problems\":" + std::to_string(totals.WithProblems);
    if (decode) record += ",\"not_sound\":" + std::to_string(totals.NotSound);
    record += ",\"walk_clean\":";
    record += end.Damaged ? "false" : "true";
    // Narrower than walk_clean: damage that a scan went past makes walk_clean false without giving
    // an offset here.
    if (walk.Damaged) record += ",\"damaged_offset\":" + std::to_string(walk.Offset);
    if (decode) record += sound ? ",\"sound\":true" : ",\"sound\":false";
    Out(record + "}\n");
  }
  // Stricter than the JSON "sound": if three entries decode well but one has a problem phrase, the
  // record says true and the status is still Damaged. Without digests NotSound stays 0, so only
  // the walk and the problems count.
  return sound && totals.WithProblems == 0 ? ExitStatus::Sound : ExitStatus::Damaged;
}

}  // namespace

ExitStatus ListArchives(const std::vector<std::string>& archives, const ListOptions& options) {
  if (!options.Json) Out(PlainHeading(options.Hash.Empty() ? kPlainHeading : kDecodedHeading, options.Hash));
  DecodeTools tools(options.Hash);
  ExitStatus status = ExitStatus::Sound;
  // An archive that cannot be read does not stop the run; the next ones are still listed.
  for (const std::string& path : archives) status = Worse(status, ListOne(path, options, tools));
  // Throws if any output could not be written, so a status is returned only once the records are
  // out.
  FlushOut();
  return status;
}

}  // namespace zubtool

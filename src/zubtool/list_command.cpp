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

constexpr std::string_view kPlainHeading =
    "archive\toffset\tname\tmethod\toriginal\tcompressed\tratio\tcrc\tdatetime\tattributes\tproblems\n";

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

void PlainEntry(std::string_view path, std::int32_t offset, const zub::EntryHeader& h,
               const std::vector<std::string>& problems, const std::string* digest) {
  const std::string ratio = SavedPercent(h.OriginalSize, h.CompressedSize);
  std::string line = PlainEntryStart(path, offset, h);
  line += '\t' + MethodName(h.Method);
  line += '\t' + std::to_string(h.OriginalSize);
  line += '\t' + std::to_string(h.CompressedSize);
  line += '\t' + (ratio.empty() ? std::string("-") : ratio);
  line += '\t' + zub::HexWord(h.Crc);
  line += '\t' + IsoDateTime(h.DateTime);
  line += '\t' + zub::HexWord(h.Attributes);
  line += '\t' + (problems.empty() ? std::string("-") : Joined(problems, "; "));
  line += PlainEntryEnd(digest);
  Out(line);
}

void JsonEntry(std::string_view path, std::int32_t offset, const zub::EntryHeader& h,
               const std::vector<std::string>& problems, bool scanned, const std::string* digest) {
  const std::string ratio = SavedPercent(h.OriginalSize, h.CompressedSize);
  std::string line = JsonEntryStart(path, offset, h);
  line += ",\"method\":" + std::to_string(h.Method);
  line += ",\"method_name\":" + JsonString(MethodName(h.Method));
  line += ",\"original_size\":" + std::to_string(h.OriginalSize);
  line += ",\"compressed_size\":" + std::to_string(h.CompressedSize);
  line += ",\"ratio\":" + (ratio.empty() ? std::string("null") : ratio);
  line += ",\"crc\":" + std::to_string(h.Crc);
  line += ",\"crc_hex\":\"" + zub::HexWord(h.Crc) + "\"";
  line += ",\"key\":" + std::to_string(h.Key);
  line += ",\"attributes\":" + std::to_string(h.Attributes);
  line += ",\"dos_datetime\":" + std::to_string(h.DateTime);
  // A date that names no moment is null (its stored value is dos_datetime):
  // a reader that parses dates never meets month 0 or hour 31.
  line += ",\"datetime\":" + (DateTimeValid(h.DateTime) ? JsonString(IsoDateTime(h.DateTime)) : std::string("null"));
  line += ",\"datetime_valid\":" + std::string(DateTimeValid(h.DateTime) ? "true" : "false");
  line += ",\"problems\":[";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    // Two appends: a string made in front of another is a false restrict
    // fault to GCC 12 at -O2 (mingw-w64), which the build takes as an error.
    if (i > 0) line += ',';
    line += JsonString(problems[i]);
  }
  line += "]";
  line += JsonEntryEnd(scanned, digest);
  Out(line);
}

struct Totals {
  std::int64_t Entries = 0;
  std::int64_t Original = 0;
  std::int64_t Compressed = 0;
  std::int64_t WithProblems = 0;
};

// What hashing the entries takes, made once for a run.
struct HashTools {
  zub::Lzw13Decoder Decoder;
  host::sha256::Hasher Hasher;
};

// Lists one archive; returns its status.
ExitStatus ListOne(const std::string& path, ListOptions options, HashTools& tools) {
  const RecordForm form{options.Json, 11, 10};
  ZubFile file;
  OpenResult opened{};
  if (!OpenOrReport(path, file, form, opened)) return ExitStatus::Unreadable;
  const zub::Archive& walk = file.Walk;
  Totals totals;
  const auto listEntry = [&](const zub::EntryHeader& header, bool scanned) -> zub::Status {
    zub::Status failure;
    const std::vector<std::string> problems = EntryProblems(walk, header, failure);
    if (!failure.Ok()) return failure;
    // The SHA-256 of the bytes an extraction writes: the entry is decoded.
    std::string digest;
    if (options.Hash && header.Method <= zub::kMethodLzw13) {
      zub::DiscardSink discard;
      HashSink hashed(discard, tools.Hasher);
      zub::NoProgress quiet;
      const zub::EntryResult result =
          zub::DecodeEntry(file.Source, walk.DataOffset(), header, hashed, tools.Decoder, quiet);
      if (!result.Failure.Ok()) return result.Failure;
      digest = hashed.Hex();
    }
    const std::string* hash = options.Hash ? &digest : nullptr;
    if (options.Json) {
      JsonEntry(path, walk.Offset, header, problems, scanned, hash);
    } else {
      PlainEntry(path, walk.Offset, header, problems, hash);
    }
    ++totals.Entries;
    totals.Original += header.OriginalSize;
    totals.Compressed += header.CompressedSize;
    if (!problems.empty()) ++totals.WithProblems;
    return {};
  };
  const WalkEnd end = WalkEntries(path, file, opened, options.Scan, form, listEntry);
  CloseZub(file);
  if (!end.Read) return ExitStatus::Unreadable;
  if (options.Json) {
    Out(JsonRecordStart("archive", path) + ",\"entries\":" + std::to_string(totals.Entries) +
        ",\"original_size\":" + std::to_string(totals.Original) +
        ",\"compressed_size\":" + std::to_string(totals.Compressed) +
        ",\"entries_with_problems\":" + std::to_string(totals.WithProblems) +
        ",\"walk_clean\":" + (end.Damaged ? "false" : "true") +
        (walk.Damaged ? ",\"damaged_offset\":" + std::to_string(walk.Offset) : std::string()) + "}\n");
  }
  return end.Damaged || totals.WithProblems > 0 ? ExitStatus::Damaged : ExitStatus::Sound;
}

}  // namespace

ExitStatus ListArchives(const std::vector<std::string>& archives, ListOptions options) {
  if (!options.Json) Out(PlainHeading(kPlainHeading, options.Hash));
  HashTools tools;
  ExitStatus status = ExitStatus::Sound;
  for (const std::string& path : archives) status = Worse(status, ListOne(path, options, tools));
  FlushOut();
  return status;
}

}  // namespace zubtool

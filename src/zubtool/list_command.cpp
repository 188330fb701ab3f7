// zubtool list: one line per entry, as a tab-separated table or as JSON
// Lines.
#include <string>

#include "zub/crc16.h"
#include "zub/entry.h"
#include "zub/verdict.h"
#include "zubtool/zubtool.h"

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
  std::string line = PlainText(path);
  line += '\t' + std::to_string(offset);
  line += '\t' + NameUtf8(h.Name);
  line += '\t' + MethodName(h.Method);
  line += '\t' + std::to_string(h.OriginalSize);
  line += '\t' + std::to_string(h.CompressedSize);
  line += '\t' + (ratio.empty() ? std::string("-") : ratio);
  line += '\t' + zub::HexWord(h.Crc);
  line += '\t' + IsoDateTime(h.DateTime);
  line += '\t' + zub::HexWord(h.Attributes);
  line += '\t' + (problems.empty() ? std::string("-") : Joined(problems, "; "));
  if (digest != nullptr) line += '\t' + (digest->empty() ? std::string("-") : *digest);
  line += '\n';
  Out(line);
}

void JsonEntry(std::string_view path, std::int32_t offset, const zub::EntryHeader& h,
               const std::vector<std::string>& problems, bool scanned, const std::string* digest) {
  const std::string ratio = SavedPercent(h.OriginalSize, h.CompressedSize);
  std::string line = JsonRecordStart("entry", path);
  line += ",\"offset\":" + std::to_string(offset);
  line += ",\"name\":" + JsonString(NameUtf8(h.Name));
  line += ",\"name_hex\":\"" + HexBytes(h.Name) + "\"";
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
  if (scanned) line += ",\"found_by_scan\":true";
  if (digest != nullptr) line += ",\"sha256\":" + (digest->empty() ? std::string("null") : '"' + *digest + '"');
  line += "}\n";
  Out(line);
}

void DamagedHeader(std::string_view path, std::int32_t offset, std::string_view reason, bool json) {
  if (json) {
    Out(JsonRecordStart("damaged_header", path) + ",\"offset\":" + std::to_string(offset) +
        ",\"reason\":" + JsonString(reason) + "}\n");
  } else {
    Out(PlainText(path) + '\t' + std::to_string(offset) + "\t-\t-\t-\t-\t-\t-\t-\t-\tdamaged header: " +
        std::string(reason) + '\n');
  }
}

struct Totals {
  std::int64_t Entries = 0;
  std::int64_t Original = 0;
  std::int64_t Compressed = 0;
  std::int64_t WithProblems = 0;
};

// Lists one archive; returns its status.
// What hashing the entries takes, made once for a run.
struct HashTools {
  zub::Lzw13Decoder Decoder;
  sha256::Hasher Hasher;
};

ExitStatus ListOne(const std::string& path, ListOptions options, HashTools& tools) {
  ZubFile file;
  zub::Archive& walk = file.Walk;
  int failure = 0;
  const OpenResult opened = OpenZub(path, file, failure);
  if (Unopened(opened)) {
    ReportError(path, file.Error, options.Json, 11, 10);
    return ExitStatus::Unreadable;
  }
  Totals totals;
  bool damaged = false;
  bool scanDamage = false;
  try {
    if (opened == OpenResult::TooShort) {
      walk.Damaged = true;
      walk.DamageReason = "fewer than 3 bytes, no archive.";
    } else {
      zub::EntryHeader header;
      EntryWalk entries(file, options.Scan,
                        {[&](std::int32_t at, const std::string& reason) {
                           DamagedHeaderRecord(path, at, reason, options.Json, 11, 10);
                         },
                         [&](std::int64_t from, std::int64_t to) {
                           SkippedRecord(path, from, to, options.Json, 11, 10);
                         }});
      while (entries.Next(header)) {
        const std::vector<std::string> problems = EntryProblems(walk, header);
        // The SHA-256 of the bytes an extraction writes: the entry is decoded.
        std::string digest;
        if (options.Hash && header.Method <= zub::kMethodLzw13) {
          zub::DiscardSink discard;
          HashSink hashed(discard, tools.Hasher);
          zub::NoProgress quiet;
          const zub::EntryResult result =
              zub::DecodeEntry(file.Source, walk.DataOffset(), header, hashed, tools.Decoder, quiet);
          ThrowOnFailure(result.Failure);
          digest = hashed.Hex();
        }
        const std::string* hash = options.Hash ? &digest : nullptr;
        if (options.Json) {
          JsonEntry(path, walk.Offset, header, problems, entries.Scanned(), hash);
        } else {
          PlainEntry(path, walk.Offset, header, problems, hash);
        }
        ++totals.Entries;
        totals.Original += header.OriginalSize;
        totals.Compressed += header.CompressedSize;
        if (!problems.empty()) ++totals.WithProblems;
      }
      scanDamage = entries.DamageSeen();
    }
  } catch (const HostFailure& failure) {
    CloseZub(file);
    ReportError(path, ReadError(failure, walk), options.Json, 11, 10);
    return ExitStatus::Unreadable;
  }
  CloseZub(file);
  // With --scan every damaged header was reported where the walk met it.
  if (walk.Damaged && !options.Scan) DamagedHeader(path, walk.Offset, walk.DamageReason, options.Json);
  damaged = walk.Damaged || scanDamage;
  if (options.Json) {
    Out(JsonRecordStart("archive", path) + ",\"entries\":" + std::to_string(totals.Entries) +
        ",\"original_size\":" + std::to_string(totals.Original) +
        ",\"compressed_size\":" + std::to_string(totals.Compressed) +
        ",\"entries_with_problems\":" + std::to_string(totals.WithProblems) +
        ",\"walk_clean\":" + (damaged ? "false" : "true") +
        (walk.Damaged ? ",\"damaged_offset\":" + std::to_string(walk.Offset) : std::string()) + "}\n");
  }
  return damaged || totals.WithProblems > 0 ? ExitStatus::Damaged : ExitStatus::Sound;
}

}  // namespace

ExitStatus ListArchives(const std::vector<std::string>& archives, ListOptions options) {
  if (!options.Json) {
    Out(options.Hash ? std::string(kPlainHeading.substr(0, kPlainHeading.size() - 1)) + "\tsha256\n"
                     : std::string(kPlainHeading));
  }
  HashTools tools;
  ExitStatus status = ExitStatus::Sound;
  for (const std::string& path : archives) status = Worse(status, ListOne(path, options, tools));
  FlushOut();
  return status;
}

}  // namespace zubtool

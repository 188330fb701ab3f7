// What the entry records of list, test and extract share: the fields that
// name and describe the entry from its header, the verdict of decoding it,
// and at the end the mark of a scan and the digests that --hash adds.
#include "zubtool/entry_records.h"

#include <string>

#include "zub/crc16.h"
#include "zub/verdict.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

std::string PlainHeading(std::string_view heading, const DigestList& digests) {
  if (digests.Empty()) return std::string(heading);
  std::string out(heading.substr(0, heading.size() - 1));
  for (DigestKind kind : digests.Kinds()) {
    out += '\t';
    out += DigestName(kind);
  }
  return out + '\n';
}

std::string PlainEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header) {
  return PlainText(path) + '\t' + std::to_string(offset) + '\t' + NameUtf8(header.Name);
}

std::string PlainEntryEnd(const std::vector<DigestValue>& digests) {
  std::string out;
  for (const DigestValue& digest : digests) out += '\t' + (digest.Hex.empty() ? std::string("-") : digest.Hex);
  return out + '\n';
}

std::string JsonEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& h,
                           const std::vector<std::string>& problems) {
  const std::string ratio = SavedPercent(h.OriginalSize, h.CompressedSize);
  std::string out = JsonRecordStart("entry", path);
  out += ",\"offset\":" + std::to_string(offset);
  out += ",\"name\":" + JsonString(NameUtf8(h.Name));
  out += ",\"name_hex\":\"" + HexBytes(h.Name) + "\"";
  out += ",\"method\":" + std::to_string(h.Method);
  out += ",\"method_name\":" + JsonString(MethodName(h.Method));
  out += ",\"original_size\":" + std::to_string(h.OriginalSize);
  out += ",\"compressed_size\":" + std::to_string(h.CompressedSize);
  out += ",\"ratio\":" + (ratio.empty() ? std::string("null") : ratio);
  // The stored CRC-16 in the one form every output shows it: four
  // upper-case hexadecimal digits.
  out += ",\"crc\":\"" + zub::HexWord(h.Crc) + "\"";
  out += ",\"key\":" + std::to_string(h.Key);
  out += ",\"attributes\":" + std::to_string(h.Attributes);
  out += ",\"dos_datetime\":" + std::to_string(h.DateTime);
  // A date that names no moment is null (its stored value is dos_datetime):
  // a reader that parses dates never meets month 0 or hour 31.
  out += ",\"datetime\":" + (DateTimeValid(h.DateTime) ? JsonString(IsoDateTime(h.DateTime)) : std::string("null"));
  out += ",\"datetime_valid\":" + std::string(DateTimeValid(h.DateTime) ? "true" : "false");
  out += ",\"problems\":[";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    // Two appends: a string made in front of another is a false restrict
    // fault to GCC 12 at -O2 (mingw-w64), which the build takes as an error.
    if (i > 0) out += ',';
    out += JsonString(problems[i]);
  }
  out += "]";
  return out;
}

std::string JsonVerdict(std::string_view status, bool sound) {
  std::string out = ",\"status\":" + JsonString(status);
  out += ",\"sound\":";
  out += sound ? "true" : "false";
  return out;
}

std::string JsonEntryEnd(bool scanned, const std::vector<DigestValue>& digests) {
  std::string out;
  if (scanned) out += ",\"found_by_scan\":true";
  for (const DigestValue& digest : digests) {
    out += ",\"";
    out += DigestName(digest.Kind);
    out += "\":";
    out += digest.Hex.empty() ? std::string("null") : '"' + digest.Hex + '"';
  }
  out += "}\n";
  return out;
}

std::vector<DigestValue> EntryDigests(HashSink* hashed, const zub::EntryHeader& header) {
  if (hashed == nullptr) return {};
  std::vector<DigestValue> values = hashed->Values();
  if (header.Method > zub::kMethodLzw13) {
    for (DigestValue& value : values) value.Hex.clear();
  }
  return values;
}

}  // namespace zubtool

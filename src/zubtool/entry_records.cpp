// What the entry records of list, test and extract share: the fields that
// name and describe the entry from its header, the verdict of decoding it,
// and at the end the mark of a scan and the digests that --hash adds.
#include "zubtool/entry_records.h"

#include <string>

#include "zub/record_text.h"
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

std::string JsonEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header,
                           const std::vector<std::string>& problems) {
  return JsonRecordStart("entry", path) + zub::JsonEntryFields(offset, header, problems);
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

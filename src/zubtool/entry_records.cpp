// What the entry records of list, test and extract share: the fields that
// name the entry at the start, and at the end the mark of a scan and the
// SHA-256 that --hash adds.
#include "zubtool/entry_records.h"

#include <string>

#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

std::string PlainHeading(std::string_view heading, bool hash) {
  if (!hash) return std::string(heading);
  std::string out(heading.substr(0, heading.size() - 1));
  out += "\tsha256\n";
  return out;
}

std::string PlainEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header) {
  return PlainText(path) + '\t' + std::to_string(offset) + '\t' + NameUtf8(header.Name);
}

std::string PlainEntryEnd(const std::string* sha256) {
  if (sha256 == nullptr) return "\n";
  return '\t' + (sha256->empty() ? std::string("-") : *sha256) + '\n';
}

std::string JsonEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header) {
  std::string out = JsonRecordStart("entry", path);
  out += ",\"offset\":" + std::to_string(offset);
  out += ",\"name\":" + JsonString(NameUtf8(header.Name));
  out += ",\"name_hex\":\"" + HexBytes(header.Name) + "\"";
  return out;
}

std::string JsonEntryEnd(bool scanned, const std::string* sha256) {
  std::string out;
  if (scanned) out += ",\"found_by_scan\":true";
  if (sha256 != nullptr) out += ",\"sha256\":" + (sha256->empty() ? std::string("null") : '"' + *sha256 + '"');
  out += "}\n";
  return out;
}

}  // namespace zubtool

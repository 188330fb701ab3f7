// What the entry records of list, test and extract share: the fields that
// name the entry at the start, and at the end the mark of a scan and the
// SHA-256 that --hash adds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zub/entry_header.h"

namespace zubtool {

// What the entry records of list, test and extract share. `sha256` is the
// digest that --hash asks for (nullptr without it; empty when the entry has
// none): a last field "-" or the digest, and "sha256" null or the digest.

// A command's heading line, with a last field "sha256" when `hash`.
[[nodiscard]] std::string PlainHeading(std::string_view heading, bool hash);
// The path, the offset and the name, tab-separated.
[[nodiscard]] std::string PlainEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header);
// The digest's field and the line end.
[[nodiscard]] std::string PlainEntryEnd(const std::string* sha256);
// The start of a JSON record of type "entry", with its offset, name and
// name_hex.
[[nodiscard]] std::string JsonEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header);
// found_by_scan when `scanned`, the digest, and the end of the record.
[[nodiscard]] std::string JsonEntryEnd(bool scanned, const std::string* sha256);

}  // namespace zubtool

// What the entry records of list, test and extract share: the fields that
// name and describe the entry from its header, the verdict of decoding it,
// and at the end the mark of a scan and the digests that --hash adds. The
// fields are those of doc/zubtool-records.schema.json.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zub/entry_header.h"
#include "zubtool/hash_sink.h"

namespace zubtool {

// A command's heading line, with one last field per digest of `digests`.
[[nodiscard]] std::string PlainHeading(std::string_view heading, const DigestList& digests);
// The path, the offset and the name, tab-separated.
[[nodiscard]] std::string PlainEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header);
// The digests' fields ("-" for one the entry has none of) and the line end.
[[nodiscard]] std::string PlainEntryEnd(const std::vector<DigestValue>& digests);

// The start of a JSON record of type "entry": the archive, the entry's
// offset, name and name_hex, and every field of its header (method,
// method_name, sizes, ratio, crc, key, attributes, the date and time) and
// its `problems`.
[[nodiscard]] std::string JsonEntryStart(std::string_view path, std::int32_t offset, const zub::EntryHeader& header,
                                         const std::vector<std::string>& problems);
// The verdict of decoding it: "status" (the status word) and "sound".
[[nodiscard]] std::string JsonVerdict(std::string_view status, bool sound);
// found_by_scan when `scanned`, one field per digest (null where the entry
// has none), and the end of the record.
[[nodiscard]] std::string JsonEntryEnd(bool scanned, const std::vector<DigestValue>& digests);

// The digests of an entry's decoded bytes, or every one empty for an entry
// of an unknown method, which has no bytes.
[[nodiscard]] std::vector<DigestValue> EntryDigests(HashSink* hashed, const zub::EntryHeader& header);

}  // namespace zubtool

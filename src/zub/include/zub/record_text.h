// The text forms of the JSON records the front ends give about an archive
// and its entries (zubtool's records, the web package's, field for field):
// JSON strings, the bytes of a name in hexadecimal, the saved share, the
// method's name, and the fields a record of an entry, a damaged header or a
// skip carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zub/entry_header.h"

namespace zub {

// The version of the records' fields, in every record as "format". It grows
// when a field changes its meaning, its type or goes away, not when one is
// added. 2: "crc" is the stored CRC-16 as four hexadecimal digits (it was a
// number, beside "crc_hex"), and every entry record carries the header's
// fields.
inline constexpr int kRecordFormat = 2;

// The length of the valid UTF-8 sequence at the start of `text` (and its
// code point in `codePoint` where that is not null), or 0 when it does not
// start with one (a stray continuation byte, a cut sequence, an overlong
// form, a surrogate or a code point past U+10FFFF). `text` is not empty.
[[nodiscard]] std::size_t Utf8SequenceLength(std::string_view text, char32_t* codePoint = nullptr);
// Whether `text` is valid UTF-8 throughout.
[[nodiscard]] bool IsUtf8(std::string_view text);

// `text` as a JSON string with its quotes. `text` is taken as UTF-8; a byte
// that is not part of a valid UTF-8 sequence becomes U+FFFD. Control
// characters (below 0x20, DEL and U+0080-U+009F), '"' and '\' are escaped,
// so the result is plain ASCII except for valid UTF-8 sequences of printable
// characters.
[[nodiscard]] std::string JsonString(std::string_view text);
// The bytes as lower-case hexadecimal, two digits each.
[[nodiscard]] std::string HexBytes(std::string_view bytes);
// The space saved by coding, in per cent of the original size with one
// decimal, rounded half away from zero ("55.0", "-12.5"); empty when the
// original size is 0 or less.
[[nodiscard]] std::string SavedPercent(std::int32_t originalSize, std::int32_t compressedSize);
// "NONE", "LZW13", or the method byte in decimal.
[[nodiscard]] std::string MethodName(std::uint8_t method);

// `{"type":TYPE,"format":2,"archive":PATH`, and `,"path_hex":HEX` (the
// path's bytes) when PATH is not UTF-8, so that the archive can be opened
// again by its exact name: the start of every record about an archive.
[[nodiscard]] std::string JsonRecordStart(std::string_view type, std::string_view path);
// The fields of an entry record after its start: the offset, the name (its
// code page 437 glyphs in UTF-8) and name_hex, every field of its header
// (method, method_name, sizes, ratio, crc as four upper-case hexadecimal
// digits, key, attributes, dos_datetime, datetime, null where it names no
// moment, datetime_valid) and `problems`, each as `,"field":value`.
[[nodiscard]] std::string JsonEntryFields(std::int32_t offset, const EntryHeader& header,
                                          const std::vector<std::string>& problems);
// The whole record of a damaged header and of the bytes a scan skipped,
// [from, to), without a line end.
[[nodiscard]] std::string JsonDamagedHeaderRecord(std::string_view path, std::int32_t offset, std::string_view reason);
[[nodiscard]] std::string JsonSkippedRecord(std::string_view path, std::int64_t from, std::int64_t to);

}  // namespace zub

// The text forms of the JSON records about an archive and its entries.
#include "zub/record_text.h"

#include "zub/cp437.h"
#include "zub/crc16.h"
#include "zub/dos_time.h"

namespace zub {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0x0F];
}

}  // namespace

// Looks at byte 0 without a size check, so callers pass non-empty text; IsUtf8 and JsonString do
// so by testing empty() first. The result is the byte length of a well-formed sequence, or 0 for a
// malformed one, in which case *codePoint is left untouched.
std::size_t Utf8SequenceLength(std::string_view text, char32_t* codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    if (codePoint != nullptr) *codePoint = lead;
    return 1;
  }
  // C0 and C1 are left out because they could only start overlong forms of ASCII, and F5 and up
  // because their values would lie past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to byte length - 1; a sequence cut off by the end of
  // the text is malformed.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Well-formed bytes can still spell a forbidden value: E0 80 80 gives 0, below its least of
  // 0x800, and F4 90 80 80 gives 0x110000. UTF-16 surrogates are refused too.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (codePoint != nullptr) *codePoint = value;
  return length;
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// The result includes its quotes and is valid UTF-8 whatever bytes come in, but malformed bytes
// are lost in it. Callers that need them back add a hex field.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto b = static_cast<std::uint8_t>(text[0]);
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (length == 2 && b == 0xC2 && static_cast<std::uint8_t>(text[1]) <= 0x9F) {
      // U+0080-U+009F: a terminal takes U+009B as CSI, U+009D as OSC.
      out += "\\u00";
      // After a C2 lead the second byte equals the code point: C2 9B decodes to (2 << 6) | 0x1B =
      // 0x9B, so its hex digits can be used as they are.
      AppendHexByte(out, static_cast<std::uint8_t>(text[1]));
    } else if (length > 1) {
      out.append(text.substr(0, length));
    } else if (b == '"') {
      out += "\\\"";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      AppendHexByte(out, b);
    } else {
      out += static_cast<char>(b);
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) AppendHexByte(out, static_cast<std::uint8_t>(c));
  return out;
}

// Rounds to the nearest tenth, halves away from zero, by adding half the divisor with the sign of
// the saving. Sizes 3 and 2 give (2000 + 3) / 6 = 333, so "33.3"; sizes 3 and 5 give (-4000 - 3) /
// 6 = -667, so "-66.7". Without a positive original size there is no percentage and the text is
// empty.
std::string SavedPercent(std::int32_t originalSize, std::int32_t compressedSize) {
  if (originalSize <= 0) return {};
  // In tenths of a per cent, in 64-bit integers: exact for every pair of
  // sizes.
  const std::int64_t saved = std::int64_t{originalSize} - compressedSize;
  std::int64_t tenths = (saved * 2000 + (saved < 0 ? -originalSize : originalSize)) / (2 * std::int64_t{originalSize});
  std::string out;
  // The sign is taken off before splitting: -5 / 10 is 0 and -5 % 10 is -5, which would print as
  // "0.-5".
  if (tenths < 0) {
    out = "-";
    tenths = -tenths;
  }
  out += std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  return out;
}

std::string MethodName(std::uint8_t method) {
  if (method == 0) return "NONE";
  if (method == 1) return "LZW13";
  return std::to_string(method);
}

// Leaves the object open: the caller appends fields that each start with a comma, then the closing
// brace.
std::string JsonRecordStart(std::string_view type, std::string_view path) {
  std::string out = "{\"type\":" + JsonString(type);
  out += ",\"format\":" + std::to_string(kRecordFormat);
  out += ",\"archive\":" + JsonString(path);
  // Only a path that JsonString had to alter needs its exact bytes beside it.
  if (!IsUtf8(path)) out += ",\"path_hex\":\"" + HexBytes(path) + "\"";
  return out;
}

// Starts with a comma and adds no closing brace, so it fits directly behind JsonRecordStart.
std::string JsonEntryFields(std::int32_t offset, const EntryHeader& h, const std::vector<std::string>& problems) {
  const std::string ratio = SavedPercent(h.OriginalSize, h.CompressedSize);
  const DosDateTime when = DosDateTime::Unpack(h.DateTime);
  std::string name;
  cp437::AppendUtf8(name, h.Name);
  std::string out = ",\"offset\":" + std::to_string(offset);
  out += ",\"name\":" + JsonString(name);
  out += ",\"name_hex\":\"" + HexBytes(h.Name) + "\"";
  out += ",\"method\":" + std::to_string(h.Method);
  out += ",\"method_name\":" + JsonString(MethodName(h.Method));
  out += ",\"original_size\":" + std::to_string(h.OriginalSize);
  out += ",\"compressed_size\":" + std::to_string(h.CompressedSize);
  // Written without quotes, since SavedPercent's text is already a valid JSON number.
  out += ",\"ratio\":" + (ratio.empty() ? std::string("null") : ratio);
  // The stored CRC-16 in the one form every output shows it: four
  // upper-case hexadecimal digits.
  out += ",\"crc\":\"" + HexWord(h.Crc) + "\"";
  out += ",\"key\":" + std::to_string(h.Key);
  out += ",\"attributes\":" + std::to_string(h.Attributes);
  out += ",\"dos_datetime\":" + std::to_string(h.DateTime);
  // A date that names no moment is null (its stored value is dos_datetime):
  // a reader that parses dates never meets month 0 or hour 31.
  out += ",\"datetime\":" + (when.Valid() ? JsonString(when.IsoText()) : std::string("null"));
  out += ",\"datetime_valid\":" + std::string(when.Valid() ? "true" : "false");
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

std::string JsonDamagedHeaderRecord(std::string_view path, std::int32_t offset, std::string_view reason) {
  return JsonRecordStart("damaged_header", path) + ",\"offset\":" + std::to_string(offset) +
         ",\"reason\":" + JsonString(reason) + "}";
}

// `to` is exclusive: from 100 to 150 reports 50 bytes, with 150 as the offset where the walk goes
// on.
std::string JsonSkippedRecord(std::string_view path, std::int64_t from, std::int64_t to) {
  return JsonRecordStart("skipped", path) + ",\"offset\":" + std::to_string(from) +
         ",\"next_offset\":" + std::to_string(to) + ",\"bytes\":" + std::to_string(to - from) + "}";
}

}  // namespace zub

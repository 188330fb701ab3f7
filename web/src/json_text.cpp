#include "json_text.h"

namespace zubweb {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t b) {
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

// The length of the UTF-8 sequence at the start of `text`, 0 when it is
// none (a stray continuation byte, an overlong form, a surrogate, a cut
// sequence, a code point above U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return length;
}

}  // namespace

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
    if (length == 2 && b == 0xC2 && static_cast<std::uint8_t>(text[1]) < 0xA0) {
      // U+0080-U+009F: a terminal takes U+009B as CSI, U+009D as OSC.
      out += "\\u00";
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
  return out + "\"";
}

std::string SavedPercent(std::int32_t originalSize, std::int32_t compressedSize) {
  if (originalSize <= 0) return {};
  // In tenths of a per cent, in 64-bit integers: exact for every pair.
  const std::int64_t saved = std::int64_t{originalSize} - compressedSize;
  std::int64_t tenths =
      (saved * 2000 + (saved < 0 ? -originalSize : originalSize)) / (2 * std::int64_t{originalSize});
  std::string out;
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

std::string HexBytes(std::string_view text) {
  std::string out;
  for (const char c : text) AppendHexByte(out, static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace zubweb

// Text forms of names, paths, dates and numbers for the output.
#include "zubtool/text_forms.h"

#include <array>
#include <cstdio>

#include "zub/cp437.h"
#include "zub/dos_time.h"

namespace zubtool {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0x0F];
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when
// it does not start with one (a stray continuation byte, a cut sequence, an
// overlong form, a surrogate or a code point past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, char32_t* codePoint = nullptr) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    if (codePoint != nullptr) *codePoint = lead;
    return 1;
  }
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
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (codePoint != nullptr) *codePoint = value;
  return length;
}

// Whether the valid UTF-8 sequence of `length` bytes at the start of `text`
// is a C1 control character, U+0080 to U+009F (C2 80 to C2 9F).
bool IsC1Control(std::string_view text, std::size_t length) {
  return length == 2 && static_cast<std::uint8_t>(text[0]) == 0xC2 && static_cast<std::uint8_t>(text[1]) <= 0x9F;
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
    if (IsC1Control(text, length)) {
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
  out += '"';
  return out;
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) AppendHexByte(out, static_cast<std::uint8_t>(c));
  return out;
}

std::string NameUtf8(std::string_view name) {
  std::string out;
  zub::cp437::AppendUtf8(out, name);
  return out;
}

std::string PlainText(std::string_view text) {
  std::string out;
  const auto escape = [&out](std::string_view bytes) {
    for (const char c : bytes) {
      out += "\\x";
      AppendHexByte(out, static_cast<std::uint8_t>(c));
    }
  };
  while (!text.empty()) {
    const auto b = static_cast<std::uint8_t>(text[0]);
    // A byte outside valid UTF-8 is escaped too: a terminal that takes
    // 8-bit text acts on a lone 0x9B as CSI.
    std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      length = 1;
      escape(text.substr(0, 1));
    } else if (b < 0x20 || b == 0x7F || IsC1Control(text, length)) {
      escape(text.substr(0, length));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string IsoDateTime(std::uint32_t dosDateTime) { return zub::DosDateTime::Unpack(dosDateTime).IsoText(); }

bool DateTimeValid(std::uint32_t dosDateTime) { return zub::DosDateTime::Unpack(dosDateTime).Valid(); }

std::string SavedPercent(std::int32_t originalSize, std::int32_t compressedSize) {
  if (originalSize <= 0) return {};
  // In tenths of a per cent, rounded half away from zero, in 64-bit
  // integers: exact for every pair of sizes.
  const std::int64_t saved = std::int64_t{originalSize} - compressedSize;
  std::int64_t tenths = (saved * 2000 + (saved < 0 ? -originalSize : originalSize)) / (2 * std::int64_t{originalSize});
  std::string out;
  if (tenths < 0) {
    out = "-";
    tenths = -tenths;
  }
  out += std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  return out;
}

std::string NameFromHost(std::string_view typed) {
  // Each glyph back to its byte; 0x00 shows as a blank, which stands for
  // the blank 0x20 instead.
  static const auto kGlyphs = [] {
    std::array<std::string_view, 256> glyphs{};
    for (int b = 0; b < 256; ++b) glyphs[static_cast<std::size_t>(b)] = zub::cp437::ToUtf8(static_cast<std::uint8_t>(b));
    return glyphs;
  }();
  std::string out;
  std::string_view rest = typed;
  while (!rest.empty()) {
    const std::size_t length = Utf8SequenceLength(rest);
    if (length == 0) return std::string(typed);
    const std::string_view glyph = rest.substr(0, length);
    int found = -1;
    for (int b = 1; b < 256 && found < 0; ++b) {
      if (kGlyphs[static_cast<std::size_t>(b)] == glyph) found = b;
    }
    if (found < 0) return std::string(typed);
    out += static_cast<char>(found);
    rest.remove_prefix(length);
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string MethodName(std::uint8_t method) {
  if (method == 0) return "NONE";
  if (method == 1) return "LZW13";
  return std::to_string(method);
}

}  // namespace zubtool

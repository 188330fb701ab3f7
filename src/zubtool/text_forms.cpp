// Text forms of names, paths, dates and numbers for the output.
#include "zubtool/text_forms.h"

#include <array>
#include <cstdio>

#include "zub/cp437.h"
#include "zub/dos_time.h"
#include "zub/record_text.h"

namespace zubtool {

namespace {

// Whether the valid UTF-8 sequence of `length` bytes at the start of `text`
// is a C1 control character, U+0080 to U+009F (C2 80 to C2 9F).
bool IsC1Control(std::string_view text, std::size_t length) {
  return length == 2 && static_cast<std::uint8_t>(text[0]) == 0xC2 && static_cast<std::uint8_t>(text[1]) <= 0x9F;
}

}  // namespace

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
      out += zub::HexBytes(std::string_view(&c, 1));
    }
  };
  while (!text.empty()) {
    const auto b = static_cast<std::uint8_t>(text[0]);
    // A byte outside valid UTF-8 is escaped too: a terminal that takes
    // 8-bit text acts on a lone 0x9B as CSI.
    std::size_t length = zub::Utf8SequenceLength(text);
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
    const std::size_t length = zub::Utf8SequenceLength(rest);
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

}  // namespace zubtool

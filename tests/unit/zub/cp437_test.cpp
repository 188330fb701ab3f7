// Code page 437 glyphs as UTF-8.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zub/cp437.h"

namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t Byte;
    const char* Utf8;
  };
  const Case cases[] = {
      {0x00, " "},  {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1B, "←"}, {0x1F, "▼"},
      {0x20, " "},  {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x90, "É"}, {0x9E, "₧"},
      {0xB1, "▒"},  {0xB3, "│"}, {0xC4, "─"}, {0xC5, "┼"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"},
      {0xFE, "■"},  {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(zub::cp437::ToUtf8(c.Byte), c.Utf8) << int{c.Byte};
}

TEST(Cp437, EveryByteHasItsOwnPrintableGlyph) {
  std::set<std::string> seen;
  for (int b = 1; b < 256; ++b) {
    const std::string glyph(zub::cp437::ToUtf8(static_cast<std::uint8_t>(b)));
    ASSERT_FALSE(glyph.empty());
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << b << " repeats a glyph";
    // No glyph is a control character or an escape introducer.
    for (unsigned char c : glyph) EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << b;
  }
}

TEST(Cp437, TextWithEscapeShowsHarmlessly) {
  std::string out;
  zub::cp437::AppendUtf8(out, "A\x1b[2J.TXT");
  EXPECT_EQ(out, "A←[2J.TXT");
}

}  // namespace

namespace {

// Keys arrive as Unicode characters on some hosts: each glyph comes back as
// its byte, and a character the code page lacks as none.
TEST(Cp437, CodePointsBothWays) {
  for (int b = 0x01; b < 256; ++b) {
    if (b == 0x20) continue;
    EXPECT_EQ(zub::cp437::FromCodePoint(zub::cp437::ToCodePoint(static_cast<std::uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(zub::cp437::FromCodePoint(U' '), 0x20);
  EXPECT_EQ(zub::cp437::FromCodePoint(U'\u0000'), 0x00);
  EXPECT_EQ(zub::cp437::FromCodePoint(U'\u001B'), 0x1B);  // Esc typed is Esc
  EXPECT_EQ(zub::cp437::FromCodePoint(U'\u00C9'), 0x90);
  EXPECT_EQ(zub::cp437::FromCodePoint(U'\u20AC'), -1);
  EXPECT_EQ(zub::cp437::FromCodePoint(U'\U0001F600'), -1);
}

}  // namespace

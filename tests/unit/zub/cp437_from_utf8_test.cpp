// Typed UTF-8 text back to code page 437, as masks from a command line need.
#include <gtest/gtest.h>

#include <string>

#include "zub/cp437.h"

namespace {

TEST(Cp437FromUtf8, Table) {
  struct Case {
    std::string Typed;
    std::string Cp437;
  };
  const Case cases[] = {
      {"", ""},
      {"*.TXT", "*.TXT"},
      {"CAF\xC3\x89.*", "CAF\x90.*"},                     // É
      {"caf\xC3\xA9.txt", "caf\x82.txt"},                 // é
      {"\xE2\x96\x91\xE2\x95\x9A", "\xB0\xC8"},           // ░╚
      {"\xCE\xB1\xC3\x9F", "\xE0\xE1"},                   // αß
      {"\xE2\x98\xBA?", "\x01?"},                         // ☺, the glyph of 0x01
      {"\xE2\x8C\x82", "\x7F"},                           // ⌂
      {"\xC2\xA0", "\xFF"},                               // no-break space
      // Characters the code page lacks stay as they are, and match nothing.
      {"\xE2\x82\xAC.TXT", "\xE2\x82\xAC.TXT"},           // €
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},           // an emoji
      // Bytes that are no UTF-8 (a mask already in code page 437) are kept.
      {"CAF\x90.TXT", "CAF\x90.TXT"},
      {"\xC3", "\xC3"},
      {"\xC3(", "\xC3("},
      {"\xE2\x96", "\xE2\x96"},
      {"\xC0\x80", "\xC0\x80"},                           // an overlong zero never becomes 0x00
  };
  for (const Case& c : cases) EXPECT_EQ(zub::cp437::FromUtf8(c.Typed), c.Cp437) << c.Typed;
}

// A path for a line on the console: as a mask is read, with one stand-in
// for each character the code page lacks and each byte that is no UTF-8.
TEST(Cp437FromHostText, Table) {
  struct Case {
    std::string Path;
    std::string Cp437;
  };
  const Case cases[] = {
      {"", ""},
      {"/tmp/a.zub", "/tmp/a.zub"},
      {"caf\xC3\xA9.zub", "caf\x82.zub"},                          // é
      {"Programme f\xC3\xBCr Linux/unzub", "Programme f\x81r Linux/unzub"},  // ü
      {"Stra\xC3\x9F" "e", "Stra\xE1" "e"},                          // ß
      {"\xE2\x96\x91\xE2\x98\xBA", "\xB0\x01"},                     // ░ and ☺, the glyph of 0x01
      {"a\x1B[2J", "a\x1B[2J"},                                      // ASCII stays: shown as its glyph
      // Characters the code page lacks: one stand-in each.
      {"\xE2\x82\xAC.zub", "?.zub"},                                // €
      {"\xC5\x82\xF0\x9F\x98\x80", "??"},                           // ł, an emoji
      {"\xC2\x9B" "2J", "?2J"},                                       // U+009B, a C1 control
      {"\xED\xA0\x80", "?"},                                         // a lone surrogate (Windows)
      // Bytes that are no UTF-8: one stand-in each.
      {"caf\xE9.zub", "caf?.zub"},
      {"\x9B" "2J", "?2J"},
      {"\xC3", "?"},
      {"\xC3(", "?("},
      {"\xE2\x82", "??"},
      {"\xC0\xAF", "??"},                                             // an overlong '/'
      {"\xE0\x80\xAF", "???"},                                        // an overlong '/'
      {"\xF4\x90\x80\x80", "????"},                                   // past U+10FFFF
      {"\xFF\xFE", "??"},
  };
  for (const Case& c : cases) EXPECT_EQ(zub::cp437::FromHostText(c.Path), c.Cp437) << c.Path;
}

// Every glyph of the code page goes back to its own byte.
TEST(Cp437FromUtf8, EveryGlyphRoundTrips) {
  for (unsigned b = 0x01; b <= 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const std::string glyph(zub::cp437::ToUtf8(byte));
    const std::string back = zub::cp437::FromUtf8(glyph);
    if (b == 0x20) continue;
    EXPECT_EQ(back, std::string(1, static_cast<char>(byte))) << std::hex << b;
  }
}

}  // namespace

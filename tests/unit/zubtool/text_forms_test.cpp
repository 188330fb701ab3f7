#include <gtest/gtest.h>

#include <string>

#include "zubtool/exit_status.h"
#include "zubtool/text_forms.h"

namespace {

using namespace std::string_literals;

TEST(JsonString, EscapesWhatJsonRequires) {
  struct Case {
    std::string In;
    std::string Want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"README.TXT", "\"README.TXT\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\x00\x01\x1f"s, "\"\\u0000\\u0001\\u001f\""},
      {"\t\n\r", "\"\\u0009\\u000a\\u000d\""},
      {"\x7f", "\"\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                 // valid UTF-8 stays
      {"\xe2\x94\x82", "\"\xe2\x94\x82\""},               // three bytes
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},       // four bytes
      {"\x90.TXT", "\"\\ufffd.TXT\""},                    // a stray continuation byte
      {"\xc3", "\"\\ufffd\""},                            // cut short
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                 // overlong '/'
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},      // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
      {"\xff", "\"\\ufffd\""},
      // C1 control characters: U+009B is CSI, U+009D OSC to a terminal.
      {"a\xc2\x9b" "2J", "\"a\\u009b2J\""},
      {"\xc2\x80\xc2\x85\xc2\x9d\xc2\x9f", "\"\\u0080\\u0085\\u009d\\u009f\""},
      {"\xc2\xa0\xc2\xbf", "\"\xc2\xa0\xc2\xbf\""},  // U+00A0 and past: printable, kept
  };
  for (const Case& c : cases) EXPECT_EQ(zubtool::JsonString(c.In), c.Want) << zubtool::HexBytes(c.In);
}

TEST(NameForms, EveryByteGivesPrintableUtf8AndExactHex) {
  for (int b = 0; b < 256; ++b) {
    const std::string name(1, static_cast<char>(b));
    const std::string utf8 = zubtool::NameUtf8(name);
    for (const char c : utf8) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << b;
    }
    // The glyph is valid UTF-8: the JSON form keeps it without a U+FFFD.
    EXPECT_EQ(zubtool::JsonString(utf8).find("\\ufffd"), std::string::npos) << "byte " << b;
    const char hex[] = "0123456789abcdef";
    EXPECT_EQ(zubtool::HexBytes(name), (std::string{hex[b >> 4], hex[b & 15]}));
  }
  EXPECT_EQ(zubtool::NameUtf8("CAF\x90.TXT"), "CAF\xc3\x89.TXT");
}

TEST(NameFromHost, GlyphsBackToTheirBytes) {
  EXPECT_EQ(zubtool::NameFromHost("README.TXT"), "README.TXT");
  EXPECT_EQ(zubtool::NameFromHost("*.n?o"), "*.n?o");
  EXPECT_EQ(zubtool::NameFromHost("CAF\xc3\x89.TXT"), "CAF\x90.TXT");
  EXPECT_EQ(zubtool::NameFromHost("\xe2\x86\x90"), "\x1b");  // the glyph of 0x1B
  EXPECT_EQ(zubtool::NameFromHost("A B"), "A B");            // the blank is 0x20, not 0x00
  // Not valid UTF-8, or a character code page 437 does not have: as typed.
  EXPECT_EQ(zubtool::NameFromHost("\x90.TXT"), "\x90.TXT");
  EXPECT_EQ(zubtool::NameFromHost("\xe2\x82\xac.TXT"), "\xe2\x82\xac.TXT");  // the euro sign
  // Every glyph a listing shows is taken back to its byte (0x00 aside,
  // which shows as a blank).
  for (int b = 1; b < 256; ++b) {
    const std::string name(1, static_cast<char>(b));
    EXPECT_EQ(zubtool::NameFromHost(zubtool::NameUtf8(name)), name) << "byte " << b;
  }
}

TEST(PlainText, ControlBytesEscaped) {
  struct Case {
    std::string In;
    std::string Want;
  };
  const Case cases[] = {
      {"dir/a.zub", "dir/a.zub"},
      {"a\tb\nc\x7f", "a\\x09b\\x0ac\\x7f"},
      {"C:\\ARC\\A.ZUB", "C:\\ARC\\A.ZUB"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xe2\x94\x82\xf0\x9f\x98\x80", "\xe2\x94\x82\xf0\x9f\x98\x80"},  // valid UTF-8 stays
      // C1 control characters in their UTF-8 form, byte by byte.
      {"a\xc2\x9b" "2J.zub", "a\\xc2\\x9b2J.zub"},
      {"\xc2\x80\xc2\x9d\xc2\x9f", "\\xc2\\x80\\xc2\\x9d\\xc2\\x9f"},
      {"\xc2\xa0", "\xc2\xa0"},  // U+00A0 is no control
      // Bytes outside valid UTF-8, a lone 0x9B (CSI to an 8-bit terminal)
      // among them.
      {"\x9b" "2J", "\\x9b2J"},
      {"caf\xe9.zub", "caf\\xe9.zub"},
      {"\xc3", "\\xc3"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(zubtool::PlainText(c.In), c.Want) << zubtool::HexBytes(c.In);
}

TEST(IsoDateTime, FieldsAsStored) {
  // 30 June 1996 12:00:00 and 1 December 1995 08:30:00.
  EXPECT_EQ(zubtool::IsoDateTime((16u << 25 | 6u << 21 | 30u << 16) | (12u << 11)), "1996-06-30T12:00:00");
  EXPECT_EQ(zubtool::IsoDateTime((15u << 25 | 12u << 21 | 1u << 16) | (8u << 11 | 30u << 5)), "1995-12-01T08:30:00");
  EXPECT_EQ(zubtool::IsoDateTime(0), "1980-00-00T00:00:00");
  EXPECT_EQ(zubtool::IsoDateTime(0xFFFFFFFFu), "2107-15-31T31:63:62");
  EXPECT_TRUE(zubtool::DateTimeValid((16u << 25 | 6u << 21 | 30u << 16) | (12u << 11)));
  EXPECT_TRUE(zubtool::DateTimeValid((20u << 25 | 2u << 21 | 29u << 16)));   // 2000-02-29
  EXPECT_FALSE(zubtool::DateTimeValid((21u << 25 | 2u << 21 | 29u << 16)));  // 2001-02-29
  EXPECT_FALSE(zubtool::DateTimeValid((120u << 25 | 2u << 21 | 29u << 16)));  // 2100-02-29
  EXPECT_FALSE(zubtool::DateTimeValid(0));
  EXPECT_FALSE(zubtool::DateTimeValid(0xFFFFFFFFu));
  EXPECT_FALSE(zubtool::DateTimeValid((16u << 25 | 4u << 21 | 31u << 16)));  // 31 April
}

TEST(SavedPercent, ExactForEverySize) {
  struct Case {
    std::int32_t Original, Compressed;
    const char* Want;
  };
  const Case cases[] = {
      {12345, 6789, "45.0"}, {1000, 950, "5.0"},   {1000, 0, "100.0"},    {3, 2, "33.3"},
      {3, 4, "-33.3"},       {2000, 1999, "0.1"},  {2000, 2001, "-0.1"},  {4000, 3999, "0.0"},
      {40960, 40960, "0.0"}, {100, 300, "-200.0"}, {1, 0x7FFFFFFF, "-214748364600.0"},
      {0x7FFFFFFF, -0x7FFFFFFF - 1, "200.0"},      {0, 5, ""},            {-5, 5, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zubtool::SavedPercent(c.Original, c.Compressed), c.Want) << c.Original << " " << c.Compressed;
  }
}

TEST(MethodName, KnownAndUnknown) {
  EXPECT_EQ(zubtool::MethodName(0), "NONE");
  EXPECT_EQ(zubtool::MethodName(1), "LZW13");
  EXPECT_EQ(zubtool::MethodName(2), "2");
  EXPECT_EQ(zubtool::MethodName(255), "255");
}

TEST(ExitStatus, TheWorseWins) {
  using zubtool::ExitStatus;
  EXPECT_EQ(zubtool::Worse(ExitStatus::Sound, ExitStatus::Damaged), ExitStatus::Damaged);
  EXPECT_EQ(zubtool::Worse(ExitStatus::Unreadable, ExitStatus::Damaged), ExitStatus::Unreadable);
  EXPECT_EQ(zubtool::Worse(ExitStatus::Sound, ExitStatus::Sound), ExitStatus::Sound);
}

}  // namespace

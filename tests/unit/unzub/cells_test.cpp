/*
 * Turns numbers, names and header fields into the cells of an archive row and compares the text
 * character by character, padding included, since a cell of another width shifts the columns after
 * it. Larger sets of inputs sit in local tables, and a loop adds the input to the failure message.
 * The tests share no state and can run in any order. Integer limits stand beside ordinary values
 * so that an overflow or a cut-off digit shows up.
 */
#include "unzub/cells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/zub_writer.h"

namespace {

using namespace unzub;

TEST(Cells, SpacesAndTwoDigit) {
  EXPECT_EQ(Spaces(0), "");
  EXPECT_EQ(Spaces(3), "   ");
  EXPECT_EQ(Spaces(255), std::string(255, ' '));
  EXPECT_EQ(Spaces(-1), "");
  struct Case {
    unsigned n;
    std::string text;
  };
  // Two digits are a minimum: 5 gains a zero, while 100 keeps all three digits.
  for (const Case& c : {Case{0, "00"}, Case{5, "05"}, Case{12, "12"}, Case{99, "99"}, Case{100, "100"}}) {
    EXPECT_EQ(TwoDigit(c.n), c.text) << c.n;
  }
}

TEST(Cells, NumberText) {
  struct Case {
    std::int64_t value;
    int width;
    std::string text;
  };
  // Padding goes on the left and the sign counts towards the width, so -5 in width 3 gets one
  // blank. INT64_MIN is the hard case: its magnitude does not fit in int64_t, so negating it first
  // would overflow.
  const Case cases[] = {
      {0, 0, "0"},
      {0, 8, "       0"},
      {0, 3, "  0"},
      {12345, 8, "   12345"},
      {-5, 3, " -5"},
      {-51, 3, "-51"},
      {-512, 3, "-512"},          // longer than the width: never cut
      {99999999, 8, "99999999"},
      {100000000, 8, "100000000"},
      {INT32_MAX, 8, "2147483647"},
      {INT32_MIN, 8, "-2147483648"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {INT64_MAX, 25, "      9223372036854775807"},
      {7, 0, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value, c.width), c.text) << c.value << " width " << c.width;
}

TEST(Cells, SizeCell) {
  EXPECT_EQ(SizeCell(40960), "   40960");
  EXPECT_EQ(SizeCell(0), "       0");
  EXPECT_EQ(SizeCell(-1), "      -1");
  // Nine digits overrun the 8-character cell and are shown whole.
  EXPECT_EQ(SizeCell(123456789), "123456789");
}

TEST(Cells, NameCell) {
  struct Case {
    std::string name;
    std::string cell;
  };
  // Names are padded on the right to 12 characters. The zero byte counts as one of them, so "A\0B"
  // gets 9 blanks; the explicit length keeps the literal from ending at "A".
  const Case cases[] = {
      {"", std::string(12, ' ')},
      {"A", "A" + std::string(11, ' ')},
      {"readme.txt", "readme.txt  "},  // no change of case
      {"LONGNAME.EXE", "LONGNAME.EXE"},
      {"THIRTEENCHARS", "THIRTEENCHARS"},  // longer: whole, no padding
      {std::string("A\0B", 3), std::string("A\0B", 3) + std::string(9, ' ')},
  };
  for (const Case& c : cases) EXPECT_EQ(NameCell(c.name), c.cell) << c.name;
}

TEST(Cells, RatioText) {
  struct Case {
    std::int32_t original;
    std::int32_t compressed;
    std::string text;  // v = 99 - compressed * 100 / original
  };
  // For 12345 and 6789 the quotient is 54.99, and 99 less that is 44.01, shown as "44%". Equal
  // sizes are a case of their own, as the formula would give -1, and an original size of 0 cannot
  // be divided by. The large values need more than 32 bits for the product, and 1989999999 of
  // 2000000000 lies so close to a half that single precision would round it to "-1%".
  const Case cases[] = {
      // The documented table.
      {12345, 6789, "44%"},
      {1000, 950, " 4%"},
      {1000, 0, "99%"},
      {200, 1, "99%"},    // 98.5 rounds away from zero
      {200, 199, "-1%"},  // -0.5 rounds away from zero
      {1000, 992, "-0%"},  // negative, rounded to 0: keeps its '-'
      {100, 300, "-201%"},
      {40960, 40960, " 0%"},
      // Equal sizes, and an original size of 0 (no ratio).
      {0, 0, " 0%"},
      {-7, -7, " 0%"},
      {0, 5, " 0%"},
      // Rounding and field width.
      {1000, 10, "98%"},    // 98
      {400, 2, "99%"},      // 98.5
      {1000, 985, " 1%"},   // 0.5
      {1000, 994, "-0%"},   // -0.4
      {1000, 995, "-1%"},   // -0.5
      {3, 1, "66%"},        // 65.67
      {1, 1000, "-99901%"},
      // Negative sizes follow the same formula.
      {-100, 50, "149%"},
      {100, -50, "149%"},
      // Compressed sizes whose product with 100 leaves 32 bits: exact values.
      {INT32_MAX, INT32_MAX - 1, "-1%"},  // -0.99999995
      {INT32_MAX, 21474837, "98%"},       // 97.9999999753
      {2000000000, 30000000, "98%"},      // 97.5
      {-2000000000, 30000000, "101%"},    // 100.5
      {2000000000, 1990000000, "-1%"},    // -0.5
      {2000000000, 1989999999, "-0%"},    // -0.49999995
      {1, INT32_MAX, "-214748364601%"},
      {-1, INT32_MIN, "-214748364701%"},
      {INT32_MIN, INT32_MAX, "199%"},     // 198.99999995
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RatioText(c.original, c.compressed), c.text) << c.original << " / " << c.compressed;
  }
}

TEST(Cells, MethodCell) {
  EXPECT_EQ(MethodCell(0), "NONE  \xB3 ");
  EXPECT_EQ(MethodCell(1), "LZW13 \xB3 ");
  // An unknown method gives no text at all, not even the separator, so its row is 8 characters
  // shorter. The counter is an int because a std::uint8_t could never reach 256 and the loop would
  // not end.
  for (int m = 2; m < 256; ++m) EXPECT_EQ(MethodCell(static_cast<std::uint8_t>(m)), "") << m;
}

TEST(Cells, CrcCell) {
  struct Case {
    std::uint16_t crc;
    std::string text;
  };
  // Four upper-case digits with leading zeros kept, so 0x00FF fills the cell as "00FF".
  for (const Case& c : {Case{0x1A2B, "1A2B"}, Case{0x00FF, "00FF"}, Case{0, "0000"}, Case{0xFFFF, "FFFF"},
                        Case{0xF00D, "F00D"}, Case{0x0C0A, "0C0A"}}) {
    EXPECT_EQ(CrcCell(c.crc), c.text) << c.crc;
  }
}

TEST(Cells, DateText) {
  struct Case {
    std::uint32_t dateTime;
    std::string text;
  };
  // The date is the high word: 7 bits of years since 1980, 4 of month, 5 of day. Only the last two
  // digits of the year are shown, so 2107 ends in "07". Nothing is checked against the calendar,
  // which is why month 13 and day 0 come out as stored.
  const Case cases[] = {
      {zubtest::DosDateTime(1996, 6, 30, 23, 59, 58), "06-30-96"},
      {zubtest::DosDateTime(1995, 12, 1), "12-01-95"},
      {0, "00-00-80"},               // date word 0
      {0x0000FFFFu, "00-00-80"},     // the time word is not shown
      {zubtest::DosDateTime(1980, 13, 31), "13-31-80"},  // shown as stored
      {zubtest::DosDateTime(1999, 12, 31), "12-31-99"},
      {zubtest::DosDateTime(2000, 1, 1), "01-01-00"},
      {zubtest::DosDateTime(2024, 2, 29), "02-29-24"},
      {zubtest::DosDateTime(2107, 12, 31), "12-31-07"},
      {0xFFFF0000u, "15-31-07"},     // every bit set: month 15, day 31, 2107
  };
  for (const Case& c : cases) EXPECT_EQ(DateText(c.dateTime), c.text) << std::hex << c.dateTime;
}

}  // namespace

/*
 * Pins the order in which faults are judged: for a coded entry the damaged flag, then the CRC-16,
 * then the length; for a stored entry completeness, then whether its two sizes agree.
 */
#include "zub/verdict.h"

#include <gtest/gtest.h>

namespace {

using zub::Verdict;

// Fields not set here, the method among them, keep the defaults of EntryHeader.
zub::EntryHeader Header(std::int32_t original, std::int32_t compressed, std::uint16_t crc) {
  zub::EntryHeader h;
  h.OriginalSize = original;
  h.CompressedSize = compressed;
  h.Crc = crc;
  return h;
}

TEST(CodedVerdict, EachOutcomeOfADecode) {
  struct Case {
    const char* What;
    bool Damaged;
    std::int32_t Count;
    std::uint16_t Crc;
    Verdict Want;
  };
  const zub::EntryHeader h = Header(100, 40, 0x1234);
  // Rows with two faults fix the precedence: 3 bytes with CRC 0x0001 give CrcError, though the
  // length is wrong too, while 105 bytes with the right CRC give DamagedData.
  const Case cases[] = {
      {"sound", false, 100, 0x1234, Verdict::Done},
      {"wrong CRC", false, 100, 0x1235, Verdict::CrcError},
      {"damaged stream, CRC right by chance", true, 100, 0x1234, Verdict::DamagedData},
      {"damaged stream and wrong CRC", true, 7, 0x0000, Verdict::DamagedData},
      {"right CRC, wrong length", false, 105, 0x1234, Verdict::DamagedData},
      {"wrong CRC and wrong length", false, 3, 0x0001, Verdict::CrcError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zub::CodedVerdict(h, c.Damaged, c.Count, c.Crc), c.Want) << c.What;
  }
}

TEST(StoredVerdict, CompletenessThenSizes) {
  EXPECT_EQ(zub::StoredVerdict(Header(10, 10, 0), true), Verdict::Done);
  EXPECT_EQ(zub::StoredVerdict(Header(10, 10, 0), false), Verdict::DataIncomplete);
  EXPECT_EQ(zub::StoredVerdict(Header(10, 4, 0), true), Verdict::DamagedData);
  // Sizes 10 and 4 alone give DamagedData, but incomplete data outranks them.
  EXPECT_EQ(zub::StoredVerdict(Header(10, 4, 0), false), Verdict::DataIncomplete);
  // No CRC-16 is kept for a stored entry's data: a different one changes nothing.
  EXPECT_EQ(zub::StoredVerdict(Header(0, 0, 0xFFFF), true), Verdict::Done);
}

// UnknownMethod is checked only here; no case above expects it.
TEST(VerdictWord, TheStatusWords) {
  EXPECT_EQ(zub::VerdictWord(Verdict::Done), "done");
  EXPECT_EQ(zub::VerdictWord(Verdict::CrcError), "CRC error");
  EXPECT_EQ(zub::VerdictWord(Verdict::DamagedData), "damaged data");
  EXPECT_EQ(zub::VerdictWord(Verdict::DataIncomplete), "data incomplete");
  EXPECT_EQ(zub::VerdictWord(Verdict::UnknownMethod), "unknown method");
}

}  // namespace

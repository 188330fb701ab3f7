/*
 * Checks how an entry is judged once its data has been decoded or copied. The first three tests
 * call the verdict rules directly on small hand-made headers, with rows where two things are wrong
 * at once so that the order of the checks shows. A stored entry is then copied from memory from
 * end to end, intact and changed, to see the two stored rules give different verdicts on the same
 * bytes. The last test fixes the word for each verdict.
 */
#include "zub/verdict.h"

#include <array>
#include <vector>

#include "zub/crc16.h"
#include "zub/entry.h"

#include <gtest/gtest.h>

namespace {

using zub::Verdict;

// Method is not set here, so a test that goes on to decode has to set it itself.
zub::EntryHeader Header(std::int32_t original, std::int32_t compressed, std::uint16_t crc) {
  zub::EntryHeader h;
  h.OriginalSize = original;
  h.CompressedSize = compressed;
  h.Crc = crc;
  return h;
}

// The damage flag outranks the CRC-16, and the CRC-16 outranks the length: 3 bytes with a wrong
// CRC-16 are a CRC error, while 105 bytes with the right one are damaged data.
TEST(CodedVerdict, EachOutcomeOfADecode) {
  struct Case {
    const char* What;
    bool Damaged;
    std::int32_t Count;
    std::uint16_t Crc;
    Verdict Want;
  };
  const zub::EntryHeader h = Header(100, 40, 0x1234);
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
  EXPECT_EQ(zub::StoredVerdict(Header(10, 4, 0), false), Verdict::DataIncomplete);
  // No CRC-16 is kept for a stored entry's data: a different one changes nothing.
  EXPECT_EQ(zub::StoredVerdict(Header(0, 0, 0xFFFF), true), Verdict::Done);
}

// The CRC-16 counts only where the faithful rule says done; an incomplete copy keeps its own
// verdict.
TEST(CheckedStoredVerdict, TheFaithfulRuleThenTheCrc) {
  struct Case {
    const char* What;
    std::int32_t Original, Compressed;
    bool Complete;
    std::uint16_t Crc;
    Verdict Want;
  };
  const Case cases[] = {
      {"sound", 10, 10, true, 0x1234, Verdict::Done},
      {"other CRC", 10, 10, true, 0x1235, Verdict::CrcError},
      {"incomplete, other CRC", 10, 10, false, 0x0000, Verdict::DataIncomplete},
      {"sizes disagree, other CRC", 10, 4, true, 0x0000, Verdict::DamagedData},
      {"empty entry, header CRC not that of no bytes", 0, 0, true, 0x0000, Verdict::CrcError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zub::CheckedStoredVerdict(Header(c.Original, c.Compressed, 0x1234), c.Complete, c.Crc), c.Want)
        << c.What;
  }
}

// A stored entry copied from memory under each rule: the faithful one never
// looks at the CRC-16, the checked one finds a changed byte.
TEST(DecodeEntry, StoredEntryUnderEachRule) {
  std::vector<std::uint8_t> data(100000);
  // The shifted term adds one every 512 bytes, so no two whole 512-byte blocks are alike and a
  // block copied from the wrong place would show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  const std::uint16_t crc = zub::UpdateCrc(0, data.data(), data.size());
  zub::EntryHeader h = Header(static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(data.size()), crc);
  h.Method = zub::kMethodStored;
  std::vector<std::uint8_t> changed = data;
  // One flipped bit leaves the size as it was, so only the CRC-16 can tell.
  changed[77777] ^= 0x10;
  struct Case {
    const char* What;
    const std::vector<std::uint8_t>* Bytes;
    zub::StoredCheck Check;
    Verdict Want;
  };
  const Case cases[] = {
      {"intact, faithful", &data, zub::StoredCheck::Faithful, Verdict::Done},
      {"intact, checked", &data, zub::StoredCheck::Crc, Verdict::Done},
      {"changed, faithful", &changed, zub::StoredCheck::Faithful, Verdict::Done},
      {"changed, checked", &changed, zub::StoredCheck::Crc, Verdict::CrcError},
  };
  for (const Case& c : cases) {
    zub::MemorySource source(*c.Bytes);
    zub::MemorySink out;
    zub::Lzw13Decoder decoder;
    zub::NoProgress quiet;
    // The data offset is 0 because the source holds the data with no header before it.
    const zub::EntryResult r = zub::DecodeEntry(source, 0, h, out, decoder, quiet, c.Check);
    EXPECT_TRUE(r.Failure.Ok()) << c.What;
    EXPECT_EQ(r.Judged, c.Want) << c.What;
    // A CRC error takes nothing back: the changed bytes still come out in full.
    EXPECT_EQ(out.Bytes(), *c.Bytes) << c.What;
    if (c.Check == zub::StoredCheck::Crc) {
      EXPECT_EQ(r.Crc, zub::UpdateCrc(0, c.Bytes->data(), c.Bytes->size())) << c.What;
    }
  }
}

TEST(VerdictWord, TheStatusWords) {
  EXPECT_EQ(zub::VerdictWord(Verdict::Done), "done");
  EXPECT_EQ(zub::VerdictWord(Verdict::CrcError), "CRC error");
  EXPECT_EQ(zub::VerdictWord(Verdict::DamagedData), "damaged data");
  EXPECT_EQ(zub::VerdictWord(Verdict::DataIncomplete), "data incomplete");
  EXPECT_EQ(zub::VerdictWord(Verdict::UnknownMethod), "unknown method");
}

}  // namespace

#include "zub/entry_header.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/zub_writer.h"

namespace {

using zub::EntryHeader;
using zub::kHeaderSize;
using zub::ParseHeader;

std::array<std::uint8_t, kHeaderSize> Record(const zubtest::Bytes& bytes) {
  std::array<std::uint8_t, kHeaderSize> record{};
  std::copy_n(bytes.begin(), kHeaderSize, record.begin());
  return record;
}

TEST(ParseHeader, ReadsEveryFieldAtItsOffsetLittleEndian) {
  // Each field holds distinct bytes, so a field read at a wrong offset or in
  // the wrong byte order shows.
  const std::array<std::uint8_t, kHeaderSize> bytes = {
      'Z', 'U', 'B',                         // lead bytes, not read
      0x01,                                  // Method
      0x11, 0x22, 0x33, 0x04,                // OriginalSize 0x04332211
      0x55, 0x66, 0x77, 0x08,                // CompressedSize 0x08776655
      0x9A,                                  // Key
      0xBC, 0x0D,                            // Attributes 0x0DBC
      0x12, 0x34, 0x56, 0x78,                // DateTime 0x78563412
      0xEF, 0xCD,                            // Crc 0xCDEF
      10,                                    // name length
      'R', 'E', 'A', 'D', 'M', 'E', '.', 'T', 'X', 'T', 'X', 'Y'};
  const EntryHeader h = ParseHeader(bytes);
  EXPECT_EQ(h.Method, 0x01);
  EXPECT_EQ(h.OriginalSize, 0x04332211);
  EXPECT_EQ(h.CompressedSize, 0x08776655);
  EXPECT_EQ(h.Key, 0x9A);
  EXPECT_EQ(h.Attributes, 0x0DBC);
  EXPECT_EQ(h.DateTime, 0x78563412u);
  EXPECT_EQ(h.Crc, 0xCDEF);
  EXPECT_EQ(h.NameLength, 10);
  EXPECT_EQ(h.Name, "README.TXT");  // bytes past the length are not part of it
}

TEST(ParseHeader, SizesAreSignedAndOtherFieldsUnsigned) {
  zubtest::Entry e;
  e.Name = "A";
  e.Method = 0xFF;
  e.OriginalSize = -1;
  e.CompressedSize = INT32_MIN;
  e.Key = 0xFF;
  e.Attributes = 0xFFFF;
  e.DateTime = 0xFFFFFFFFu;
  e.Crc = 0xFFFF;
  const EntryHeader h = ParseHeader(Record(zubtest::HeaderBytes(e)));
  EXPECT_EQ(h.Method, 0xFF);
  EXPECT_EQ(h.OriginalSize, -1);
  EXPECT_EQ(h.CompressedSize, INT32_MIN);
  EXPECT_EQ(h.Key, 0xFF);
  EXPECT_EQ(h.Attributes, 0xFFFF);
  EXPECT_EQ(h.DateTime, 0xFFFFFFFFu);
  EXPECT_EQ(h.Crc, 0xFFFF);
}

TEST(ParseHeader, NameIsCutToTheFieldAndKeepsEveryByte) {
  struct Case {
    std::string stored;  // the 12 bytes of the field (padded with 0)
    int lengthByte;
    std::string name;    // what ParseHeader gives
  };
  const Case cases[] = {
      {"", 0, ""},
      {"LONGNAME.EXE", 12, "LONGNAME.EXE"},
      {"LONGNAME.EXE", 13, "LONGNAME.EXE"},  // damaged: never past byte 33
      {"LONGNAME.EXE", 255, "LONGNAME.EXE"},
      {std::string("A\0B\xFF", 4), 4, std::string("A\0B\xFF", 4)},
      {"readme.txt", 6, "readme"},
  };
  for (const Case& c : cases) {
    zubtest::Entry e;
    e.Name = c.stored;
    e.NameLength = c.lengthByte;
    const EntryHeader h = ParseHeader(Record(zubtest::HeaderBytes(e)));
    EXPECT_EQ(h.NameLength, c.lengthByte) << c.stored;
    EXPECT_EQ(h.Name, c.name) << c.stored << " length " << c.lengthByte;
  }
}

}  // namespace

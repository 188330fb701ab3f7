#include "unzub/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console.h"
#include "support/temp_archive.h"
#include "support/zub_writer.h"

namespace {

using zubtest::Bytes;
using zubtest::Entry;
using zubtest::TempArchive;

// The screen renders like a pipe: each row as UTF-8, followed by "\n".
const std::string kHeading = "Filename     │ Org      │ Cmp      │  %  │ Type  │ CRC  │ Date      \n";
const std::string kRule = "─────────────┼──────────┼──────────┼─────┼───────┼──────┼───────────\n";
const std::string kTotalsRule = "               ────────   ────────   ─── \n";

struct Listed {
  std::string Output;
  bool Ok;
};

Listed List(const Bytes& archive, const std::string& mask) {
  TempArchive file(archive);
  host::console::UseMemoryScreen(80, 25);
  const bool ok = unzub::ListArchive(file.Path(), mask);
  return {host::console::TakeOutput(), ok};
}

Entry Header(const std::string& name, std::int32_t original, std::int32_t compressed, std::uint8_t method = 0,
             std::uint16_t crc = 0, std::uint32_t dateTime = 0) {
  Entry e;
  e.Name = name;
  e.Method = method;
  e.OriginalSize = original;
  e.CompressedSize = compressed;
  e.Crc = crc;
  e.DateTime = dateTime;
  e.Data = Bytes(static_cast<std::size_t>(compressed), 0xAA);
  return e;
}

Bytes ExampleArchive() {
  return zubtest::BuildArchive({
      Header("README.TXT", 12345, 6789, 1, 0x1A2B, zubtest::DosDateTime(1996, 6, 30, 14, 5, 10)),
      Header("SETUP.EXE", 40960, 40960, 0, 0x00FF, zubtest::DosDateTime(1995, 12, 1)),
  });
}

TEST(ListArchive, DocumentedExampleByteForByte) {
  const std::string expected = kHeading + kRule +
                               "README.TXT   │    12345 │     6789 │ 44% │ LZW13 │ 1A2B │ 06-30-96\n"
                               "SETUP.EXE    │    40960 │    40960 │  0% │ NONE  │ 00FF │ 12-01-95\n" +
                               kTotalsRule + "                  53305      47749   10%\n";
  for (const char* mask : {"*.*", ""}) {  // an empty mask is "*.*"
    const Listed l = List(ExampleArchive(), mask);
    EXPECT_EQ(l.Output, expected) << "mask '" << mask << "'";
    EXPECT_TRUE(l.Ok);
  }
}

TEST(ListArchive, NoEntriesGiveZeroTotals) {
  const std::string expected = kHeading + kRule + kTotalsRule + "                      0          0    0%\n";
  for (std::size_t size : {3u, 20u, 33u}) {
    const Listed l = List(Bytes(size, 0x41), "*.*");
    EXPECT_EQ(l.Output, expected) << size << " bytes";
    EXPECT_TRUE(l.Ok);
  }
  // A mask that selects nothing: no rows, and the totals count nothing.
  EXPECT_EQ(List(ExampleArchive(), "*.DOC").Output, expected);
}

TEST(ListArchiveDeathTest, ArchiveShorterThanThreeBytesIsReadFailure100) {
  for (std::size_t size : {0u, 1u, 2u}) {
    TempArchive file(Bytes(size, 0x41));
    EXPECT_EXIT(
        {
          host::console::UseMemoryScreen(80, 25);
          (void)unzub::ListArchive(file.Path(), "*.*");
        },
        testing::ExitedWithCode(100), "")
        << size << " bytes";
  }
}

TEST(ListArchive, StoredOnlyTotalsShowZeroPercent) {
  // 99 - 100 = -1 is shown as 0.
  const Listed l = List(zubtest::BuildArchive({Header("A.TXT", 100, 100), Header("B", 0, 0)}), "*.*");
  const std::string expected = kHeading + kRule +
                               "A.TXT        │      100 │      100 │  0% │ NONE  │ 0000 │ 00-00-80\n"
                               "B            │        0 │        0 │  0% │ NONE  │ 0000 │ 00-00-80\n" +
                               kTotalsRule + "                    100        100    0%\n";
  EXPECT_EQ(l.Output, expected);
}

TEST(ListArchive, CompressedSumOfOneAndAHalfTimesGivesMinus51) {
  const Listed l = List(zubtest::BuildArchive({Header("GROWN.BIN", 200, 300, 1)}), "*.*");
  const std::string expected = kHeading + kRule +
                               "GROWN.BIN    │      200 │      300 │ -51% │ LZW13 │ 0000 │ 00-00-80\n" +
                               kTotalsRule + "                    200        300  -51%\n";
  EXPECT_EQ(l.Output, expected);
}

TEST(ListArchive, UnknownMethodLeavesOutTheMethodCellButCounts) {
  const Listed l = List(zubtest::BuildArchive({Header("ODD.DAT", 1000, 500, 2, 0xBEEF)}), "*.*");
  const std::string expected = kHeading + kRule + "ODD.DAT      │     1000 │      500 │ 49% │ BEEF │ 00-00-80\n" +
                               kTotalsRule + "                   1000        500   49%\n";
  EXPECT_EQ(l.Output, expected);
}

TEST(ListArchive, MaskSelectsRowsAndTotalsWhateverItsCase) {
  const Bytes archive = zubtest::BuildArchive({
      Header("README.TXT", 1000, 500, 1),
      Header("SETUP.EXE", 2000, 2000),
      Header("notes.txt", 10, 10),
  });
  const std::string expected = kHeading + kRule +
                               "README.TXT   │     1000 │      500 │ 49% │ LZW13 │ 0000 │ 00-00-80\n"
                               "notes.txt    │       10 │       10 │  0% │ NONE  │ 0000 │ 00-00-80\n" +
                               kTotalsRule + "                   1010        510   49%\n";
  EXPECT_EQ(List(archive, "*.TXT").Output, expected);
  EXPECT_EQ(List(archive, "*.txt").Output, expected);
  EXPECT_EQ(List(archive, "../*.Txt").Output, expected);
}

TEST(ListArchive, WideCellsShiftTheRestOfTheRow) {
  // Sizes of 9 or more characters, a negative size, a 12-character name.
  Entry big = Header("LONGNAME.EXE", 123456789, 0);
  Entry negative = Header("NEG", -5, 0);
  const Listed l = List(zubtest::BuildArchive({big, negative}), "*.*");
  const std::string expected = kHeading + kRule +
                               "LONGNAME.EXE │ 123456789 │        0 │ 99% │ NONE  │ 0000 │ 00-00-80\n"
                               "NEG          │       -5 │        0 │ 99% │ NONE  │ 0000 │ 00-00-80\n" +
                               kTotalsRule + "               123456784          0   99%\n";
  EXPECT_EQ(l.Output, expected);
}

TEST(ListArchive, TotalsBeyondThirtyTwoBitsAreExact) {
  // Headers only: the listing never reads the data, and sizes that reach
  // past the end of the file end the walk after the last one.
  Entry a = Header("A", 2000000000, 0);
  Entry b = Header("B", 2000000000, 0);
  Entry c = Header("C", 100000000, 0);
  c.CompressedSize = 50000000;  // data missing: the walk ends after C
  c.Data.clear();
  const Listed l = List(zubtest::BuildArchive({a, b, c}), "*.*");
  const std::string expected = kHeading + kRule +
                               "A            │ 2000000000 │        0 │ 99% │ NONE  │ 0000 │ 00-00-80\n"
                               "B            │ 2000000000 │        0 │ 99% │ NONE  │ 0000 │ 00-00-80\n"
                               "C            │ 100000000 │ 50000000 │ 49% │ NONE  │ 0000 │ 00-00-80\n" +
                               kTotalsRule + "               4100000000   50000000   98%\n";
  EXPECT_EQ(l.Output, expected);
  EXPECT_TRUE(l.Ok);
}

TEST(ListArchive, DamagedHeaderShowsRowsTotalsAndTheMessage) {
  Entry bad = Header("BAD", 10, 0);
  bad.NameLength = 200;
  const Listed l = List(zubtest::BuildArchive({Header("GOOD.TXT", 100, 100), bad, Header("LATER", 1, 1)}), "*.*");
  const std::string expected = kHeading + kRule +
                               "GOOD.TXT     │      100 │      100 │  0% │ NONE  │ 0000 │ 00-00-80\n" +
                               kTotalsRule + "                    100        100    0%\n" +
                               "Damaged archive at offset 134: name length 200 (at most 12).\n";
  EXPECT_EQ(l.Output, expected);
  EXPECT_FALSE(l.Ok);
}

TEST(ListArchive, NamesAreShownAsStored) {
  // Bytes of code page 437 come out as their characters.
  const Listed l = List(zubtest::BuildArchive({Header("CAF\x90.TXT", 5, 5)}), "*.*");
  EXPECT_NE(l.Output.find("\nCAFÉ.TXT     │        5 │"), std::string::npos) << l.Output;
}

}  // namespace

// Writes every fixture archive of the golden-file tests, and the bundled
// sample archive. The fixtures are made here and nowhere else; the script
// tests/e2e/regen runs this tool and then writes the golden files anew.
//
//   mkfixtures FIXTURE-FOLDER SAMPLE-FILE
#include <cstdio>
#include <string>
#include <vector>

#include "support/lzw_encoder.h"
#include "support/zub_writer.h"

using zubtest::Bytes;
using zubtest::Entry;

namespace {

std::string gFolder;

void Put(const std::string& name, const Bytes& bytes) { zubtest::WriteFile(gFolder + "/" + name, bytes); }
void Put(const std::string& name, const std::vector<Entry>& entries) { Put(name, zubtest::BuildArchive(entries)); }

Bytes Filler(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// An entry whose header says what a test wants, with `dataSize` filler bytes.
Entry Listed(const std::string& name, std::uint8_t method, std::int32_t original, std::int32_t compressed,
             std::uint16_t crc, std::uint32_t dateTime, std::size_t dataSize) {
  Entry e;
  e.Name = name;
  e.Method = method;
  e.OriginalSize = original;
  e.CompressedSize = compressed;
  e.Crc = crc;
  e.DateTime = dateTime;
  e.Data = Filler(dataSize, static_cast<std::uint8_t>(name.size()));
  return e;
}

Entry Stored(const std::string& name, const std::string& text, std::uint32_t dateTime) {
  return zubtest::StoredEntry(name, zubtest::ToBytes(text), dateTime);
}

void ListingFixtures() {
  const auto d96 = zubtest::DosDateTime(1996, 6, 30, 12, 0, 0);
  const auto d95 = zubtest::DosDateTime(1995, 12, 1, 8, 30, 0);
  Put("example.zub", {Listed("README.TXT", 1, 12345, 6789, 0x1A2B, d96, 6789),
                      Listed("SETUP.EXE", 0, 40960, 40960, 0x00FF, d95, 40960)});

  for (int size : {0, 1, 2, 3, 33}) Put("bytes" + std::to_string(size) + ".zub", Filler(static_cast<std::size_t>(size), 7));

  Put("stored.zub", {Stored("A.TXT", "alpha\r\n", d95), Stored("B.TXT", "bravo bravo\r\n", d96),
                     Stored("EMPTY.DAT", "", d96)});

  Put("over150.zub", {Listed("GROWN.BIN", 1, 1000, 1500, 0x1234, d96, 1500)});

  Put("method2.zub", {Listed("ODD.BIN", 2, 500, 400, 0xBEEF, d96, 400), Stored("NEXT.TXT", "next\r\n", d95)});

  std::vector<Entry> masks;
  for (const char* name : {"README.TXT", "readme.TXT", "NOTES.TXT", "NOTES.TXS", "FILE.NFO", "FILE.NZO", "AXYZ.TXT",
                           "A.TXT", "AB.TXT", "ABC.TXT", "MAKEFILE", "A.B.C", "LONGNAME.TXT", "A.TEX", "LONGNAME.EXE"})
    masks.push_back(Stored(name, std::string(name) + "\r\n", d95));
  Put("masks.zub", masks);

  Put("names.zub", {Stored("A\x1B[2J.TXT", "escape\r\n", d95), Stored("CAF\x90.TXT", "cafe\r\n", d95),
                    Stored("BELL\x07.TXT", "bell\r\n", d95), Stored("", "no name\r\n", d95),
                    Stored("TWELVECHARS.", "twelve\r\n", d95)});

  Entry longName = Stored("LONGER.TXT", "x", d95);
  longName.NameLength = 200;
  Put("damaged_namelen.zub", {Stored("FIRST.TXT", "first\r\n", d95), longName, Stored("LAST.TXT", "last\r\n", d95)});

  Entry negative = Listed("BACK.BIN", 0, 10, -40, 0, d95, 0);
  Put("damaged_negative.zub", {Stored("FIRST.TXT", "first\r\n", d95), negative});

  Entry huge = Listed("HUGE.BIN", 1, 0x7FFFFFF0, 0x7FFFFFF0, 0x1111, d96, 16);
  Put("damaged_huge.zub", {Stored("FIRST.TXT", "first\r\n", d95), huge});

  Entry pastEnd = Listed("PASTEND.BIN", 0, 5000, 5000, 0x2222, d96, 100);
  Put("past_end.zub", {Stored("FIRST.TXT", "first\r\n", d95), pastEnd});

  Bytes trailing = zubtest::BuildArchive({Stored("ONLY.TXT", "only\r\n", d95)});
  Bytes tail = Filler(33, 3);
  trailing.insert(trailing.end(), tail.begin(), tail.end());
  Put("trailing.zub", trailing);

  Put("duplicate.zub", {Stored("SAME.TXT", "first\r\n", d95), Stored("SAME.TXT", "second\r\n", d96)});

  Put("dates.zub", {Listed("ZERO.DAT", 0, 1, 1, 0, 0, 1),
                    Listed("Y2000.DAT", 0, 1, 1, 0, zubtest::DosDateTime(2000, 1, 1), 1),
                    Listed("Y2026.DAT", 0, 1, 1, 0, zubtest::DosDateTime(2026, 12, 20, 20, 15, 0), 1),
                    Listed("Y2107.DAT", 0, 1, 1, 0, zubtest::DosDateTime(2107, 12, 31, 23, 59, 58), 1),
                    Listed("MONTH13.DAT", 0, 1, 1, 0, zubtest::DosDateTime(1999, 13, 31), 1)});

  // A size of 9 digits moves the cells after it; the last entry's data may
  // stand past the end of the archive, which only ends the walk.
  Put("sizes.zub", {Listed("NEG.BIN", 1, -5, 0, 0x0001, d96, 0),
                    Listed("ZERO.BIN", 1, 0, 7, 0x0002, d96, 7),
                    Listed("BIG.BIN", 1, 123456789, 23456789, 0xFFFF, d96, 0)});
  Put("sizes_max.zub", {Listed("MAX.BIN", 1, 2147483647, 2147483000, 0x0003, d96, 0)});
}


// An LZW13 entry of `text`, scrambled with `key`.
Entry Coded(const std::string& name, const std::string& text, std::uint8_t key, std::uint32_t dateTime) {
  Entry e;
  e.Name = name;
  e.Method = 1;
  e.Key = key;
  e.DateTime = dateTime;
  const Bytes data = zubtest::ToBytes(text);
  e.Data = zubtest::EncodeLzw13(data, key);
  e.OriginalSize = static_cast<std::int32_t>(data.size());
  e.CompressedSize = static_cast<std::int32_t>(e.Data.size());
  e.Crc = zubtest::Crc16(data);
  return e;
}

void ExtractionFixtures() {
  const auto d96 = zubtest::DosDateTime(1996, 6, 30, 12, 0, 0);
  const auto d95 = zubtest::DosDateTime(1995, 12, 1, 8, 30, 0);
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 37) + " of the coded text\r\n";

  Entry readOnly = Stored("RO.TXT", "read only\r\n", d95);
  readOnly.Attributes = 0x21;
  Entry hidden = Coded("HIDDEN.SYS", "hidden and system\r\n", 0x11, d95);
  hidden.Attributes = 0x06;
  Put("extract.zub", {Coded("TEXT.TXT", text, 0x5A, d96), readOnly, hidden, Coded("EMPTY.LZW", "", 0x99, d96),
                      Stored("EMPTY.DAT", "", d95)});

  Entry badCrc = Coded("BADCRC.TXT", text, 0x5A, d96);
  badCrc.Crc ^= 0x4242;
  Entry broken = Listed("BROKEN.BIN", 1, 100, 8, 0x0000, d96, 0);
  broken.Data = Bytes(8, 0xFF);  // the first code is no clear code
  Entry longer = Coded("LONGER.TXT", text, 0x5A, d96);
  longer.OriginalSize += 1;  // the stream decodes one byte short of the header's size
  Put("extract_damaged.zub", {badCrc, broken, longer, Stored("AFTER.TXT", "after\r\n", d95)});

  // A code above the next table code: clear, A, 259 (for "AA"), B, end
  // give "AAAB". The CRC-16 and the size alone judge such an entry.
  const std::string ahead = "AAAB";
  Entry aheadSound = Coded("AHEAD.TXT", ahead, 0x33, d96);
  aheadSound.Data = zubtest::PackCodes({{256, 9}, {'A', 9}, {259, 9}, {'B', 9}, {257, 9}}, 0x33);
  aheadSound.CompressedSize = static_cast<std::int32_t>(aheadSound.Data.size());
  Entry aheadCrc = aheadSound;
  aheadCrc.Name = "AHEADCRC.TXT";
  aheadCrc.Crc ^= 0x8000;
  Entry aheadSize = aheadSound;
  aheadSize.Name = "AHEADLEN.TXT";
  aheadSize.OriginalSize += 1;
  Put("code_ahead.zub", {aheadSound, aheadCrc, aheadSize, Stored("NEXT.TXT", "next\r\n", d95)});

  // A sound entry whose header claims data up to past offset 2147483647:
  // it is extracted, and the walk ends after it.
  Entry farEnd = Coded("FAREND.TXT", text, 0x5A, d96);
  farEnd.CompressedSize = 0x7FFFFFF0;
  Put("past_offset.zub", {Stored("FIRST.TXT", "first\r\n", d95), farEnd, Stored("NEVER.TXT", "never\r\n", d95)});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkfixtures FIXTURE-FOLDER SAMPLE-FILE\n");
    return 2;
  }
  gFolder = argv[1];
  ListingFixtures();
  ExtractionFixtures();
  const auto when = zubtest::DosDateTime(1996, 6, 30, 12, 0, 0);
  std::string story;
  for (int i = 1; i <= 40; ++i)
    story += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\r\n";
  zubtest::WriteFile(argv[2], zubtest::BuildArchive({
      Stored("README.TXT", "This is the unzub sample archive.\r\n", when),
      Coded("STORY.TXT", story, 0x5A, when),
      Coded("NOTES.NFO", "Listed with: unzub -l samples/sample.zub\r\n"
                         "Extracted with: unzub -d samples/sample.zub '*.*' out/\r\n", 0x21, when),
  }));
  return 0;
}

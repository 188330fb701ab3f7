// Whether bytes look like an archive, and where a walk can go on after a
// damaged header, over archives in memory.
#include "zub/recognize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/zub_writer.h"

namespace {

using zubtest::Bytes;
using zubtest::Entry;

Entry Stored(const std::string& name, const std::string& text) {
  return zubtest::StoredEntry(name, zubtest::ToBytes(text));
}

const Bytes kSound = zubtest::BuildArchive({Stored("A.TXT", "alpha"), Stored("B.TXT", "beta beta"),
                                            Stored("C.TXT", "")});

TEST(Recognize, EachKindOfFile) {
  struct Case {
    const char* What;
    Bytes Data;
    zub::Recognition Want;
    std::int64_t Entries;
  };
  Bytes trailing = kSound;
  trailing.push_back('x');
  Bytes damaged = kSound;
  damaged[39 + 21] = 99;  // the second header's name length
  Bytes text = zubtest::ToBytes(std::string(200, 'T'));
  Entry method = Stored("M.TXT", "m");
  method.Method = 2;
  Entry dirPart = Stored("..\\X.TXT", "x");
  const Case cases[] = {
      {"sound", kSound, zub::Recognition::Archive, 3},
      {"one trailing byte", trailing, zub::Recognition::PossiblyDamaged, 3},
      {"a damaged second header", damaged, zub::Recognition::PossiblyDamaged, 1},
      {"text", text, zub::Recognition::NotArchive, 0},
      {"empty", {}, zub::Recognition::NotArchive, 0},
      {"33 bytes", Bytes(33, 0), zub::Recognition::NotArchive, 0},
      {"unknown method first", zubtest::BuildArchive({method}), zub::Recognition::NotArchive, 0},
      {"a directory part first", zubtest::BuildArchive({dirPart}), zub::Recognition::NotArchive, 0},
  };
  for (const Case& c : cases) {
    zub::MemorySource source(c.Data);
    const zub::RecognitionResult r = zub::Recognize(source);
    EXPECT_TRUE(r.Failure.Ok()) << c.What;
    EXPECT_EQ(r.Verdict, c.Want) << c.What;
    EXPECT_EQ(r.Entries, c.Entries) << c.What;
  }
}

TEST(FindPlausibleHeader, TheNextHeaderThatChains) {
  // A's header at 0 (39 bytes with its data), B's at 39, C's at 82.
  struct Case {
    const char* What;
    std::int64_t From;
    std::int64_t Want;
  };
  const Case cases[] = {
      {"from a header", 0, 0},
      {"inside A: B's header", 1, 39},
      {"inside B: C's, which ends the file exactly", 40, 82},
      {"past C's header: none", 83, -1},
      {"past the end", 1000, -1},
  };
  for (const Case& c : cases) {
    zub::MemorySource source(kSound);
    zub::Status status;
    EXPECT_EQ(zub::FindPlausibleHeader(source, c.From, status), c.Want) << c.What;
    EXPECT_TRUE(status.Ok()) << c.What;
  }
  // A header-like run of bytes whose entry is followed by neither a header
  // nor the end is passed over.
  Bytes fake = zubtest::HeaderBytes(Stored("FAKE.TXT", "0123456789"));
  Bytes data = fake;
  data.resize(fake.size() + 10 + 5, 'z');  // its data, then 5 bytes of nothing
  const Bytes tail = zubtest::BuildArchive({Stored("REAL.TXT", "real")});
  data.insert(data.end(), tail.begin(), tail.end());
  zub::MemorySource source(data);
  zub::Status status;
  EXPECT_EQ(zub::FindPlausibleHeader(source, 0, status), static_cast<std::int64_t>(fake.size() + 15));
}

}  // namespace

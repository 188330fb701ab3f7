#include "zub/walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/file_io.h"
#include "host/files.h"
#include "support/temp_archive.h"
#include "zub/io.h"
#include "support/zub_writer.h"
#include "unzub/ending_io.h"

namespace {

using zubtest::Bytes;
using zubtest::Entry;
using zubtest::TempArchive;

struct Visit {
  std::int32_t Offset;
  std::int32_t DataOffset;
  std::string Name;
  bool operator==(const Visit&) const = default;
};

void PrintTo(const Visit& v, std::ostream* os) { *os << "{" << v.Offset << ", " << v.DataOffset << ", " << v.Name << "}"; }

struct WalkResult {
  std::vector<Visit> Visits;
  bool Damaged = false;
  std::string Message;
};

WalkResult WalkSource(zub::Source& source) {
  WalkResult result;
  zub::Archive walk;
  EXPECT_EQ(walk.Open(source), zub::Archive::OpenResult::Opened);
  zub::EntryHeader h;
  // A walk that could loop would never end: bound it well above any count
  // a test archive holds.
  for (int guard = 0; guard < 1000 && walk.ReadEntry(h); ++guard) {
    result.Visits.push_back({walk.Offset, walk.DataOffset(), h.Name});
    walk.NextEntry(h);
  }
  EXPECT_TRUE(walk.Failure.Ok());
  result.Damaged = walk.Damaged;
  result.Message = walk.DamageMessage;
  // Once ended, the walk stays ended.
  EXPECT_FALSE(walk.ReadEntry(h));
  return result;
}

// Archives of a size that only a sparse file holds.
WalkResult WalkFile(const std::string& path) {
  host::files::File file = unzub::OpenRead(path);
  host::FileSource source(file);
  WalkResult result = WalkSource(source);
  unzub::Close(file);
  return result;
}

WalkResult WalkBytes(const Bytes& bytes) {
  zub::MemorySource source(bytes);
  return WalkSource(source);
}

Entry Stored(const std::string& name, std::size_t size) { return zubtest::StoredEntry(name, Bytes(size, 0x5A)); }

// (unzub ends with failure 100 for such an archive: list_bytes0 to 2.)
TEST(Walk, ArchiveShorterThanThreeBytesIsTooShort) {
  for (std::size_t size : {0u, 1u, 2u}) {
    const Bytes bytes(size, 'Z');
    zub::MemorySource source(bytes);
    zub::Archive walk;
    EXPECT_EQ(walk.Open(source), zub::Archive::OpenResult::TooShort) << size << " bytes";
    EXPECT_TRUE(walk.Failure.Ok());
  }
}

TEST(Walk, ThreeToThirtyThreeBytesHoldNoEntry) {
  for (std::size_t size = 3; size < 34; ++size) {
    const WalkResult r = WalkBytes(Bytes(size, 0xFF));
    EXPECT_TRUE(r.Visits.empty()) << size;
    EXPECT_FALSE(r.Damaged) << size;
  }
}

TEST(Walk, VisitsEntriesInFileOrderWithTheirDataOffsets) {
  // Same name twice: both are visited, in order. An empty entry is stepped
  // over like any other.
  const Bytes bytes = zubtest::BuildArchive({Stored("A.TXT", 10), Stored("EMPTY", 0), Stored("A.TXT", 3)});
  const WalkResult r = WalkBytes(bytes);
  const std::vector<Visit> expected = {{0, 34, "A.TXT"}, {44, 78, "EMPTY"}, {78, 112, "A.TXT"}};
  EXPECT_EQ(r.Visits, expected);
  EXPECT_FALSE(r.Damaged);
}

TEST(Walk, TrailingBytesShorterThanAHeaderAreIgnored) {
  for (std::size_t extra : {1u, 3u, 33u}) {
    Bytes bytes = zubtest::BuildArchive({Stored("ONE", 5)});
    bytes.insert(bytes.end(), extra, 0xFF);
    const WalkResult r = WalkBytes(bytes);
    ASSERT_EQ(r.Visits.size(), 1u) << extra;
    EXPECT_FALSE(r.Damaged) << extra;
  }
}

TEST(Walk, DataReachingPastTheEndEndsTheWalkSilently) {
  Entry big = Stored("BIG", 4);
  big.CompressedSize = 1000;  // only 4 bytes follow
  const WalkResult r = WalkBytes(zubtest::BuildArchive({Stored("FIRST", 2), big}));
  EXPECT_EQ(r.Visits, (std::vector<Visit>{{0, 34, "FIRST"}, {36, 70, "BIG"}}));
  EXPECT_FALSE(r.Damaged);
}

TEST(Walk, LargestStepThatStaysInRangeIsNoDamage) {
  // The next header would start at 2^31 - 1: a legal offset, past the end.
  Entry e = Stored("HUGE", 0);
  e.CompressedSize = INT32_MAX - 34;
  const WalkResult r = WalkBytes(zubtest::BuildArchive({e}));
  EXPECT_EQ(r.Visits.size(), 1u);
  EXPECT_FALSE(r.Damaged);
}

TEST(Walk, DamagedHeaderEndsTheWalkWithAMessage) {
  struct Case {
    const char* what;
    int nameLength;
    std::int32_t compressedSize;
    std::string message;
  };
  // Each damaged header follows one good entry, so its offset is 39.
  const Case cases[] = {
      {"name length 13", 13, 0, "Damaged archive at offset 39: name length 13 (at most 12)."},
      {"name length 255", 255, 0, "Damaged archive at offset 39: name length 255 (at most 12)."},
      {"negative size", -1, -5, "Damaged archive at offset 39: negative compressed size -5."},
      {"most negative size", -1, INT32_MIN, "Damaged archive at offset 39: negative compressed size -2147483648."},
  };
  for (const Case& c : cases) {
    Entry bad = Stored("BAD.TXT", 0);
    bad.NameLength = c.nameLength;
    bad.CompressedSize = c.compressedSize;
    // Entries after the damaged one are never reached.
    const WalkResult r = WalkBytes(zubtest::BuildArchive({Stored("GOOD", 5), bad, Stored("AFTER", 1)}));
    EXPECT_EQ(r.Visits, (std::vector<Visit>{{0, 34, "GOOD"}})) << c.what;
    EXPECT_TRUE(r.Damaged) << c.what;
    EXPECT_EQ(r.Message, c.message) << c.what;
  }
}

// A complete header whose data would end past the largest offset is visited
// like any other (its data starts where it says, and the command reads what
// is there); then the walk ends with a message naming it. Nothing after it
// is reached, whether the archive holds more or not.
TEST(Walk, EntryWhoseDataWouldEndPastTheLargestOffsetIsVisitedThenTheWalkEnds) {
  struct Case {
    const char* what;
    std::int32_t compressedSize;
  };
  const Case cases[] = {
      {"one byte past the largest offset", INT32_MAX - 39 - 34 + 2},
      {"largest size", INT32_MAX},
  };
  for (const Case& c : cases) {
    Entry big = Stored("BIG.TXT", 4);
    big.CompressedSize = c.compressedSize;
    for (const bool more : {false, true}) {
      std::vector<Entry> entries{Stored("GOOD", 5), big};
      if (more) entries.push_back(Stored("AFTER", 1));
      const WalkResult r = WalkBytes(zubtest::BuildArchive(entries));
      EXPECT_EQ(r.Visits, (std::vector<Visit>{{0, 34, "GOOD"}, {39, 73, "BIG.TXT"}})) << c.what;
      EXPECT_TRUE(r.Damaged) << c.what;
      EXPECT_EQ(r.Message, "Damaged archive at offset 39: data would end past offset 2147483647.") << c.what;
    }
  }
}

TEST(Walk, NameLengthTwelveIsNoDamage) {
  const WalkResult r = WalkBytes(zubtest::BuildArchive({Stored("LONGNAME.EXE", 1)}));
  EXPECT_EQ(r.Visits, (std::vector<Visit>{{0, 34, "LONGNAME.EXE"}}));
  EXPECT_FALSE(r.Damaged);
}

TEST(Walk, HeadersNearTheLargestOffsetAndTheirMessagesFitOneRow) {
  // A sparse file puts the second header at 2^31 - 1 - 34, the last offset
  // where a whole header can stand. The messages, at their longest, stay
  // within 79 characters so that each is one console row.
  constexpr std::int32_t kLast = INT32_MAX - 34;
  struct Case {
    int nameLength;
    std::int32_t compressedSize;
    std::string message;
    bool visited;  // LAST is visited before the walk ends
  };
  const Case cases[] = {
      {-1, 0, "", true},
      {255, 0, "Damaged archive at offset 2147483613: name length 255 (at most 12).", false},
      {-1, INT32_MIN, "Damaged archive at offset 2147483613: negative compressed size -2147483648.", false},
      {-1, 1, "", true},  // its one data byte stands at the largest offset
      {-1, 2, "Damaged archive at offset 2147483613: data would end past offset 2147483647.", true},
      {-1, INT32_MAX, "Damaged archive at offset 2147483613: data would end past offset 2147483647.", true},
  };
  for (const Case& c : cases) {
    Entry first = Stored("FIRST", 0);
    first.CompressedSize = kLast - 34;
    TempArchive file(zubtest::BuildArchive({first}));
    Entry last = Stored("LAST", 0);
    last.NameLength = c.nameLength;
    last.CompressedSize = c.compressedSize;
    file.WriteAt(kLast, zubtest::HeaderBytes(last));
    const WalkResult r = WalkFile(file.Path());
    if (c.visited) {
      EXPECT_EQ(r.Visits, (std::vector<Visit>{{0, 34, "FIRST"}, {kLast, INT32_MAX, "LAST"}}));
    } else {
      EXPECT_EQ(r.Visits.size(), 1u);
    }
    EXPECT_EQ(r.Damaged, !c.message.empty());
    EXPECT_EQ(r.Message, c.message);
    EXPECT_LE(r.Message.size(), 79u);
  }
}

// An entry whose data ends at the largest offset is visited. The archive
// may end there (the walk ends silently, as at any end), or hold more: a
// header there cannot be addressed, and the walk ends with a message.
TEST(Walk, EntryEndingAtTheLargestOffsetIsTheLastOneVisited) {
  Entry last = Stored("LAST", 0);
  last.CompressedSize = INT32_MAX - 39 - 34 + 1;  // the next header would be at 2^31
  {
    const WalkResult r = WalkBytes(zubtest::BuildArchive({Stored("GOOD", 5), last, Stored("AFTER", 1)}));
    EXPECT_EQ(r.Visits, (std::vector<Visit>{{0, 34, "GOOD"}, {39, 73, "LAST"}}));
    EXPECT_FALSE(r.Damaged);
  }
  {
    TempArchive file(zubtest::BuildArchive({Stored("GOOD", 5), last}));
    file.WriteAt(std::int64_t{INT32_MAX} + 1, zubtest::HeaderBytes(Stored("BEYOND", 0)));
    const WalkResult r = WalkFile(file.Path());
    EXPECT_EQ(r.Visits, (std::vector<Visit>{{0, 34, "GOOD"}, {39, 73, "LAST"}}));
    EXPECT_TRUE(r.Damaged);
    EXPECT_EQ(r.Message, "Damaged archive at offset 39: next entry past offset 2147483647.");
  }
}

// A header whose data would start past the largest offset (even with no
// data at all) is refused: the copy of a stored entry starts there.
TEST(Walk, HeaderWhoseDataWouldStartPastTheLargestOffsetIsDamage) {
  constexpr std::int64_t kAt = INT32_MAX - 33;  // the header's last byte at 2^31 - 1
  Entry first = Stored("FIRST", 0);
  first.CompressedSize = static_cast<std::int32_t>(kAt - 34);
  TempArchive file(zubtest::BuildArchive({first}));
  file.WriteAt(kAt, zubtest::HeaderBytes(Stored("EMPTY", 0)));
  const WalkResult r = WalkFile(file.Path());
  EXPECT_EQ(r.Visits, (std::vector<Visit>{{0, 34, "FIRST"}}));
  EXPECT_EQ(r.Message, "Damaged archive at offset 2147483614: data would start past offset 2147483647.");
  EXPECT_LE(r.Message.size(), 79u);
}

}  // namespace

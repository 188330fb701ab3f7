/*
 * Checks how an archive file is opened, walked and judged entry by entry. Archives are built in
 * memory and opened by path through a temporary file, so opening, reading and closing run as one
 * sequence. A helper turns a walk into one list of problem phrases per entry, which the fault
 * tests compare; the open tests look at the result code and the state left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_archive.h"
#include "support/zub_writer.h"
#include "zubtool/archive_access.h"

namespace {

using zubtest::Bytes;
using zubtest::Entry;
using zubtest::TempArchive;

// The problems of every entry the walk visits, in order.
std::vector<std::vector<std::string>> ProblemsOf(const Bytes& contents) {
  TempArchive file(contents);
  zubtool::ZubFile zub;
  int failure = 0;
  EXPECT_EQ(zubtool::OpenZub(file.Path(), zub, failure), zubtool::OpenResult::Opened);
  std::vector<std::vector<std::string>> all;
  zub::EntryHeader header;
  while (zub.Walk.ReadEntry(header)) {
    zub::Status failure;
    // EntryProblems gets the walk before NextEntry moves it on, while it still stands at this
    // header's entry. A sound entry adds an empty list, so an index in the result is the entry's
    // place in the archive.
    all.push_back(zubtool::EntryProblems(zub.Walk, header, failure));
    EXPECT_TRUE(failure.Ok());
    zub.Walk.NextEntry(header);
  }
  zubtool::CloseZub(zub);
  return all;
}

Entry Stored(const std::string& name, const std::string& text) { return zubtest::StoredEntry(name, zubtest::ToBytes(text)); }

TEST(EntryProblems, OnePhrasePerFault) {
  using List = std::vector<std::string>;
  struct Case {
    const char* What;
    Entry E;
    List Want;
  };
  Entry odd = Stored("ODD.BIN", "data");
  odd.Method = 7;
  Entry disagree = Stored("SHORT.DAT", "data");
  disagree.OriginalSize = 10;
  Entry negative = Stored("NEG.DAT", "");
  // Method 1 keeps the case to one phrase: under the stored method, -3 against 0 data bytes could
  // also count as sizes that disagree.
  negative.Method = 1;
  negative.OriginalSize = -3;
  Entry escape = Stored("A\x1b[2J.TXT", "x");
  const Case cases[] = {
      {"sound", Stored("A.TXT", "alpha"), {}},
      {"empty name", Stored("", "x"), {"name not valid for extraction"}},
      {"dot dot", Stored("..", "x"), {"name not valid for extraction"}},
      {"directory part", Stored("../EVIL.TXT", "x"), {"name not valid for extraction"}},
      {"control byte", escape, {"name not valid for extraction"}},
      {"code page 437 letter", Stored("CAF\x90.TXT", "x"), {}},
      {"unknown method", odd, {"unknown method 7"}},
      {"stored sizes", disagree, {"stored sizes disagree"}},
      {"negative size", negative, {"negative original size"}},
  };
  for (const Case& c : cases) {
    // Each case stands before a sound entry, which keeps no problem.
    const auto got = ProblemsOf(zubtest::BuildArchive({c.E, Stored("NEXT.TXT", "next")}));
    // Two lists show that the walk got past the faulty entry. SHORT.DAT claims 10 bytes but holds
    // 4, so stepping by the original size would miss the header of NEXT.TXT.
    ASSERT_EQ(got.size(), 2u) << c.What;
    EXPECT_EQ(got[0], c.Want) << c.What;
    EXPECT_TRUE(got[1].empty()) << c.What;
  }
}

TEST(EntryProblems, DataPastTheEnd) {
  Bytes whole = zubtest::BuildArchive({Stored("A.TXT", "alpha"), Stored("B.TXT", "bravo")});
  // Uncut, the second entry has no problem, so the phrase expected below comes from the missing
  // byte alone.
  EXPECT_EQ(ProblemsOf(whole)[1], std::vector<std::string>{});
  whole.pop_back();  // the last data byte is missing
  const auto got = ProblemsOf(whole);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].empty());
  EXPECT_EQ(got[1], std::vector<std::string>{"data past the end of the archive"});
}

TEST(OpenZub, EachKindOfFile) {
  zubtool::ZubFile walk;
  int failure = 0;
  EXPECT_EQ(zubtool::OpenZub("", walk, failure), zubtool::OpenResult::CannotOpen);
  EXPECT_EQ(zubtool::OpenZub("/nonexistent/a.zub", walk, failure), zubtool::OpenResult::CannotOpen);
  // A directory counts as a file that cannot be opened, unlike the devices below, which give
  // NotRegular.
  EXPECT_EQ(zubtool::OpenZub("/", walk, failure), zubtool::OpenResult::CannotOpen);
  for (std::size_t size : {0u, 1u, 2u}) {
    TempArchive file(Bytes(size, 'Z'));
    EXPECT_EQ(zubtool::OpenZub(file.Path(), walk, failure), zubtool::OpenResult::TooShort) << size;
    zubtool::CloseZub(walk);
  }
  TempArchive three(Bytes(3, 'Z'));
  EXPECT_EQ(zubtool::OpenZub(three.Path(), walk, failure), zubtool::OpenResult::Opened);
  // Opening leaves the walk at the first byte; three bytes are enough to open but hold no entry.
  EXPECT_EQ(walk.Walk.Offset, 0);
  zub::EntryHeader header;
  EXPECT_FALSE(walk.Walk.ReadEntry(header));  // no complete header: no entries
  EXPECT_FALSE(walk.Walk.Damaged);
  zubtool::CloseZub(walk);
  zubtool::CloseZub(walk);  // twice is harmless
}

#ifndef _WIN32
// A device cannot be positioned as the walk must: refused before any read
// (/dev/zero would otherwise be an endless archive of empty entries).
TEST(OpenZub, DeviceIsNoRegularFile) {
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    zubtool::ZubFile walk;
    // Starts at a value other than 0, so the 0 expected below must have been set by OpenZub.
    int failure = -1;
    EXPECT_EQ(zubtool::OpenZub(device, walk, failure), zubtool::OpenResult::NotRegular) << device;
    EXPECT_EQ(walk.File.Handle, -1) << device;  // closed again
    EXPECT_EQ(failure, 0) << device;
  }
}
#endif

}  // namespace

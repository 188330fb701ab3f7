#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "unzub/extract.h"
#include "extract_harness.h"
#include "host/console.h"
#include "unzub/cells.h"
#include "support/lzw_encoder.h"
#include "support/temp_archive.h"

namespace {

using extracttest::FolderTest;
using extracttest::Pattern;
using extracttest::Utf8;
using zubtest::Bytes;
using zubtest::Entry;
namespace fs = std::filesystem;

const std::uint32_t kWhen = zubtest::DosDateTime(1996, 6, 30, 12, 0, 0);

const std::string kHeading1 = Utf8("Filename     \xB3 CRC  \xB3 Type  \xB3  %  \xB3 Date     \xB3 Progression status  ");
const std::string kHeading2 = Utf8(std::string(13, '\xC4') + "\xC5" + std::string(6, '\xC4') + "\xC5" +
                              std::string(7, '\xC4') + "\xC5" + std::string(5, '\xC4') + "\xC5" +
                              std::string(10, '\xC4') + "\xC5" + std::string(22, '\xC4'));
const std::string kPrompt = "Overwrite [Y/N/A] : ";

Entry Stored(const std::string& name, const Bytes& data) { return zubtest::StoredEntry(name, data, kWhen); }
Entry Stored(const std::string& name, const std::string& text) { return Stored(name, zubtest::ToBytes(text)); }

Entry Lzw(const std::string& name, const Bytes& data, std::uint8_t key) {
  Entry e;
  e.Name = name;
  e.Method = 1;
  e.Key = key;
  e.DateTime = kWhen;
  e.Data = zubtest::EncodeLzw13(data, key);
  e.OriginalSize = static_cast<std::int32_t>(data.size());
  e.CompressedSize = static_cast<std::int32_t>(e.Data.size());
  e.Crc = zubtest::Crc16(data);
  return e;
}

// The row prefix of an entry, as the cells make it (code page 437).
std::string RawPrefix(const Entry& e) {
  const std::string sep(unzub::kSeparator);
  return unzub::NameCell(e.Name) + sep + unzub::CrcCell(e.Crc) + sep + unzub::MethodCell(e.Method) +
         unzub::RatioText(e.OriginalSize, e.CompressedSize) + sep + unzub::DateText(e.DateTime) + sep;
}
// ... and as the screen shows it.
std::string Prefix(const Entry& e) { return Utf8(RawPrefix(e)); }

// The status word of a row (what follows its last separator), without the
// blanks that may follow it.
std::string Status(const std::string& row) {
  const std::string sep = Utf8(unzub::kSeparator);
  const std::size_t at = row.rfind(sep);
  if (at == std::string::npos) return "<no separator>";
  std::string status = row.substr(at + sep.size());
  while (!status.empty() && status.back() == ' ') status.pop_back();
  return status;
}

// Every file and folder under `root`, relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(root))
    names.insert(fs::relative(item.path(), root).generic_string());
  return names;
}

std::string Text(const std::string& path) {
  const Bytes b = zubtest::ReadFile(path);
  return std::string(b.begin(), b.end());
}

class ExtractArchiveTest : public FolderTest {
 protected:
  // Runs the command with the keys given; returns its result and leaves the
  // lines it wrote in `lines`.
  bool Run(const std::string& archive, const std::string& mask, const std::string& destination,
           std::string_view keys = {}) {
    host::console::UseMemoryScreen(80, 25, keys);
    const bool sound = unzub::ExtractArchive(archive, mask, destination);
    lines = Lines();
    return sound;
  }
  std::vector<std::string> lines;
};

TEST_F(ExtractArchiveTest, WritesEveryEntryWithItsRowAndTheCount) {
  // Text-like data that the coding shrinks, so that the ratio takes 3 characters.
  Bytes big;
  for (int i = 0; big.size() < 100000; ++i) {
    const std::string line = "line " + std::to_string(i % 977) + " of the big file\r\n";
    big.insert(big.end(), line.begin(), line.end());
  }
  const Entry a = Stored("A.TXT", "alpha\r\n");
  const Entry lzw = Lzw("BIG.BIN", big, 0x5A);
  const Entry empty = Stored("EMPTY.DAT", "");
  const std::string archive = PutArchive({a, lzw, empty});
  fs::create_directory("out");

  EXPECT_TRUE(Run(archive, "*.*", "out"));

  const std::vector<std::string> expected = {
      kHeading1, kHeading2, Prefix(a) + "done", Prefix(lzw) + "done" + std::string(16, ' '),  // the bar's erasing blanks stay
      Prefix(empty) + "done", "",
      "3 File(s) extracted.",
  };
  // The status column starts at column 48, under "Progression status".
  EXPECT_EQ(RawPrefix(a).size(), 47u);
  EXPECT_EQ(RawPrefix(lzw).size(), 47u);
  EXPECT_EQ(lines, expected);

  EXPECT_EQ(Text("out/A.TXT"), "alpha\r\n");
  EXPECT_EQ(zubtest::ReadFile("out/BIG.BIN"), big);
  EXPECT_EQ(Text("out/EMPTY.DAT"), "");
  EXPECT_EQ(Tree(Folder()), (std::set<std::string>{"test.zub", "out", "out/A.TXT", "out/BIG.BIN", "out/EMPTY.DAT"}));
}

TEST_F(ExtractArchiveTest, MaskSelectsAndEmptyMaskMeansAll) {
  const std::string archive =
      PutArchive({Stored("README.TXT", "r"), Stored("MAKEFILE", "m"), Stored("NOTES.NFO", "n")});
  const struct {
    std::string Mask;
    std::set<std::string> Files;
    std::string Summary;
  } cases[] = {
      {"", {"README.TXT", "MAKEFILE", "NOTES.NFO"}, "3 File(s) extracted."},
      {"*.*", {"README.TXT", "MAKEFILE", "NOTES.NFO"}, "3 File(s) extracted."},
      {"*.txt", {"README.TXT"}, "1 File(s) extracted."},
      {"../*.N?O", {"NOTES.NFO"}, "1 File(s) extracted."},
      {"*.ZIP", {}, "No files were extracted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mask);
    fs::remove_all("out");
    fs::create_directory("out");
    EXPECT_TRUE(Run(archive, c.Mask, "out/"));
    EXPECT_EQ(lines.size(), 2 + c.Files.size() + 2);
    EXPECT_EQ(lines.back(), c.Summary);
    std::set<std::string> files;
    for (const auto& item : fs::directory_iterator("out")) files.insert(item.path().filename().string());
    EXPECT_EQ(files, c.Files);
  }
}

TEST_F(ExtractArchiveTest, EmptyDestinationIsTheCurrentDirectory) {
  const std::string archive = PutArchive({Stored("HERE.TXT", "here")});
  EXPECT_TRUE(Run(archive, "", ""));
  EXPECT_EQ(Text("HERE.TXT"), "here");
}

TEST_F(ExtractArchiveTest, InvalidNamesArePassedOverAndNothingLeavesTheDestination) {
  fs::create_directories("box/out");
  const Entry ok = Stored("OK.TXT", "ok");
  const std::string archive = PutArchive(
      {Stored("", "empty"), Stored(".", "dot"), Stored("..", "dotdot"), Stored("../ESCAPE", "up"),
       Stored("/TMP", "root"), Stored("..\\X", "back"), Stored("C:X.TXT", "drive"), Stored("A\x1B[2J.TXT", "esc"),
       Stored("BELL\x07.TXT", "bell"), ok},
      "box/test.zub");
  // They get no row; one line after the rows counts them, and the run fails.
  EXPECT_FALSE(Run(archive, "*.*", "box/out"));
  EXPECT_EQ(lines, (std::vector<std::string>{kHeading1, kHeading2, Prefix(ok) + "done",
                                             "9 File(s) passed over: their names cannot be written.", "",
                                             "1 File(s) extracted."}));
  EXPECT_EQ(Tree(Folder()), (std::set<std::string>{"box", "box/test.zub", "box/out", "box/out/OK.TXT"}));
}

TEST_F(ExtractArchiveTest, NameBecomesUtf8FileName) {
  const std::string archive = PutArchive({Stored("CAF\x90.TXT", "cafe")});
  EXPECT_TRUE(Run(archive, "", ""));
  EXPECT_EQ(Text("CAF\xC3\x89.TXT"), "cafe");
}

TEST_F(ExtractArchiveTest, DamagedEntriesAreKeptCountedAndMakeTheRunFail) {
  const Bytes data = Pattern(30000, 9);
  Entry crc = Lzw("CRC.BIN", data, 0x21);
  crc.Crc ^= 0x0101;
  Entry ahead = Lzw("AHEAD.BIN", data, 0x21);
  ahead.Data[40] ^= 0xFF;  // a code beyond the table: no rule broken, the bytes come out wrong
  Entry broken = Lzw("BROKEN.BIN", data, 0x21);
  broken.Data[0] ^= 0x41;  // the first code is no clear code: taken as one, every byte right
  Entry cut = Lzw("CUT.BIN", data, 0x21);
  cut.Data.resize(cut.Data.size() / 2);  // the stream stops before its end code
  cut.CompressedSize = static_cast<std::int32_t>(cut.Data.size());
  Entry shortStored = Stored("SHORT.TXT", Pattern(1000, 4));
  shortStored.Data.resize(500);  // the archive ends inside the data
  const struct {
    const char* What;
    Entry Header;
    std::string Status;
    std::size_t Kept;  // bytes the file keeps, 0 for "whatever was decoded"
  } cases[] = {
      {"CRC mismatch", crc, "CRC error", data.size()},
      {"code beyond the table", ahead, "CRC error", 0},
      {"broken stream, right bytes", broken, "damaged data", data.size()},
      {"stream cut short", cut, "damaged data", 0},
      {"stored entry cut short", shortStored, "data incomplete", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const bool last = c.Header.Name == "SHORT.TXT";
    const std::string archive =
        last ? PutArchive({Stored("NEXT.TXT", "next"), c.Header}) : PutArchive({c.Header, Stored("NEXT.TXT", "next")});
    EXPECT_FALSE(Run(archive, "", ""));
    ASSERT_EQ(lines.size(), 6u);
    const std::string& row = lines[last ? 3 : 2];
    EXPECT_EQ(row.substr(0, Prefix(c.Header).size()), Prefix(c.Header));
    EXPECT_EQ(Status(row), c.Status);
    EXPECT_EQ(Status(lines[last ? 2 : 3]), "done");
    EXPECT_EQ(lines[5], "2 File(s) extracted.");
    ASSERT_TRUE(fs::exists(c.Header.Name));
    const Bytes kept = zubtest::ReadFile(c.Header.Name);
    if (c.Kept != 0) {
      // What arrived is written as it is.
      const Bytes& original = last ? Pattern(1000, 4) : data;
      ASSERT_EQ(kept.size(), c.Kept);
      EXPECT_TRUE(std::equal(kept.begin(), kept.end(), original.begin()));
    }
    EXPECT_EQ(Text("NEXT.TXT"), "next");
    fs::remove(c.Header.Name);
    fs::remove("NEXT.TXT");
  }
}

// An entry whose data runs on past offset 2^31 - 1 in a sparse archive: its
// header is complete, so it is extracted, reading its data across that
// offset, with the status its data earns; then the walk ends with a line
// naming it. The entry in front of it (2 GiB of gap) is not selected.
TEST_F(ExtractArchiveTest, EntryWhoseDataEndsPastTheLargestOffsetIsExtractedThenTheWalkEnds) {
  constexpr std::int64_t kAt = INT32_MAX - 40;  // the data starts 7 bytes before 2^31
  const Bytes data = Pattern(3000, 12);
  Entry stored = Stored("FAR.TXT", data);
  Entry coded = Lzw("FAR.TXT", data, 0x4B);
  Entry claims = Lzw("FAR.TXT", data, 0x4B);
  claims.CompressedSize = INT32_MAX;  // claims far more than the stream's bytes
  Entry shortStored = Stored("FAR.TXT", data);
  shortStored.OriginalSize = shortStored.CompressedSize = 5000;  // the archive ends first
  const struct {
    const char* What;
    Entry Far;
    std::string Status;
    std::size_t Kept;
  } cases[] = {
      {"stored", stored, "done", data.size()},
      {"LZW13", coded, "done", data.size()},
      {"LZW13 claiming the largest size", claims, "done", data.size()},
      {"stored, cut short by the archive's end", shortStored, "data incomplete", data.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Entry gap = Stored("GAP.BIN", "");
    gap.CompressedSize = static_cast<std::int32_t>(kAt - 34);
    zubtest::TempArchive file(zubtest::BuildArchive({gap}));
    Bytes far = zubtest::HeaderBytes(c.Far);
    far.insert(far.end(), c.Far.Data.begin(), c.Far.Data.end());
    ASSERT_GT(kAt + static_cast<std::int64_t>(far.size()) - 1, std::int64_t{INT32_MAX});
    file.WriteAt(kAt, far);

    EXPECT_FALSE(Run(file.Path(), "FAR.*", ""));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2].substr(0, Prefix(c.Far).size()), Prefix(c.Far));
    EXPECT_EQ(Status(lines[2]), c.Status);
    EXPECT_EQ(lines[3], "Damaged archive at offset 2147483607: data would end past offset 2147483647.");
    EXPECT_EQ(lines[5], "1 File(s) extracted.");
    const Bytes kept = zubtest::ReadFile("FAR.TXT");
    EXPECT_EQ(kept.size(), c.Kept);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), data.begin()));
    fs::remove("FAR.TXT");
  }
}

// An entry of an unknown method takes the overwrite decision as every entry
// does: the question where a file stands at its name, its key taken; then
// its row ends as "unknown method" (after N: "skipped") and no file is
// touched. The next question gets the next key.
TEST_F(ExtractArchiveTest, UnknownMethodTakesTheDecisionAndWritesNothing) {
  Entry odd = Stored("ODD.BIN", "new data");
  odd.Method = 2;
  Entry fresh = odd;
  fresh.Name = "FRESH.BIN";
  const Entry next = Stored("NEXT.TXT", "next");
  const std::string archive = PutArchive({odd, fresh, next});
  const struct {
    const char* Keys;
    const char* OddStatus;
    const char* NextStatus;
    const char* NextAfter;
  } cases[] = {
      {"yn", "unknown method      ", "skipped             ", "old next"},
      {"ny", "skipped             ", "done                ", "next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keys);
    std::ofstream("ODD.BIN") << "keep me";
    std::ofstream("NEXT.TXT") << "old next";
    EXPECT_FALSE(Run(archive, "", "", c.Keys));
    // No method cell: the status column moves 8 to the left.
    const bool nextDone = std::string_view(c.NextStatus).starts_with("done");
    EXPECT_EQ(lines, (std::vector<std::string>{kHeading1, kHeading2, Prefix(odd) + std::string(kPrompt),
                                               Prefix(odd) + c.OddStatus, Prefix(fresh) + "unknown method      ",
                                               Prefix(next) + std::string(kPrompt), Prefix(next) + c.NextStatus, "",
                                               nextDone ? "1 File(s) extracted." : "No files were extracted."}));
    EXPECT_EQ(Text("ODD.BIN"), "keep me");
    EXPECT_EQ(Text("NEXT.TXT"), c.NextAfter);
    EXPECT_FALSE(fs::exists("FRESH.BIN"));
  }
  // Nothing at its name: no question, and no file.
  fs::remove("ODD.BIN");
  fs::remove("NEXT.TXT");
  EXPECT_FALSE(Run(archive, "", "", ""));
  EXPECT_EQ(lines, (std::vector<std::string>{kHeading1, kHeading2, Prefix(odd) + "unknown method      ",
                                             Prefix(fresh) + "unknown method      ", Prefix(next) + "done", "",
                                             "1 File(s) extracted."}));
  EXPECT_EQ(RawPrefix(odd).size(), 39u);
  EXPECT_FALSE(fs::exists("ODD.BIN"));
}

TEST_F(ExtractArchiveTest, PromptFlows) {
  const Entry first = Stored("SAME.TXT", "first");
  const Entry second = Stored("SAME.TXT", "second");
  const Entry other = Stored("OTHER.TXT", "other");
  const Entry third = Stored("THIRD.TXT", "third");
  const struct {
    const char* What;
    std::vector<Entry> Entries;
    std::vector<std::string> Existing;  // files there before the run
    std::string Keys;
    std::map<std::string, std::string> Files;  // afterwards
    std::vector<std::string> Statuses;  // the rows' status words
    int Prompts;
    std::string Summary;
  } cases[] = {
      {"same name twice, N keeps the first",
       {first, second}, {}, "n",
       {{"SAME.TXT", "first"}}, {"done", "skipped"}, 1, "1 File(s) extracted."},
      {"same name twice, Y takes the second",
       {first, second}, {}, "y",
       {{"SAME.TXT", "second"}}, {"done", "done"}, 1, "2 File(s) extracted."},
      {"A stands after a new file",
       {first, other, second, third}, {"SAME.TXT", "THIRD.TXT"}, "a",
       {{"SAME.TXT", "second"}, {"OTHER.TXT", "other"}, {"THIRD.TXT", "third"}}, {"done", "done", "done", "done"}, 1,
       "4 File(s) extracted."},
      {"Y answers for one entry only",
       {first, third}, {"SAME.TXT", "THIRD.TXT"}, "yn",
       {{"SAME.TXT", "first"}, {"THIRD.TXT", "old"}}, {"done", "skipped"}, 2, "1 File(s) extracted."},
      {"ignored keys and F7 before the answer",
       {first}, {"SAME.TXT"}, std::string("x\0A\0H", 5) + "Y",
       {{"SAME.TXT", "first"}}, {"done"}, 1, "1 File(s) extracted."},
      {"end of input answers N for every prompt",
       {first, third, other}, {"SAME.TXT", "THIRD.TXT"}, "",
       {{"SAME.TXT", "old"}, {"THIRD.TXT", "old"}, {"OTHER.TXT", "other"}}, {"skipped", "skipped", "done"}, 2,
       "1 File(s) extracted."},
      {"every entry answered N",
       {first, third}, {"SAME.TXT", "THIRD.TXT"}, "nN",
       {{"SAME.TXT", "old"}, {"THIRD.TXT", "old"}}, {"skipped", "skipped"}, 2, "No files were extracted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all("out");
    fs::create_directory("out");
    for (const auto& name : c.Existing) std::ofstream("out/" + name) << "old";
    const std::string archive = PutArchive(c.Entries);

    EXPECT_TRUE(Run(archive, "", "out", c.Keys));

    // A prompt shows as its own line before the row that ends it.
    std::vector<std::string> statuses;
    int prompts = 0;
    for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
      if (lines[i].ends_with(kPrompt)) {
        ++prompts;
        continue;
      }
      statuses.push_back(Status(lines[i]));
    }
    EXPECT_EQ(statuses, c.Statuses);
    EXPECT_EQ(prompts, c.Prompts);
    EXPECT_EQ(lines.back(), c.Summary);
    std::map<std::string, std::string> files;
    for (const auto& item : fs::directory_iterator("out")) files[item.path().filename().string()] = Text(item.path().string());
    EXPECT_EQ(files, c.Files);
  }
}

TEST_F(ExtractArchiveTest, DamagedHeaderEndsTheWalkWithItsMessage) {
  Entry bad = Stored("LONGER.TXT", "x");
  bad.NameLength = 200;
  const Entry first = Stored("FIRST.TXT", "first");
  const std::string archive = PutArchive({first, bad, Stored("LAST.TXT", "last")});

  EXPECT_FALSE(Run(archive, "", ""));

  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], Prefix(first) + "done");
  EXPECT_EQ(lines[3].rfind("Damaged archive at offset " + std::to_string(34 + 5), 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "1 File(s) extracted.");
  EXPECT_FALSE(fs::exists("LAST.TXT"));
}

TEST_F(ExtractArchiveTest, NoCompleteHeaderMeansNoFiles) {
  zubtest::WriteFile("short.zub", Pattern(33));
  EXPECT_TRUE(Run("short.zub", "", ""));
  EXPECT_EQ(lines, (std::vector<std::string>{kHeading1, kHeading2, "", "No files were extracted."}));
}

// An entry whose output path is the archive itself, by its own name or by
// another hard link, is passed over with a row of its own, even with "A"
// standing; the entries after it are extracted and the archive stays whole.
TEST_F(ExtractArchiveTest, TheArchiveIsNeverAnOutputFile) {
  fs::create_directory("out");
  const Entry first = Stored("FIRST.TXT", "first");
  const Entry self = Stored("TEST.ZUB", "would cut the archive short");
  const Entry linked = Stored("LINKED.ZUB", "through a hard link");
  const Entry last = Stored("LAST.TXT", "last");
  const std::string archive = PutArchive({first, self, linked, last}, "out/TEST.ZUB");
  fs::create_hard_link(archive, "out/LINKED.ZUB");
  std::ofstream("out/FIRST.TXT") << "old";
  const Bytes before = zubtest::ReadFile(archive);

  EXPECT_FALSE(Run(archive, "", "out", "a"));

  EXPECT_EQ(lines, (std::vector<std::string>{kHeading1, kHeading2, Prefix(first) + kPrompt,
                                             Prefix(first) + "done" + std::string(16, ' '),
                                             Prefix(self) + "is the archive      ",
                                             Prefix(linked) + "is the archive      ", Prefix(last) + "done", "",
                                             "2 File(s) extracted."}));
  EXPECT_EQ(zubtest::ReadFile(archive), before);
  EXPECT_TRUE(fs::equivalent("out/LINKED.ZUB", archive));
  EXPECT_EQ(Text("out/LAST.TXT"), "last");
}

// Only the names the mask selects count as passed over.
TEST_F(ExtractArchiveTest, PassedOverNamesCountOnlyWhenSelected) {
  const std::string archive = PutArchive({Stored("../EVIL.SH", "x"), Stored("/ETC/X", "x"), Stored("A.TXT", "a")});
  struct Case {
    std::string Mask;
    bool Sound;
    std::string Line;
  };
  const Case cases[] = {
      {"*.TXT", true, ""},
      {"*.SH", false, "1 File(s) passed over: their names cannot be written."},
      {"*.*", false, "2 File(s) passed over: their names cannot be written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mask);
    EXPECT_EQ(Run(archive, c.Mask, ""), c.Sound);
    const bool hasLine = std::find(lines.begin(), lines.end(), c.Line) != lines.end();
    EXPECT_TRUE(c.Line.empty() ? std::none_of(lines.begin(), lines.end(),
                                              [](const std::string& l) { return l.find("passed over") != l.npos; })
                               : hasLine);
  }
}

// Whatever is at the output path gets the question: a file that cannot be
// read, a link (dangling or not), a directory.
TEST_F(ExtractArchiveTest, AnythingAtTheOutputPathIsAsked) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX modes and symbolic links; Windows: extract/windows/extract_windows_test.cpp";
#endif
  fs::create_directory("out");
  std::ofstream("out/NOREAD.TXT") << "private";
  fs::permissions("out/NOREAD.TXT", fs::perms::owner_write);
  fs::create_symlink("nowhere", "out/DANGLE.TXT");
  fs::create_directory("out/DIR.TXT");
  const std::string archive =
      PutArchive({Stored("NOREAD.TXT", "new"), Stored("DANGLE.TXT", "new"), Stored("DIR.TXT", "new")});

  EXPECT_TRUE(Run(archive, "", "out", "nnn"));

  int prompts = 0;
  for (const std::string& l : lines) prompts += l.ends_with(kPrompt) ? 1 : 0;
  EXPECT_EQ(prompts, 3);
  EXPECT_EQ(lines.back(), "No files were extracted.");
  fs::permissions("out/NOREAD.TXT", fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(Text("out/NOREAD.TXT"), "private");
  EXPECT_TRUE(fs::is_symlink("out/DANGLE.TXT"));
}

// A replaced file is a new file: a fresh mode (0666 less the umask), the old
// file's other names untouched.
TEST_F(ExtractArchiveTest, ReplacedFileGetsAFreshModeAndLeavesHardLinksAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX modes and the umask; Windows: extract/windows/extract_windows_test.cpp";
#endif
  const mode_t old = ::umask(022);
  std::ofstream("TOOL") << "old tool";
  fs::permissions("TOOL", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::set_uid | fs::perms::group_read | fs::perms::others_read);
  fs::create_hard_link("TOOL", "OTHER-NAME");
  const std::string archive = PutArchive({Stored("TOOL", "new bytes")});

  EXPECT_TRUE(Run(archive, "", "", "y"));
  ::umask(old);

  EXPECT_EQ(Text("TOOL"), "new bytes");
  EXPECT_EQ(fs::status("TOOL").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Text("OTHER-NAME"), "old tool");
  EXPECT_EQ(fs::hard_link_count("TOOL"), 1u);
  EXPECT_EQ(Tree(Folder()), (std::set<std::string>{"test.zub", "TOOL", "OTHER-NAME"}));
}

using ExtractArchiveDeathTest = ExtractArchiveTest;

TEST_F(ExtractArchiveDeathTest, UnusableDestinationEndsBeforeTheArchiveIsOpened) {
  // The archive does not even exist: the destination check comes first.
  EXPECT_EXIT(static_cast<void>(unzub::ExtractArchive("missing.zub", "*.*", "missing-dir")),
              ::testing::ExitedWithCode(1), "");
}

TEST_F(ExtractArchiveDeathTest, ReadOnlyFileAnsweredYesIsAccessDenied) {
  std::ofstream("LOCKED.TXT") << "locked";
  fs::permissions("LOCKED.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string archive = PutArchive({Stored("LOCKED.TXT", "new")});
  host::console::UseMemoryScreen(80, 25, "y");
  EXPECT_EXIT(static_cast<void>(unzub::ExtractArchive(archive, "", "")), ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(Text("LOCKED.TXT"), "locked");
}

}  // namespace

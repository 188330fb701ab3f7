// One extraction's rules over the host's primitives, on a scratch folder:
// what stands at a name after each way a file can end, the run's own file
// of a name swapped and removed, something that comes to a name meanwhile,
// and a file never written again once it stands at its name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "extract/extraction.h"
#include "host/files.h"

namespace {

namespace fs = std::filesystem;
using extract::Extraction;
using extract::Rule;
using extract::Target;

class ExtractionTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "unzub-extraction-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void MakeFile(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  // Every name in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

zub::EntryHeader Header() {
  zub::EntryHeader h;
  h.DateTime = (16u << 25) | (6u << 21) | (30u << 16);  // 30 June 1996
  return h;
}

void WriteText(host::files::File f, const std::string& text) {
  ASSERT_EQ(host::files::TryWriteBlock(f, reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<std::int32_t>(text.size())),
            0);
}

// One whole file at `name`, as an entry's: looked at, made, written, finished.
extract::Finished Put(Extraction& x, const std::string& name, const std::string& text) {
  host::files::File f;
  const bool replace = x.LookAt(name) != Target::Free;
  const extract::Created created = x.Create(name, replace, f);
  EXPECT_TRUE(created.Ok());
  if (!created.Ok()) return {created.Failure, false, created.Exists, false};
  WriteText(f, text);
  return x.Finish(f, Header());
}

// What an open file holds from its start (up to 1 MiB), and the file closed.
std::string BytesOfAndClose(int fd) {
  std::string bytes(1 << 20, '\0');
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// A file that stands at its name is never written again, by either rule:
// the run's own earlier file of a name is swapped off it and removed, so a
// reader that holds it keeps every byte it had. No temporary name is left
// after any step.
TEST_F(ExtractionTest, AFileAtItsNameIsNeverWrittenAgain) {
  for (const Rule rule : {Rule::Faithful, Rule::Whole}) {
    SCOPED_TRACE(rule == Rule::Faithful ? "faithful" : "whole");
    fs::remove_all(Path("X"));
    Extraction x(rule);
    ASSERT_TRUE(x.Open(dir_.string()));
    const std::vector<std::string> texts = {std::string(5000, 'a'), "second", std::string(70000, 'c'), ""};
    std::vector<int> readers;
    for (const std::string& text : texts) {
      EXPECT_TRUE(Put(x, "X", text).Ok());
      EXPECT_EQ(Content(Path("X")), text);
      EXPECT_EQ(Names(), std::vector<std::string>{"X"});
      readers.push_back(open(Path("X").c_str(), O_RDONLY));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(BytesOfAndClose(readers[i]), texts[i]) << i;
    x.Close();
  }
}

// Two names taking turns: each holds its latest whole file at every step.
TEST_F(ExtractionTest, RepeatedNamesEachHoldTheirLatestFile) {
  Extraction x(Rule::Faithful);
  ASSERT_TRUE(x.Open(dir_.string()));
  const std::vector<std::pair<const char*, std::string>> steps = {
      {"A", std::string(9000, 'a')}, {"B", std::string(70000, 'b')}, {"A", "a2"}, {"B", ""},
      {"A", std::string(100000, 'c')}, {"B", "b3"}, {"A", "last"}};
  std::map<std::string, std::string> now;
  for (const auto& [name, text] : steps) {
    EXPECT_TRUE(Put(x, name, text).Ok());
    now[name] = text;
    for (const auto& [n, t] : now) EXPECT_EQ(Content(Path(n)), t) << n << " after " << name;
    std::vector<std::string> names;
    for (const auto& [n, t] : now) names.push_back(n);
    EXPECT_EQ(Names(), names);
  }
}

// What comes to the run's own file's name between the look and the placing
// (a file of someone's, a directory) is never taken for its own: the swap
// is undone, a file is renamed over as any file is, and a directory stays
// where it is, the new file refused. Nothing is left under a temporary name.
TEST_F(ExtractionTest, ASwapThatTookAnythingButTheRunsOwnFileIsUndone) {
  enum class Change { UsersFile, Directory };
  for (const Change change : {Change::UsersFile, Change::Directory}) {
    SCOPED_TRACE(change == Change::UsersFile ? "a file of the user's" : "a directory");
    fs::remove_all(Path("X"));
    Extraction x(Rule::Whole);
    ASSERT_TRUE(x.Open(dir_.string()));
    ASSERT_TRUE(Put(x, "X", "first").Ok());
    ASSERT_EQ(x.LookAt("X"), Target::Exists);
    host::files::File f;
    ASSERT_TRUE(x.Create("X", true, f).Ok());
    WriteText(f, "second");
    // Meanwhile the name gets something else.
    fs::remove(Path("X"));
    int reader = -1;
    if (change == Change::UsersFile) {
      MakeFile("X", "the user's");
      reader = open(Path("X").c_str(), O_RDONLY);
    } else {
      fs::create_directory(Path("X"));
      MakeFile("X/inside", "kept");
    }
    const extract::Finished done = x.Finish(f, Header());
    if (change == Change::UsersFile) {
      EXPECT_TRUE(done.Ok());
      EXPECT_EQ(Content(Path("X")), "second");
      EXPECT_EQ(BytesOfAndClose(reader), "the user's");
    } else {
      EXPECT_TRUE(done.Refused);
      EXPECT_EQ(done.Failure.Number, 5);
      EXPECT_TRUE(fs::is_directory(Path("X")));
      EXPECT_EQ(Content(Path("X/inside")), "kept");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"X"});
    x.Close();
  }
}

// Something that comes to a free name after the look is taken as if the
// look had seen it: by the faithful rule the creation finds it (nothing is
// made), by the whole rule the placing does (the new file is gone). Either
// way it stays byte for byte. Asked to replace, the creation replaces it.
TEST_F(ExtractionTest, SomethingThatAppearsAfterTheLookStandsThere) {
  {
    Extraction x(Rule::Faithful);
    ASSERT_TRUE(x.Open(dir_.string()));
    ASSERT_EQ(x.LookAt("F"), Target::Free);
    MakeFile("F", "came meanwhile");
    host::files::File f;
    const extract::Created created = x.Create("F", false, f);
    EXPECT_TRUE(created.Exists);
    EXPECT_EQ(Content(Path("F")), "came meanwhile");
    ASSERT_TRUE(x.Create("F", true, f).Ok());
    WriteText(f, "replaced");
    EXPECT_TRUE(x.Finish(f, Header()).Ok());
    EXPECT_EQ(Content(Path("F")), "replaced");
  }
  {
    Extraction x(Rule::Whole);
    ASSERT_TRUE(x.Open(dir_.string()));
    ASSERT_EQ(x.LookAt("W"), Target::Free);
    host::files::File f;
    ASSERT_TRUE(x.Create("W", false, f).Ok());
    WriteText(f, "new");
    MakeFile("W", "came meanwhile");
    const extract::Finished done = x.Finish(f, Header());
    EXPECT_TRUE(done.Exists);
    EXPECT_EQ(Content(Path("W")), "came meanwhile");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"F", "W"}));
}

// A file that is not complete: by the whole rule nothing of it is left, at
// its name or under a temporary one; by the faithful rule the bytes so far
// stand at a name where nothing stood. Where something stood, it stays.
TEST_F(ExtractionTest, AnAbandonedFileLeavesTheOldFileOrItsRulesRest) {
  for (const Rule rule : {Rule::Faithful, Rule::Whole}) {
    SCOPED_TRACE(rule == Rule::Faithful ? "faithful" : "whole");
    fs::remove_all(Path("NEW"));
    MakeFile("OLD", "old bytes");
    Extraction x(rule);
    ASSERT_TRUE(x.Open(dir_.string()));
    for (const char* name : {"NEW", "OLD"}) {
      host::files::File f;
      const bool replace = x.LookAt(name) != Target::Free;
      ASSERT_TRUE(x.Create(name, replace, f).Ok());
      WriteText(f, std::string(100000, 'p'));
      x.Abandon(f);
    }
    EXPECT_EQ(Content(Path("OLD")), "old bytes");
    if (rule == Rule::Faithful) {
      EXPECT_EQ(Content(Path("NEW")), std::string(100000, 'p'));
      EXPECT_EQ(Names(), (std::vector<std::string>{"NEW", "OLD"}));
    } else {
      EXPECT_EQ(Names(), std::vector<std::string>{"OLD"});
    }
  }
}

// The archive is known by its open file: its name, or another hard link to
// it, is the archive, whatever the path it was opened by names by then.
TEST_F(ExtractionTest, TheArchiveIsKnownByItsOpenFile) {
  MakeFile("A.ZUB", "an archive");
  ASSERT_EQ(link(Path("A.ZUB").c_str(), Path("LINK.ZUB").c_str()), 0);
  host::files::File archive;
  ASSERT_TRUE(host::files::TryOpenRead(Path("A.ZUB"), archive));
  fs::rename(Path("A.ZUB"), Path("MOVED.ZUB"));
  Extraction x(Rule::Whole);
  ASSERT_TRUE(x.Open(dir_.string()));
  x.KnowArchive(archive);
  EXPECT_EQ(x.LookAt("MOVED.ZUB"), Target::IsArchive);
  EXPECT_EQ(x.LookAt("LINK.ZUB"), Target::IsArchive);
  EXPECT_EQ(x.LookAt("A.ZUB"), Target::Free);
  EXPECT_TRUE(host::files::TryClose(archive));
}

// The look for a file to be made next, by the faithful rule: a free name
// gets its file at once, exclusively, and the Create that follows hands
// that file over; anything that stands at the name is looked at and left
// as it is, as LookAt finds it. Under the whole-file rule nothing is made
// at a name before the file is complete. A file made and not taken stays,
// empty, as any file the faithful rule gives up.
TEST_F(ExtractionTest, ALookForANewFileCreatesItFirst) {
  MakeFile("A.ZUB", "an archive");
  MakeFile("THEIRS", "theirs");
  fs::create_directory(Path("DIR"));
  host::files::File archive;
  ASSERT_TRUE(host::files::TryOpenRead(Path("A.ZUB"), archive));
  struct Case {
    const char* Name;
    Rule By;
    Target Want;
    std::vector<std::string> NamesAfterLook;
  };
  const std::vector<std::string> standing = {"A.ZUB", "DIR", "THEIRS"};
  const std::vector<std::string> withNew = {"A.ZUB", "DIR", "NEW", "THEIRS"};
  const std::vector<Case> cases = {
      {"NEW", Rule::Faithful, Target::Free, withNew},     {"NEW", Rule::Whole, Target::Free, standing},
      {"THEIRS", Rule::Faithful, Target::Exists, standing}, {"DIR", Rule::Faithful, Target::Exists, standing},
      {"A.ZUB", Rule::Faithful, Target::IsArchive, standing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.By == Rule::Faithful ? " faithful" : " whole"));
    fs::remove(Path("NEW"));
    Extraction x(c.By);
    ASSERT_TRUE(x.Open(dir_.string()));
    x.KnowArchive(archive);
    EXPECT_EQ(x.LookAtToCreate(c.Name), c.Want);
    EXPECT_EQ(Names(), c.NamesAfterLook);
    EXPECT_EQ(Content(Path("THEIRS")), "theirs");
    EXPECT_EQ(Content(Path("A.ZUB")), "an archive");
    if (c.Want == Target::Free) {
      host::files::File f;
      ASSERT_TRUE(x.Create(c.Name, false, f).Ok());
      WriteText(f, "new file");
      EXPECT_TRUE(x.Finish(f, Header()).Ok());
      EXPECT_EQ(Content(Path(c.Name)), "new file");
      EXPECT_EQ(Names(), withNew);
    }
    x.Close();
  }
  // Made and never taken: the next look, or the end, leaves it empty.
  for (const bool closing : {false, true}) {
    fs::remove(Path("NEW"));
    Extraction x(Rule::Faithful);
    ASSERT_TRUE(x.Open(dir_.string()));
    EXPECT_EQ(x.LookAtToCreate("NEW"), Target::Free);
    if (closing) {
      x.Close();
    } else {
      EXPECT_EQ(x.LookAt("OTHER"), Target::Free);
    }
    EXPECT_EQ(Names(), withNew);
    EXPECT_EQ(Content(Path("NEW")), "");
  }
  EXPECT_TRUE(host::files::TryClose(archive));
}

// A name the run has just written is looked at, not created first: its own
// file there is found and swapped off the name as LookAt's look does, and
// each file of the name is the whole one in turn.
TEST_F(ExtractionTest, ALookForANewFileOfARepeatedNameFindsTheRunsOwnFile) {
  Extraction x(Rule::Faithful);
  ASSERT_TRUE(x.Open(dir_.string()));
  for (const std::string text : {"first", "second", "third"}) {
    const Target target = x.LookAtToCreate("X");
    EXPECT_EQ(target, text == "first" ? Target::Free : Target::Exists);
    host::files::File f;
    ASSERT_TRUE(x.Create("X", target != Target::Free, f).Ok());
    WriteText(f, text);
    EXPECT_TRUE(x.Finish(f, Header()).Ok());
    EXPECT_EQ(Content(Path("X")), text);
    EXPECT_EQ(Names(), std::vector<std::string>{"X"});
  }
}

// Opening a destination leaves the working directory where it was: the
// check that it can be entered asks the system without entering it.
TEST_F(ExtractionTest, OpeningADestinationLeavesTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  bool moved = false;
  for (int i = 0; i < 200 && !moved; ++i) {
    Extraction x(Rule::Whole);
    ASSERT_TRUE(x.Open(dir_.string()));
    moved = fs::current_path() != before;
  }
  EXPECT_FALSE(moved);
  Extraction x(Rule::Whole);
  EXPECT_FALSE(x.Open(Path("missing")));
  MakeFile("file", "");
  EXPECT_FALSE(x.Open(Path("file")));
}

// Two extractions in two threads into two folders at once, each with its
// own outputs: every file whole, nothing left under a temporary name.
TEST_F(ExtractionTest, TwoExtractionsRunAtOnce) {
  fs::create_directory(Path("one"));
  fs::create_directory(Path("two"));
  const auto work = [this](const std::string& folder, char fill) {
    Extraction x(Rule::Whole);
    ASSERT_TRUE(x.Open(Path(folder)));
    for (int i = 0; i < 200; ++i) {
      EXPECT_TRUE(Put(x, "F" + std::to_string(i % 7), std::string(1000 + i, fill)).Ok());
    }
  };
  std::thread a(work, "one", 'a');
  std::thread b(work, "two", 'b');
  a.join();
  b.join();
  for (const auto& [folder, fill] : {std::pair{"one", 'a'}, std::pair{"two", 'b'}}) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path(folder))) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 7u) << folder;
    for (int i = 0; i < 7; ++i) {
      const int last = 199 - ((199 - i) % 7);
      EXPECT_EQ(Content(Path(std::string(folder) + "/F" + std::to_string(i))), std::string(1000 + last, fill));
    }
  }
}

}  // namespace

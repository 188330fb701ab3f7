// File operations on a scratch directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/cmdline.h"
#include "host/files.h"
#include "posix/host.h"
#include "unzub/ending_io.h"
#include "unzub/process.h"
#include "unzub/locations.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory for each test, removed afterwards.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "unzub-platform-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void MakeFile(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    chmod(Path(name).c_str(), mode);
  }
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

using FilesDeathTest = FilesTest;
using HeaderBytes = std::array<std::uint8_t, 34>;
using WriteBuffer = std::array<std::uint8_t, 8192>;

// The failure report goes to standard output; a death test sees stderr.
#define REPORT_TO_STDERR() dup2(STDERR_FILENO, STDOUT_FILENO)

TEST(ErrnoMapping, Table) {
  struct Case {
    int Errno;
    int Failure;
  };
  const Case cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},    {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},   {EISDIR, 5},       {ETXTBSY, 5},  {EBADF, 6},   {EROFS, 150},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},     {EIO, 162},    {ENXIO, 152}, {ENODEV, 152},
      {EINVAL, 5},   {ESPIPE, 156},  {EEXIST, 5},       {0, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(host::FailureFromErrno(c.Errno), c.Failure) << "errno " << c.Errno;
}

TEST_F(FilesTest, TryOpenReadAcceptsOnlyReadableNonDirectories) {
  MakeFile("a.txt", "abc");
  MakeFile("ro.txt", "r", 0444);
  fs::create_directory(Path("sub"));
  struct Case {
    std::string Path;
    bool Opens;
  };
  const Case cases[] = {
      {Path("a.txt"), true},  {Path("ro.txt"), true},          {Path("sub"), false},
      {Path("none"), false},  {Path("a.txt/x"), false},        {"", false},
      {Path("a.txt") + std::string(1, '\0') + "x", false},
  };
  for (const Case& c : cases) {
    host::files::File f;
    EXPECT_EQ(host::files::TryOpenRead(c.Path, f), c.Opens) << c.Path;
    if (c.Opens) {
      EXPECT_TRUE(host::files::TryClose(f));
      EXPECT_EQ(f.Handle, -1);
    }
  }
}

TEST_F(FilesTest, FifoWithoutWriterDoesNotBlockTheOpen) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  host::files::File f;
  ASSERT_TRUE(host::files::TryOpenRead(Path("fifo"), f));
  EXPECT_TRUE(host::files::TryClose(f));
}

TEST_F(FilesTest, ReadBlockReadsUntilCountOrEnd) {
  MakeFile("data", "0123456789");
  host::files::File f = unzub::OpenRead(Path("data"));
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(unzub::ReadBlock(f, buf.data(), 4), 4);
  EXPECT_EQ(unzub::ReadBlock(f, buf.data(), 16), 6);
  EXPECT_EQ(buf[0], '4');
  EXPECT_EQ(unzub::ReadBlock(f, buf.data(), 16), 0);
  unzub::Seek(f, 100);  // past the end: fine, nothing to read
  EXPECT_EQ(unzub::ReadBlock(f, buf.data(), 16), 0);
  unzub::Seek(f, 8);
  EXPECT_EQ(unzub::ReadBlock(f, buf.data(), 16), 2);
  unzub::Close(f);
}

TEST_F(FilesTest, ReadBlockGathersPartialReads) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([w = fds[1]] {
    for (const char* part : {"abc", "defg", "h"}) {
      EXPECT_EQ(write(w, part, std::char_traits<char>::length(part)), static_cast<ssize_t>(std::char_traits<char>::length(part)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(w);
  });
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(unzub::ReadBlock(host::files::File{fds[0]}, buf.data(), 7), 7);
  EXPECT_EQ(unzub::ReadBlock(host::files::File{fds[0]}, buf.data(), 16), 1);
  EXPECT_EQ(buf[0], 'h');
  writer.join();
  close(fds[0]);
}

TEST_F(FilesTest, CreateWritesTruncatesAndFollowsUmask) {
  MakeFile("out", "old content that is long");
  const mode_t old = umask(022);
  host::files::File f = unzub::CreateOutputFile(Path("out"));
  const std::string text = "new";
  unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>(text.data()), 3);
  unzub::Close(f);
  host::files::File g = unzub::CreateOutputFile(Path("fresh"));
  unzub::Close(g);
  umask(old);
  EXPECT_EQ(Content(Path("out")), "new");
  struct stat st {};
  ASSERT_EQ(stat(Path("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FilesTest, CreateReplacesSymlinkAndLeavesItsTargetAlone) {
  MakeFile("target", "precious");
  ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  for (const char* name : {"link", "dangling"}) {
    host::files::File f = unzub::CreateOutputFile(Path(name));
    unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>("x"), 1);
    unzub::Close(f);
    struct stat st {};
    ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(Content(Path(name)), "x");
  }
  EXPECT_EQ(Content(Path("target")), "precious");
  EXPECT_FALSE(fs::exists(Path("nowhere")));
}

// Names left in a directory by the temporary files of unfinished outputs.
std::vector<std::string> TemporaryNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".unzub-", 0) == 0) names.push_back(name);
  }
  return names;
}

void WriteText(host::files::File f, const std::string& text) {
  unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(text.size()));
}

TEST_F(FilesTest, KindAtLooksAtTheNameItself) {
  MakeFile("file", "x");
  MakeFile("writeonly", "x", 0200);
  MakeFile("noaccess", "x", 0);
  fs::create_directory(Path("dir"));
  ASSERT_EQ(symlink(Path("file").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(symlink(Path("dir").c_str(), Path("dirlink").c_str()), 0);
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  struct Case {
    std::string Name;
    host::files::PathKind Kind;
  };
  const Case cases[] = {
      {"missing", host::files::PathKind::Nothing},  {"file", host::files::PathKind::File},
      {"writeonly", host::files::PathKind::File},   {"noaccess", host::files::PathKind::File},
      {"dir", host::files::PathKind::Directory},    {"link", host::files::PathKind::Other},
      {"dirlink", host::files::PathKind::Other},    {"dangling", host::files::PathKind::Other},
      {"fifo", host::files::PathKind::Other},       {"dir/x", host::files::PathKind::Other},
      {"", host::files::PathKind::Nothing},
  };
  host::files::Directory d;
  ASSERT_TRUE(host::files::TryOpenDirectory(dir_.string(), d));
  for (const Case& c : cases) EXPECT_EQ(host::files::KindAt(d, c.Name), c.Kind) << c.Name;
  host::files::CloseDirectory(d);
}

TEST_F(FilesTest, IsSameFileKnowsEveryNameOfTheOpenFile) {
  MakeFile("archive", "data");
  MakeFile("other", "data");
  fs::create_directory(Path("sub"));
  ASSERT_EQ(link(Path("archive").c_str(), Path("sub/HARD").c_str()), 0);
  ASSERT_EQ(symlink(Path("archive").c_str(), Path("soft").c_str()), 0);
  host::files::File archive = unzub::OpenRead(Path("archive"));
  host::files::Directory d;
  host::files::Directory sub;
  ASSERT_TRUE(host::files::TryOpenDirectory(dir_.string(), d));
  ASSERT_TRUE(host::files::TryOpenDirectory(Path("sub/../sub/"), sub));
  EXPECT_TRUE(host::files::IsSameFile(archive, d, "archive"));
  EXPECT_TRUE(host::files::IsSameFile(archive, sub, "HARD"));
  EXPECT_FALSE(host::files::IsSameFile(archive, d, "soft"));  // a link is replaced, never followed
  EXPECT_FALSE(host::files::IsSameFile(archive, d, "other"));
  EXPECT_FALSE(host::files::IsSameFile(archive, d, "missing"));
  EXPECT_FALSE(host::files::IsSameFile(archive, d, ""));
  host::files::CloseDirectory(sub);
  host::files::CloseDirectory(d);
  unzub::Close(archive);
}

// A replaced file is a new file: the old one's other names keep their
// bytes, and its mode is not carried over.
TEST_F(FilesTest, ReplacedFileIsANewFile) {
  const mode_t old = umask(027);
  struct Case {
    mode_t Before;
  };
  for (const Case c : {Case{04755}, Case{0600}, Case{0777}}) {
    MakeFile("out", "old bytes", c.Before);
    ASSERT_EQ(link(Path("out").c_str(), Path("other-name").c_str()), 0);
    host::files::File f = unzub::CreateOutputFile(Path("out"));
    WriteText(f, "new");
    // Until the file is closed its name holds the old file.
    EXPECT_EQ(Content(Path("out")), "old bytes");
    unzub::Close(f);
    EXPECT_EQ(Content(Path("out")), "new");
    EXPECT_EQ(Content(Path("other-name")), "old bytes");
    struct stat st {};
    ASSERT_EQ(stat(Path("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << c.Before;
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_TRUE(TemporaryNames(dir_).empty());
    fs::remove(Path("other-name"));
  }
  umask(old);
}

// Two outputs for the same name at once: the name ends up with exactly one
// of them, never a mix. Where something stood, each is written aside and
// the last one closed takes the name; where nothing stood, the first is made
// at the name and a later one replaces it once closed.
TEST_F(FilesTest, OutputsForTheSameNameNeverMix) {
  MakeFile("same", "old bytes");
  host::files::File a = unzub::CreateOutputFile(Path("same"));
  host::files::File b = unzub::CreateOutputFile(Path("same"));
  WriteText(a, std::string(100, 'a'));
  WriteText(b, "bb");
  unzub::Close(b);
  EXPECT_EQ(Content(Path("same")), "bb");
  unzub::Close(a);
  EXPECT_EQ(Content(Path("same")), std::string(100, 'a'));
  EXPECT_TRUE(TemporaryNames(dir_).empty());

  host::files::File first = unzub::CreateOutputFile(Path("new"));
  host::files::File second = unzub::CreateOutputFile(Path("new"));
  WriteText(first, std::string(100, 'a'));
  WriteText(second, "bb");
  unzub::Close(second);
  EXPECT_EQ(Content(Path("new")), "bb");
  unzub::Close(first);
  EXPECT_EQ(Content(Path("new")), "bb");
  EXPECT_TRUE(TemporaryNames(dir_).empty());
}

// The directory handle keeps naming the directory it was opened as, when its
// path is moved away and a link put in its place.
TEST_F(FilesTest, OutputsGoToTheOpenedDirectoryAfterItsPathIsSwapped) {
  fs::create_directory(Path("dest"));
  fs::create_directory(Path("elsewhere"));
  host::files::Directory d;
  ASSERT_TRUE(host::files::TryOpenDirectory(Path("dest"), d));
  fs::rename(Path("dest"), Path("moved"));
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("dest").c_str()), 0);
  host::files::File f = unzub::CreateOutputFile(d, "A.TXT");
  WriteText(f, "here");
  unzub::Close(f);
  host::files::CloseDirectory(d);
  EXPECT_EQ(Content(Path("moved/A.TXT")), "here");
  EXPECT_FALSE(fs::exists(Path("elsewhere/A.TXT")));
}

// A failure while an output is written: what reached it stands at its name,
// and no temporary name is left.
// Every way out of the program with a file half written: a file that stood
// at its name stays byte for byte (also one that came there meanwhile, and
// a link); where nothing stood, the bytes written so far stand there. No
// temporary name is left either way.
TEST_F(FilesDeathTest, WayOutNeverPutsAnUnfinishedOutputOverAnOldFile) {
  struct Case {
    const char* Name;
    const char* Before;   // what stands at the name before the file is created, nullptr: nothing
    const char* Planted;  // what comes to the name while it is written, nullptr: nothing
    const char* After;    // what stands at the name afterwards
  };
  const Case cases[] = {
      {"new", nullptr, nullptr, "partial"},
      {"old", "old bytes", nullptr, "old bytes"},
      {"empty", "", nullptr, ""},
      {"meanwhile", nullptr, "came meanwhile", "came meanwhile"},
  };
  for (const Case& c : cases) {
    if (c.Before != nullptr) MakeFile(c.Name, c.Before);
    EXPECT_EXIT(
        {
          REPORT_TO_STDERR();
          host::files::File f = unzub::CreateOutputFile(Path(c.Name));
          unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>("partial"), 7);
          unzub::FlushFile(f);
          if (c.Planted != nullptr) MakeFile(c.Name, c.Planted);
          unzub::RunError(101, unzub::kAtWrite);
        },
        testing::ExitedWithCode(101), "Runtime error 101 at 0001:0149")
        << c.Name;
    EXPECT_EQ(Content(Path(c.Name)), c.After) << c.Name;
  }
  ASSERT_EQ(symlink("target", Path("link").c_str()), 0);
  MakeFile("target", "pointed to");
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        host::files::File f = unzub::CreateOutputFile(Path("link"));
        unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>("partial"), 7);
        unzub::RunError(101, unzub::kAtWrite);
      },
      testing::ExitedWithCode(101), "");
  struct stat st {};
  ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Content(Path("target")), "pointed to");
  EXPECT_TRUE(TemporaryNames(dir_).empty());
}

// A close that does not complete the file (its gathered bytes cannot be
// written out) gives it up as the way out does.
TEST_F(FilesTest, TryCloseOfAnUnwrittenOutputKeepsTheOldFile) {
  MakeFile("out", "old bytes");
  MakeFile("reading", "");
  host::files::File f = unzub::CreateOutputFile(Path("out"));
  unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>("partial"), 7);
  // A descriptor open for reading only takes the output's place under the
  // layer: the gathered bytes cannot go out.
  const int fd = static_cast<int>(f.Handle);
  const int reading = open(Path("reading").c_str(), O_RDONLY);
  ASSERT_GE(reading, 0);
  ASSERT_EQ(dup2(reading, fd), fd);
  close(reading);
  EXPECT_FALSE(host::files::TryClose(f));
  EXPECT_EQ(Content(Path("out")), "old bytes");
  EXPECT_TRUE(TemporaryNames(dir_).empty());
}

// While it is written only its owner may open the file, whatever the umask;
// complete, it has 0666 less the umask, less every write bit when the
// read-only attribute was given.
TEST_F(FilesTest, OutputIsTheOwnersAloneUntilComplete) {
  struct Case {
    mode_t Umask;
    std::uint16_t Attributes;
    mode_t Final;
  };
  const Case cases[] = {{0, 0x20, 0666}, {002, 0, 0664}, {022, 0, 0644}, {0, 0x01, 0444},
                        {077, 0x21, 0400}, {0200, 0, 0466}, {0600, 0, 0066}};
  // The first time nothing stands at the name and the file is made there;
  // the second time it replaces that one and is written aside.
  for (const bool replaces : {false, true}) {
    SCOPED_TRACE(replaces ? "replacing a file" : "where nothing stood");
    if (replaces) {
      MakeFile("out", "old bytes");
    } else {
      fs::remove(Path("out"));
    }
    for (const Case& c : cases) {
      const mode_t old = umask(c.Umask);
      host::files::File f = unzub::CreateOutputFile(Path("out"));
      umask(old);
      unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>("bytes"), 5);
      unzub::FlushFile(f);
      const std::vector<std::string> temporary = TemporaryNames(dir_);
      struct stat st {};
      if (replaces) {
        ASSERT_EQ(temporary.size(), 1u);
        ASSERT_EQ(stat((dir_ / temporary[0]).c_str(), &st), 0);
      } else {
        ASSERT_TRUE(temporary.empty());
        ASSERT_EQ(stat(Path("out").c_str(), &st), 0);
      }
      EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << c.Umask;
      static_cast<void>(host::files::SetFileAttributeBits(f, c.Attributes));
      EXPECT_EQ(unzub::ClosePlaced(f), 0);
      ASSERT_EQ(stat(Path("out").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.Final) << "umask " << c.Umask << " attributes " << c.Attributes;
      chmod(Path("out").c_str(), 0644);
      // Where nothing stood the next case needs nothing there either.
      if (!replaces) fs::remove(Path("out"));
    }
  }
}

// The rules of one extraction over these primitives (the run's own file of
// a name swapped and removed, something that comes to a name meanwhile,
// files never written again once at their names) are tested in
// extract/posix/extraction_test.cpp.

// A write that fails (here at a file size limit) leaves the file not
// complete, also for a caller that closes it after the failure to keep
// what it wrote: a file that stood at the name stays byte for byte, and
// where none stood the bytes written so far are there. Through the write
// buffer and by whole pieces that go past it.
TEST_F(FilesDeathTest, FileWithAFailedWriteIsNotComplete) {
  struct Case {
    const char* Label;
    bool Stood;
    std::size_t Piece;
  };
  const Case cases[] = {{"gathered, over a file", true, 1000},
                        {"whole pieces, over a file", true, 65536},
                        {"gathered, where none stood", false, 1000},
                        {"whole pieces, where none stood", false, 65536}};
  constexpr rlim_t kLimit = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(Path("out"));
    if (c.Stood) MakeFile("out", "old bytes");
    EXPECT_EXIT(
        {
          signal(SIGXFSZ, SIG_IGN);
          rlimit limit{};
          limit.rlim_cur = limit.rlim_max = kLimit;
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
          host::files::File f = unzub::CreateOutputFile(Path("out"));
          const std::vector<std::uint8_t> piece(c.Piece, 'n');
          bool failed = false;
          for (int i = 0; i < 200 && !failed; ++i) {
            failed = host::files::TryWriteBlock(f, piece.data(), static_cast<std::int32_t>(piece.size())) != 0;
          }
          if (!failed) std::_Exit(3);
          // Not complete: the close says so.
          std::_Exit(host::files::TryClose(f) ? 4 : 0);
        },
        testing::ExitedWithCode(0), "");
    const std::string left = Content(Path("out"));
    const std::string want = c.Stood ? std::string("old bytes") : std::string(static_cast<std::size_t>(kLimit), 'n');
    EXPECT_TRUE(left == want) << left.size() << " bytes";
    EXPECT_TRUE(TemporaryNames(dir_).empty());
  }
}

// A rename the host refuses (here: an immutable file at the name) is handed
// back, not reported: the old file stays and no temporary name is left.
TEST_F(FilesTest, RefusedRenameIsReturnedAndKeepsTheOldFile) {
  MakeFile("fixed", "old bytes");
  const std::string command = "chattr +i '" + Path("fixed") + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "chattr +i is not possible here (needs root and ext2/3/4, xfs, btrfs)";
  host::files::File f = unzub::CreateOutputFile(Path("fixed"));
  unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>("new"), 3);
  const int refused = unzub::ClosePlaced(f);
  static_cast<void>(std::system(("chattr -i '" + Path("fixed") + "'").c_str()));
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(Content(Path("fixed")), "old bytes");
  EXPECT_TRUE(TemporaryNames(dir_).empty());
}

// More outputs at once than the layer keeps records for: failure 4, as for
// too many open files; the others still reach their names.
TEST_F(FilesDeathTest, TooManyOutputsAtOnceIs4) {
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        for (int i = 0; i < 17; ++i) {
          host::files::File f = unzub::CreateOutputFile(Path("OUT" + std::to_string(i)));
          WriteText(f, "x");
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(4), "Runtime error 004 at 0001:0084");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Content(Path("OUT" + std::to_string(i))), "x") << i;
  EXPECT_FALSE(fs::exists(Path("OUT16")));
  EXPECT_TRUE(TemporaryNames(dir_).empty());
}

TEST_F(FilesDeathTest, CreateRefusesNamesThatAreNoFileName) {
  struct Case {
    std::string Name;
    int Failure;
  };
  const Case cases[] = {{"", 2}, {"a/b", 3}, {".", 5}, {"..", 5}, {std::string(256, 'n'), 3},
                        {std::string("a") + '\0' + "b", 3}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          REPORT_TO_STDERR();
          host::files::Directory d;
          if (!host::files::TryOpenDirectory(dir_.string(), d)) std::_Exit(99);
          [[maybe_unused]] host::files::File f = unzub::CreateOutputFile(d, c.Name);
          std::_Exit(0);
        },
        testing::ExitedWithCode(c.Failure), "Runtime error")
        << c.Name;
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(FilesDeathTest, CreateRefusesReadOnlyFileEvenAsRoot) {
  MakeFile("ro", "keep", 0444);
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        [[maybe_unused]] host::files::File f = unzub::CreateOutputFile(Path("ro"));
      },
      testing::ExitedWithCode(5), "Runtime error 005 at ....:....\\.");
  EXPECT_EQ(Content(Path("ro")), "keep");
}

TEST_F(FilesDeathTest, CreateRefusesDirectoryAndSpecialFiles) {
  fs::create_directory(Path("dir"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  for (const char* name : {"dir", "fifo"}) {
    EXPECT_EXIT(
        {
          REPORT_TO_STDERR();
          [[maybe_unused]] host::files::File f = unzub::CreateOutputFile(Path(name));
        },
        testing::ExitedWithCode(5), "Runtime error 005 at ....:....\\.\r\n")
        << name;
  }
}

// The returning form refuses what CreateOutputFile refuses, with the same
// numbers, and the process goes on; what stood at the name stays.
TEST_F(FilesTest, TryCreateReturnsTheRefusalsAndCreatesNothing) {
  MakeFile("ro", "keep", 0444);
  fs::create_directory(Path("dir"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  struct Case {
    std::string Name;
    int Failure;
  };
  const Case cases[] = {{"", 2}, {"a/b", 3}, {".", 5}, {"..", 5}, {std::string(256, 'n'), 3},
                        {"ro", 5}, {"dir", 5}, {"fifo", 5}};
  host::files::Directory d;
  ASSERT_TRUE(host::files::TryOpenDirectory(dir_.string(), d));
  for (const Case& c : cases) {
    host::files::File f;
    EXPECT_EQ(host::files::TryCreateOutputFile(d, c.Name, f), c.Failure) << c.Name;
    EXPECT_EQ(f.Handle, -1) << c.Name;
  }
  host::files::File ok;
  ASSERT_EQ(host::files::TryCreateOutputFile(d, "new", ok), 0);
  unzub::WriteBlock(ok, reinterpret_cast<const std::uint8_t*>("made"), 4);
  ASSERT_TRUE(host::files::TryClose(ok));
  host::files::CloseDirectory(d);
  EXPECT_EQ(Content(Path("ro")), "keep");
  EXPECT_EQ(Content(Path("new")), "made");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dir", "fifo", "new", "ro"}));
}

TEST_F(FilesDeathTest, OpenFailuresCarryTheirNumbers) {
  MakeFile("file", "x");
  struct Case {
    std::string Path;
    int Failure;
    const char* Report;
  };
  const Case cases[] = {
      {Path("missing"), 2, "Runtime error 002 at "},
      {Path("file/inside"), 3, "Runtime error 003 at "},
      {Path("dir-that-is-no-file"), 5, "Runtime error 005 at "},
  };
  fs::create_directory(Path("dir-that-is-no-file"));
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          REPORT_TO_STDERR();
          [[maybe_unused]] host::files::File f = unzub::OpenRead(c.Path);
        },
        testing::ExitedWithCode(c.Failure), c.Report)
        << c.Path;
  }
}

TEST_F(FilesDeathTest, ShortReadOfFixedSizeIs100) {
  MakeFile("short", "12345");
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        host::files::File f = unzub::OpenRead(Path("short"));
        HeaderBytes header{};
        unzub::ReadExact(f, header.data(), 5);  // exact: fine
        unzub::Seek(f, 0);
        unzub::ReadExact(f, header.data(), 34);
      },
      testing::ExitedWithCode(100), "Runtime error 100 at ....:....\\.");
}

TEST_F(FilesDeathTest, FullDiskWriteIs101) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        const int fd = open("/dev/full", O_WRONLY);
        WriteBuffer block{};
        unzub::WriteBlock(host::files::File{fd}, block.data(), static_cast<std::int32_t>(block.size()));
      },
      testing::ExitedWithCode(101), "Runtime error 101 at ....:....\\.");
}

TEST_F(FilesDeathTest, CloseOfABadHandleIs6) {
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        host::files::File f{1000};
        unzub::Close(f);
      },
      testing::ExitedWithCode(6), "Runtime error 006 at ");
}

TEST_F(FilesTest, SetFileTimeAppliesLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  MakeFile("t", "x");
  host::files::File f = unzub::OpenRead(Path("t"));
  // 2021-07-15 13:45:58: date word (41 << 9 | 7 << 5 | 15), time word (13 << 11 | 45 << 5 | 29).
  const std::uint32_t packed = (std::uint32_t{41u << 9 | 7u << 5 | 15u} << 16) | (13u << 11 | 45u << 5 | 29u);
  EXPECT_TRUE(host::files::SetFileTime(f, packed));
  struct stat st {};
  ASSERT_EQ(fstat(f.Handle, &st), 0);
  EXPECT_EQ(st.st_mtime, 1626356758);
  EXPECT_EQ(st.st_atime, 1626356758);
  // 29 February of a leap year is a real date.
  EXPECT_TRUE(host::files::SetFileTime(f, std::uint32_t{20u << 9 | 2u << 5 | 29u} << 16));
  ASSERT_EQ(fstat(f.Handle, &st), 0);
  EXPECT_EQ(st.st_mtime, 951782400);  // 2000-02-29 00:00:00
  unzub::Close(f);
}

TEST_F(FilesTest, SetFileTimeRejectsImpossibleDates) {
  setenv("TZ", "UTC", 1);
  tzset();
  MakeFile("t", "x");
  host::files::File f = unzub::OpenRead(Path("t"));
  ASSERT_TRUE(host::files::SetFileTime(f, std::uint32_t{10u << 9 | 1u << 5 | 1u} << 16));  // 1990-01-01
  struct Case {
    int Year, Month, Day, Hour, Minute, HalfSeconds;
  };
  const Case cases[] = {
      {2001, 0, 10, 0, 0, 0},  {2001, 13, 10, 0, 0, 0}, {2001, 5, 0, 0, 0, 0},  {2001, 2, 29, 0, 0, 0},
      {2100, 2, 29, 0, 0, 0},  {2001, 2, 31, 0, 0, 0},  {2001, 4, 31, 0, 0, 0}, {2001, 5, 5, 24, 0, 0},
      {2001, 5, 5, 0, 60, 0},  {2001, 5, 5, 0, 0, 30},
  };
  for (const Case& c : cases) {
    const std::uint32_t date = static_cast<std::uint32_t>((c.Year - 1980) << 9 | c.Month << 5 | c.Day);
    const std::uint32_t time = static_cast<std::uint32_t>(c.Hour << 11 | c.Minute << 5 | c.HalfSeconds);
    EXPECT_FALSE(host::files::SetFileTime(f, date << 16 | time)) << c.Year << "-" << c.Month << "-" << c.Day;
  }
  struct stat st {};
  ASSERT_EQ(fstat(f.Handle, &st), 0);
  EXPECT_EQ(st.st_mtime, 631152000);  // still 1990-01-01
  unzub::Close(f);
}

TEST_F(FilesTest, ReadOnlyAttributeTakesEveryWriteBitAway) {
  struct Case {
    std::uint16_t Attributes;
    mode_t Before, After;
  };
  const Case cases[] = {
      {0x01, 0666, 0444}, {0x21, 0754, 0554}, {0x27, 0640, 0440},
      {0x00, 0664, 0664}, {0x02, 0600, 0600}, {0x24, 0644, 0644},
  };
  for (const Case& c : cases) {
    MakeFile("a", "x", c.Before);
    host::files::File f = unzub::OpenRead(Path("a"));
    EXPECT_TRUE(host::files::SetFileAttributeBits(f, c.Attributes));
    unzub::Close(f);
    struct stat st {};
    ASSERT_EQ(stat(Path("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.After) << std::hex << c.Attributes;
    chmod(Path("a").c_str(), 0644);
    fs::remove(Path("a"));
  }
}

TEST_F(FilesTest, OpenDirectoryAcceptsEnterableDirectoriesAndLeavesCurrentDirectory) {
  fs::create_directory(Path("sub"));
  MakeFile("file", "x");
  const fs::path before = fs::current_path();
  struct Case {
    std::string Path;
    bool Enters;
  };
  const Case cases[] = {
      {"", true},
      {Path("sub"), true},
      {Path("sub") + "/", true},
      {Path("file"), false},
      {Path("missing"), false},
      {Path("sub") + std::string(1, '\0'), false},
  };
  for (const Case& c : cases) {
    host::files::Directory d;
    EXPECT_EQ(host::files::TryOpenDirectory(c.Path, d), c.Enters) << c.Path;
    if (c.Enters) {
      EXPECT_GE(d.Handle, 0);
      host::files::CloseDirectory(d);
    }
    EXPECT_EQ(d.Handle, -1);
    EXPECT_EQ(fs::current_path(), before);
  }
}

}  // namespace

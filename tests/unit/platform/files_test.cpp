// File operations on a scratch directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/posix/host.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory for each test, removed afterwards.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "unzub-platform-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so the pattern must be a writable
    // string and is the directory's path only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Removing what a directory holds needs write and search rights on it, so owner rights are
    // added first. The error code overloads keep a failed cleanup from throwing.
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void MakeFile(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    // The mode is set after writing, so a 0444 file can still be filled, and chmod, unlike the
    // creation of a file, is not cut by the umask.
    chmod(Path(name).c_str(), mode);
  }
  // Takes a full path, not a name within the directory. A file that cannot be opened reads as an
  // empty string.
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
  // The death tests below meet these numbers again as exit codes: a missing file ends with 2, a
  // path through a plain file with 3, a full disk with 101.
  const Case cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},    {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},   {EISDIR, 5},       {ETXTBSY, 5},  {EBADF, 6},   {EROFS, 150},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},     {EIO, 162},    {ENXIO, 152}, {ENODEV, 152},
      {EINVAL, 5},   {ESPIPE, 5},  {EEXIST, 5},       {0, 5},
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
  // The last path contains a NUL. Cut off there as a C string it would name a.txt, which exists,
  // so it must be refused on its full length.
  const Case cases[] = {
      {Path("a.txt"), true},  {Path("ro.txt"), true},          {Path("sub"), false},
      {Path("none"), false},  {Path("a.txt/x"), false},        {"", false},
      {Path("a.txt") + std::string(1, '\0') + "x", false},
  };
  for (const Case& c : cases) {
    files::File f;
    EXPECT_EQ(files::TryOpenRead(c.Path, f), c.Opens) << c.Path;
    if (c.Opens) {
      EXPECT_TRUE(files::TryClose(f));
      // A successful close also resets the handle, so the object no longer names a descriptor the
      // system may give out again.
      EXPECT_EQ(f.Handle, -1);
    }
  }
}

TEST_F(FilesTest, FifoWithoutWriterDoesNotBlockTheOpen) {
  // A plain open of a FIFO for reading waits until a writer appears; if TryOpenRead did that, the
  // test would hang here instead of failing.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  files::File f;
  ASSERT_TRUE(files::TryOpenRead(Path("fifo"), f));
  EXPECT_TRUE(files::TryClose(f));
}

TEST_F(FilesTest, ReadBlockReadsUntilCountOrEnd) {
  MakeFile("data", "0123456789");
  files::File f = files::OpenRead(Path("data"));
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(files::ReadBlock(f, buf.data(), 4), 4);
  // Only 6 of the 10 bytes are left. A short count is no failure, and 0 then tells the end.
  EXPECT_EQ(files::ReadBlock(f, buf.data(), 16), 6);
  EXPECT_EQ(buf[0], '4');
  EXPECT_EQ(files::ReadBlock(f, buf.data(), 16), 0);
  files::Seek(f, 100);  // past the end: fine, nothing to read
  EXPECT_EQ(files::ReadBlock(f, buf.data(), 16), 0);
  // Seek counts from the start of the file, so position 8 leaves 2 bytes.
  files::Seek(f, 8);
  EXPECT_EQ(files::ReadBlock(f, buf.data(), 16), 2);
  files::Close(f);
}

TEST_F(FilesTest, ReadBlockGathersPartialReads) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The parts of 3, 4 and 1 bytes come with pauses, so a single read of the pipe can return less
  // than was asked for. The first ReadBlock has to join 3 + 4 to get its 7.
  std::thread writer([w = fds[1]] {
    for (const char* part : {"abc", "defg", "h"}) {
      EXPECT_EQ(write(w, part, std::char_traits<char>::length(part)), static_cast<ssize_t>(std::char_traits<char>::length(part)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The second ReadBlock asks for 16 bytes and gets 1. Only the closed write end tells it that
    // no more will come; without this it would wait forever.
    close(w);
  });
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(files::ReadBlock(files::File{fds[0]}, buf.data(), 7), 7);
  EXPECT_EQ(files::ReadBlock(files::File{fds[0]}, buf.data(), 16), 1);
  EXPECT_EQ(buf[0], 'h');
  // A std::thread that is destroyed while still joinable ends the program.
  writer.join();
  close(fds[0]);
}

TEST_F(FilesTest, CreateWritesTruncatesAndFollowsUmask) {
  MakeFile("out", "old content that is long");
  // The umask holds for the whole process, so it is put back below. With 022, a file created with
  // 0666 ends up as 0644.
  const mode_t old = umask(022);
  files::File f = files::CreateFile(Path("out"));
  const std::string text = "new";
  files::WriteBlock(f, reinterpret_cast<const std::uint8_t*>(text.data()), 3);
  files::Close(f);
  files::File g = files::CreateFile(Path("fresh"));
  files::Close(g);
  umask(old);
  EXPECT_EQ(Content(Path("out")), "new");
  struct stat st {};
  ASSERT_EQ(stat(Path("fresh").c_str(), &st), 0);
  // The mask 07777 drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FilesTest, CreateReplacesSymlinkAndLeavesItsTargetAlone) {
  MakeFile("target", "precious");
  // Opened through the link, the first name would overwrite "target" and the second would create
  // "nowhere". Both must be replaced by a regular file of their own.
  ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  for (const char* name : {"link", "dangling"}) {
    files::File f = files::CreateFile(Path(name));
    files::WriteBlock(f, reinterpret_cast<const std::uint8_t*>("x"), 1);
    files::Close(f);
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(Content(Path(name)), "x");
  }
  EXPECT_EQ(Content(Path("target")), "precious");
  EXPECT_FALSE(fs::exists(Path("nowhere")));
}

TEST_F(FilesDeathTest, CreateRefusesReadOnlyFileEvenAsRoot) {
  // Root may open a 0444 file for writing, so a refusal by the system's open alone would not cover
  // that case.
  MakeFile("ro", "keep", 0444);
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        [[maybe_unused]] files::File f = files::CreateFile(Path("ro"));
      },
      testing::ExitedWithCode(5), "Runtime error 005 at ....:....\\.");
  // The exit happened in the death test's child process, so the parent can still look at the file.
  EXPECT_EQ(Content(Path("ro")), "keep");
}

TEST_F(FilesDeathTest, CreateRefusesDirectoryAndSpecialFiles) {
  fs::create_directory(Path("dir"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  // Opening a FIFO for writing can wait for a reader, so this too must end in the report and not
  // in a hang.
  for (const char* name : {"dir", "fifo"}) {
    EXPECT_EXIT(
        {
          REPORT_TO_STDERR();
          [[maybe_unused]] files::File f = files::CreateFile(Path(name));
        },
        testing::ExitedWithCode(5), "Runtime error 005 at ....:....\\.\r\n")
        << name;
  }
}

TEST_F(FilesDeathTest, OpenFailuresCarryTheirNumbers) {
  MakeFile("file", "x");
  struct Case {
    std::string Path;
    int Failure;
    const char* Report;
  };
  // The system lets a directory be opened for reading, so the 5 in the last case does not come
  // from a plain open by itself.
  const Case cases[] = {
      {Path("missing"), 2, "Runtime error 002 at "},
      {Path("file/inside"), 3, "Runtime error 003 at "},
      {Path("dir-that-is-no-file"), 5, "Runtime error 005 at "},
  };
  // The table holds only path strings, so it is enough that the directory exists before the loop.
  fs::create_directory(Path("dir-that-is-no-file"));
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          REPORT_TO_STDERR();
          [[maybe_unused]] files::File f = files::OpenRead(c.Path);
        },
        testing::ExitedWithCode(c.Failure), c.Report)
        << c.Path;
  }
}

TEST_F(FilesDeathTest, ShortReadOfFixedSizeIs100) {
  MakeFile("short", "12345");
  // The second read wants 34 bytes where 5 exist; ReadBlock would return 5, ReadExact ends the
  // program. The HeaderBytes alias keeps the comma of the array type out of the macro, which would
  // split its argument there.
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        files::File f = files::OpenRead(Path("short"));
        HeaderBytes header{};
        files::ReadExact(f, header.data(), 5);  // exact: fine
        files::Seek(f, 0);
        files::ReadExact(f, header.data(), 34);
      },
      testing::ExitedWithCode(100), "Runtime error 100 at ....:....\\.");
}

TEST_F(FilesDeathTest, FullDiskWriteIs101) {
  // Linux offers /dev/full, where a write fails with ENOSPC, which maps to 101. Systems without it
  // skip the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        const int fd = open("/dev/full", O_WRONLY);
        WriteBuffer block{};
        files::WriteBlock(files::File{fd}, block.data(), static_cast<std::int32_t>(block.size()));
      },
      testing::ExitedWithCode(101), "Runtime error 101 at ....:....\\.");
}

TEST_F(FilesDeathTest, CloseOfABadHandleIs6) {
  // Closing a descriptor that is not open gives EBADF, which maps to 6.
  EXPECT_EXIT(
      {
        REPORT_TO_STDERR();
        files::File f{1000};
        files::Close(f);
      },
      testing::ExitedWithCode(6), "Runtime error 006 at ");
}

TEST_F(FilesTest, SetFileTimeAppliesLocalTime) {
  // The packed time is taken as local time, so the zone is fixed to make the expected seconds the
  // same on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  MakeFile("t", "x");
  files::File f = files::OpenRead(Path("t"));
  // 2021-07-15 13:45:58: date word (41 << 9 | 7 << 5 | 15), time word (13 << 11 | 45 << 5 | 29).
  const std::uint32_t packed = (std::uint32_t{41u << 9 | 7u << 5 | 15u} << 16) | (13u << 11 | 45u << 5 | 29u);
  EXPECT_TRUE(files::SetFileTime(f, packed));
  struct stat st {};
  ASSERT_EQ(fstat(f.Handle, &st), 0);
  // Midnight of that day is 1626307200; 13:45:58 adds 49558 seconds. The 29 in the time word
  // counts steps of two seconds, so it stands for 58.
  EXPECT_EQ(st.st_mtime, 1626356758);
  EXPECT_EQ(st.st_atime, 1626356758);
  // 29 February of a leap year is a real date.
  EXPECT_TRUE(files::SetFileTime(f, std::uint32_t{20u << 9 | 2u << 5 | 29u} << 16));
  ASSERT_EQ(fstat(f.Handle, &st), 0);
  EXPECT_EQ(st.st_mtime, 951782400);  // 2000-02-29 00:00:00
  files::Close(f);
}

TEST_F(FilesTest, SetFileTimeRejectsImpossibleDates) {
  setenv("TZ", "UTC", 1);
  tzset();
  MakeFile("t", "x");
  files::File f = files::OpenRead(Path("t"));
  // A known time is set first, so the check at the end can tell that the rejected calls changed
  // nothing.
  ASSERT_TRUE(files::SetFileTime(f, std::uint32_t{10u << 9 | 1u << 5 | 1u} << 16));  // 1990-01-01
  struct Case {
    int Year, Month, Day, Hour, Minute, HalfSeconds;
  };
  // Each value fits its bit field, so only a calendar check can refuse it. 2100 divides by 100 but
  // not by 400 and is no leap year; 30 half seconds would be second 60.
  const Case cases[] = {
      {2001, 0, 10, 0, 0, 0},  {2001, 13, 10, 0, 0, 0}, {2001, 5, 0, 0, 0, 0},  {2001, 2, 29, 0, 0, 0},
      {2100, 2, 29, 0, 0, 0},  {2001, 2, 31, 0, 0, 0},  {2001, 4, 31, 0, 0, 0}, {2001, 5, 5, 24, 0, 0},
      {2001, 5, 5, 0, 60, 0},  {2001, 5, 5, 0, 0, 30},
  };
  for (const Case& c : cases) {
    // The year counts from 1980: 2001-02-29 packs as 21 << 9 | 2 << 5 | 29, which is 10845.
    const std::uint32_t date = static_cast<std::uint32_t>((c.Year - 1980) << 9 | c.Month << 5 | c.Day);
    const std::uint32_t time = static_cast<std::uint32_t>(c.Hour << 11 | c.Minute << 5 | c.HalfSeconds);
    EXPECT_FALSE(files::SetFileTime(f, date << 16 | time)) << c.Year << "-" << c.Month << "-" << c.Day;
  }
  struct stat st {};
  ASSERT_EQ(fstat(f.Handle, &st), 0);
  EXPECT_EQ(st.st_mtime, 631152000);  // still 1990-01-01
  files::Close(f);
}

TEST_F(FilesTest, ReadOnlyAttributeTakesEveryWriteBitAway) {
  struct Case {
    std::uint16_t Attributes;
    mode_t Before, After;
  };
  // Only bit 0x01 matters for the mode: 0x21 contains it, and 0754 without the write bits 0222 is
  // 0554. 0x02 and 0x24 lack it and leave the mode as it was.
  const Case cases[] = {
      {0x01, 0666, 0444}, {0x21, 0754, 0554}, {0x27, 0640, 0440},
      {0x00, 0664, 0664}, {0x02, 0600, 0600}, {0x24, 0644, 0644},
  };
  for (const Case& c : cases) {
    MakeFile("a", "x", c.Before);
    files::File f = files::OpenRead(Path("a"));
    EXPECT_TRUE(files::SetFileAttributes(f, c.Attributes));
    files::Close(f);
    struct stat st {};
    ASSERT_EQ(stat(Path("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.After) << std::hex << c.Attributes;
    // Without its write bit the file could not be opened for writing by the next round's MakeFile,
    // except by root; it is made writable and removed.
    chmod(Path("a").c_str(), 0644);
    fs::remove(Path("a"));
  }
}

TEST_F(FilesTest, CanEnterDirectoryLeavesCurrentDirectory) {
  fs::create_directory(Path("sub"));
  MakeFile("file", "x");
  const fs::path before = fs::current_path();
  struct Case {
    std::string Path;
    bool Enters;
  };
  // The empty path counts as the current directory. The last path would be the existing "sub" if
  // it were cut at its NUL.
  const Case cases[] = {
      {"", true},
      {Path("sub"), true},
      {Path("sub") + "/", true},
      {Path("file"), false},
      {Path("missing"), false},
      {Path("sub") + std::string(1, '\0'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::CanEnterDirectory(c.Path), c.Enters) << c.Path;
    // Checked after refusals as well as successes, since relative paths used later depend on the
    // current directory.
    EXPECT_EQ(fs::current_path(), before);
  }
}

}  // namespace

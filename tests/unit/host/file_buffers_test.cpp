// The file layer's buffers: reads and positioning served from a read
// buffer must give what the file holds, exactly as direct reads would, and
// bytes gathered for a created file must all reach it, before its time is
// set, when it is closed, and on the way out after a failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/files.h"
#include "unzub/ending_io.h"
#include "unzub/process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileBuffersTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "unzub-buffers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static Bytes Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
};

using FileBuffersDeathTest = FileBuffersTest;

Bytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Random positioning and reads of every size, small ones inside the buffer
// and large ones past it, also beyond the end of the file: every read gives
// the file's bytes from the position on, and as many as are there.
TEST_F(FileBuffersTest, ReadsAndPositionsGiveTheFilesBytes) {
  const Bytes data = Random(300000, 1);
  Write(Path("data"), data);
  host::files::File f = unzub::OpenRead(Path("data"));
  std::mt19937 rng(2);
  std::int64_t at = 0;
  Bytes buffer(100000);
  for (int step = 0; step < 3000; ++step) {
    switch (rng() % 4) {
      case 0: {  // positioning anywhere, also past the end
        at = static_cast<std::int64_t>(rng() % (data.size() + 1000));
        unzub::Seek(f, at);
        break;
      }
      case 1: {  // positioning near where the reads are
        at = std::max<std::int64_t>(0, at + static_cast<std::int64_t>(rng() % 200) - 100);
        unzub::Seek(f, at);
        break;
      }
      default: {
        const auto count = static_cast<std::int32_t>(rng() % 4 == 0 ? rng() % 100000 : rng() % 9000);
        const std::int32_t got = unzub::ReadBlock(f, buffer.data(), count);
        const auto left = at < static_cast<std::int64_t>(data.size()) ? static_cast<std::int64_t>(data.size()) - at : 0;
        ASSERT_EQ(got, std::min<std::int64_t>(count, left)) << "step " << step << " at " << at;
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, data.begin() + at)) << "step " << step;
        at += got;
        break;
      }
    }
  }
  unzub::Close(f);
}

// Two files open for reading at once, read by turns: each keeps its own
// place.
TEST_F(FileBuffersTest, FilesReadByTurnsKeepTheirPlaces) {
  const Bytes a = Random(100000, 3);
  const Bytes b = Random(70000, 4);
  Write(Path("a"), a);
  Write(Path("b"), b);
  host::files::File fa = unzub::OpenRead(Path("a"));
  host::files::File fb = unzub::OpenRead(Path("b"));
  Bytes got, chunk(777);
  Bytes gotB;
  for (std::int32_t n; (n = unzub::ReadBlock(fa, chunk.data(), 777)) > 0;) {
    got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    const std::int32_t m = unzub::ReadBlock(fb, chunk.data(), 333);
    gotB.insert(gotB.end(), chunk.begin(), chunk.begin() + m);
  }
  unzub::Close(fb);
  unzub::Close(fa);
  EXPECT_TRUE(got == a);
  EXPECT_TRUE(std::equal(gotB.begin(), gotB.end(), b.begin()));
}

// Blocks of every size written to a created file arrive in order and whole,
// as the file is closed.
TEST_F(FileBuffersTest, CreatedFileGetsEveryByte) {
  std::mt19937 rng(5);
  Bytes all;
  host::files::File f = unzub::CreateOutputFile(Path("out"));
  for (int i = 0; i < 400; ++i) {
    const Bytes block = Random(i % 50 == 0 ? 200000 : rng() % 70000, static_cast<std::uint32_t>(i));
    unzub::WriteBlock(f, block.data(), static_cast<std::int32_t>(block.size()));
    all.insert(all.end(), block.begin(), block.end());
  }
  unzub::Close(f);
  EXPECT_TRUE(Content(Path("out")) == all);
}

// The time given to a file holds: no gathered byte is written after it.
TEST_F(FileBuffersTest, TimeIsSetAfterTheLastByte) {
  const Bytes data = Random(100001, 6);
  host::files::File f = unzub::CreateOutputFile(Path("dated"));
  unzub::WriteBlock(f, data.data(), static_cast<std::int32_t>(data.size()));
  // 1 June 1996, 12:00:00 local time.
  const std::uint32_t dosTime = ((1996u - 1980u) << 25) | (6u << 21) | (1u << 16) | (12u << 11);
  ASSERT_TRUE(host::files::SetFileTime(f, dosTime));
  unzub::Close(f);
  struct stat st {};
  ASSERT_EQ(stat(Path("dated").c_str(), &st), 0);
  std::tm local{};
  const std::time_t when = st.st_mtime;
  localtime_r(&when, &local);
  EXPECT_EQ(local.tm_year, 96);
  EXPECT_EQ(local.tm_mon, 5);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_TRUE(Content(Path("dated")) == data);
}

// A failure elsewhere ends the program with the report; what was written to
// a created file before it is in the file.
TEST_F(FileBuffersDeathTest, BytesWrittenBeforeAFailureStayWritten) {
  const Bytes data = Random(5000, 7);
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        host::files::File f = unzub::CreateOutputFile(Path("partial"));
        unzub::WriteBlock(f, data.data(), static_cast<std::int32_t>(data.size()));
        unzub::RunError(162, 0x0001'00C6);
      },
      testing::ExitedWithCode(162), "Runtime error 162");
  EXPECT_TRUE(Content(Path("partial")) == data);
}

// A file that the system will not let grow (a size limit, like a full disk)
// fails with 101 when the gathered bytes reach it, at the latest when the
// file is closed.
TEST_F(FileBuffersDeathTest, FullDiskShowsWhenTheBytesReachTheFile) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = 10000;
        limit.rlim_max = 10000;
        setrlimit(RLIMIT_FSIZE, &limit);
        const Bytes data = Random(30000, 8);
        host::files::File f = unzub::CreateOutputFile(Path("limited"));
        unzub::WriteBlock(f, data.data(), static_cast<std::int32_t>(data.size()));
        unzub::Close(f);
        std::_Exit(0);
      },
      testing::ExitedWithCode(101), "Runtime error 101 at 0001:0149");
}

}  // namespace

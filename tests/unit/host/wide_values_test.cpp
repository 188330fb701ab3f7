// 64-bit file offsets and times on every host, also where the word is 32
// bits wide: the format's dates reach 2107, and an archive may be larger
// than 2 GiB.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "host/files.h"
#include "unzub/ending_io.h"

namespace {

namespace fs = std::filesystem;

static_assert(sizeof(off_t) >= 8, "file offsets of 64 bits");
static_assert(sizeof(time_t) >= 8, "times of 64 bits");

class WideValuesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "unzub-wide-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = fs::path(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

std::uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
  const auto time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

TEST_F(WideValuesTest, DatesPast2038AreApplied) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::uint32_t Packed;
    std::int64_t Seconds;  // since 1970 in UTC
  };
  const Case cases[] = {
      {Packed(2038, 1, 19, 3, 14, 6), 2147483646},   // the last of 32-bit times
      {Packed(2038, 1, 19, 3, 14, 8), 2147483648},   // the first past them
      {Packed(2100, 3, 1, 12, 0, 0), 4107585600},    // 2100 is no leap year
      {Packed(2107, 12, 31, 23, 59, 58), 4354819198},  // the last the format holds
  };
  const int fd = ::open(Path("t").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (const Case& c : cases) {
    host::files::File f = unzub::OpenRead(Path("t"));
    EXPECT_TRUE(host::files::SetFileTime(f, c.Packed)) << c.Seconds;
    unzub::Close(f);
    struct stat st {};
    ASSERT_EQ(::stat(Path("t").c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::int64_t>(st.st_mtime), c.Seconds);
    EXPECT_EQ(static_cast<std::int64_t>(st.st_atime), c.Seconds);
  }
}

// A sparse file of 3 GiB with a mark just past 2 GiB and at its end opens,
// and reads there, through the platform layer.
TEST_F(WideValuesTest, FilesOver2GiBOpenAndReadPastTheirFirst2GiB) {
  constexpr std::int64_t kMark = (std::int64_t{1} << 31) + 5;
  constexpr std::int64_t kSize = std::int64_t{3} << 30;
  const int fd = ::open(Path("big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const bool made = ::pwrite(fd, "MARK", 4, kMark) == 4 && ::pwrite(fd, "END", 3, kSize - 3) == 3;
  ::close(fd);
  if (!made) GTEST_SKIP() << "no room for a sparse file of 3 GiB here";

  host::files::File f = unzub::OpenRead(Path("big"));
  std::array<std::uint8_t, 8> bytes{};
  unzub::Seek(f, kMark - 2);
  ASSERT_EQ(unzub::ReadBlock(f, bytes.data(), 6), 6);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), std::string("\0\0MARK", 6));
  unzub::Seek(f, kSize - 3);
  EXPECT_EQ(unzub::ReadBlock(f, bytes.data(), 8), 3);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "END");
  unzub::Close(f);
}

}  // namespace

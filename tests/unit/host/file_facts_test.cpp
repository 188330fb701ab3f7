// What a file brings into an archive (its size, local modification time and
// attribute bits) as the host tells it, and the parts of a path a new
// archive is made from: on every host, each with its own separators.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "host/files.h"
#include "host/paths.h"

namespace {

namespace fs = std::filesystem;

class FileFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("unzub-facts-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dir_, ec)) {
      fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }

  // A file of `size` bytes whose time and attributes the host set as an
  // extraction sets them.
  std::string Make(const std::string& name, int size, std::uint32_t dosDateTime, std::uint16_t attributes) {
    const std::string path = (dir_ / name).string();
    host::files::File file;
    EXPECT_EQ(host::files::TryCreateOutputFile(path, file), 0);
    const std::string bytes(static_cast<std::size_t>(size), 'x');
    EXPECT_EQ(host::files::TryWriteBlock(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), size), 0);
    EXPECT_TRUE(host::files::SetFileTime(file, dosDateTime));
    EXPECT_TRUE(host::files::SetFileAttributeBits(file, attributes));
    EXPECT_TRUE(host::files::TryClose(file));
    return path;
  }

  fs::path dir_;
};

constexpr std::uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<std::uint32_t>((y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2);
}

// The time the host sets back is the time it tells: a round trip, in
// winter and in summer time.
TEST_F(FileFactsTest, TimeAndReadOnlyRoundTrip) {
  struct Case {
    std::string Name;
    std::uint32_t Time;
    std::uint16_t Attributes;
    bool ReadOnly;
  };
  const Case cases[] = {
      {"WINTER.TXT", Dos(2001, 1, 15, 10, 20, 30), 0x20, false},
      {"SUMMER.TXT", Dos(2010, 7, 1, 23, 59, 58), 0x21, true},
      {"EARLY.TXT", Dos(1980, 1, 2, 0, 0, 0), 0x20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Make(c.Name, 1234, c.Time, c.Attributes);
    host::files::File file;
    ASSERT_TRUE(host::files::TryOpenRead(path, file));
    host::files::FileFacts facts;
    ASSERT_TRUE(host::files::TryFileFacts(file, facts));
    EXPECT_TRUE(host::files::TryClose(file));
    EXPECT_EQ(facts.Size, 1234);
    EXPECT_TRUE(facts.TimeFits);
    EXPECT_EQ(facts.DosDateTime, c.Time);
    EXPECT_EQ((facts.Attributes & 0x01) != 0, c.ReadOnly);
  }
}

TEST(PathPartsTest, FinalComponentAndDirectoryPart) {
  struct Case {
    std::string Path;
    std::string Final;
    std::string Directory;
  };
  const Case common[] = {
      {"a.txt", "a.txt", ""},
      {"dir/a.txt", "a.txt", "dir"},
      {"dir/sub/a.txt", "a.txt", "dir/sub"},
      {"/a.txt", "a.txt", "/"},
      {"dir/a.txt/", "a.txt", "dir/a.txt"},
  };
  for (const Case& c : common) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(host::paths::FinalComponent(c.Path), c.Final);
    EXPECT_EQ(host::paths::DirectoryPart(c.Path), c.Directory);
  }
#if defined(_WIN32)
  const Case windows[] = {
      {"dir\\a.txt", "a.txt", "dir"},
      {"C:a.txt", "a.txt", "C:"},
      {"C:\\a.txt", "a.txt", "C:\\"},
      {"\\a.txt", "a.txt", "\\"},
  };
#else
  // A backslash is a character of a POSIX name.
  const Case windows[] = {
      {"dir\\a.txt", "dir\\a.txt", ""},
      {"C:a.txt", "C:a.txt", ""},
  };
#endif
  for (const Case& c : windows) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(host::paths::FinalComponent(c.Path), c.Final);
    EXPECT_EQ(host::paths::DirectoryPart(c.Path), c.Directory);
  }
}

}  // namespace

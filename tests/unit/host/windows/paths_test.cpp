// Windows paths: the drive and current directories a mask is expanded with,
// and the names Windows cannot hold.
#include <gtest/gtest.h>

#include <filesystem>

#include "zub/mask.h"
#include "host/paths.h"
#include "windows/host.h"

namespace {

// What unzub's mask selects on this host: compiled with its drive and
// current directories.
bool SelectsOnHost(std::string_view name, std::string_view mask) {
  // The drive is looked up before Compile runs, while the directory lookup is handed over as a
  // function. Both depend on the current directory, so a test must set that before it calls this.
  return zub::Mask::Compile(mask, host::paths::CurrentDrive(), host::paths::CurrentDirectoryOf).Selects(name);
}

namespace fs = std::filesystem;

class WindowsPathsTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = fs::current_path(); }
  // The current directory belongs to the whole process. TearDown also runs when an ASSERT has left
  // the test early, so the next test starts where this one did.
  void TearDown() override { fs::current_path(previous_); }
  fs::path previous_;
};

TEST_F(WindowsPathsTest, CurrentDriveAndItsDirectory) {
  const fs::path temp = fs::temp_directory_path();
  fs::current_path(temp);
  const std::wstring where = fs::current_path().wstring();  // "X:\dir\sub"
  ASSERT_GE(where.size(), 3u);
  // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43), and 'C'
  // stays.
  const char drive = static_cast<char>(where[0] & ~0x20);
  EXPECT_EQ(host::paths::CurrentDrive(), drive);
  std::string directory;
  ASSERT_TRUE(host::paths::CurrentDirectoryOf(static_cast<char>(drive | 0x20), directory));  // either case
  // Drops "X:\" and, below, trailing backslashes: "C:\Temp\" leaves "Temp".
  std::wstring rest = where.substr(3);
  while (!rest.empty() && rest.back() == L'\\') rest.pop_back();
  EXPECT_EQ(directory, host::WideToCp437(rest));

  fs::current_path(where.substr(0, 3));  // the root: no directory
  // The string still carries the earlier result, so the call has to replace it with an empty one.
  ASSERT_TRUE(host::paths::CurrentDirectoryOf(drive, directory));
  EXPECT_EQ(directory, "");
}

TEST_F(WindowsPathsTest, ADriveThatIsNotThereHasNoCurrentDirectory) {
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    const std::wstring root = {static_cast<wchar_t>(letter), L':', L'\\'};
    // One letter without a root directory decides the test; letters in use are passed over.
    if (::GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
    std::string directory = "x";
    EXPECT_FALSE(host::paths::CurrentDirectoryOf(letter, directory));
    // A mask that names it still selects by its name and extension.
    EXPECT_TRUE(SelectsOnHost("README.TXT", std::string(1, letter) + ":\\X\\*.TXT"));
    return;
  }
  GTEST_SKIP() << "every drive letter is taken";
}

TEST_F(WindowsPathsTest, NoLetterNoDrive) {
  std::string directory;
  EXPECT_FALSE(host::paths::CurrentDirectoryOf('1', directory));
  EXPECT_FALSE(host::paths::CurrentDirectoryOf('\\', directory));
}

TEST_F(WindowsPathsTest, ADeepCurrentDirectoryDoesNotCutTheNameAway) {
  fs::path deep = fs::temp_directory_path() / "unzub-deep";
  // Each level adds 25 characters and a separator, so the six add 156 to the path.
  for (int i = 0; i < 6; ++i) deep /= "a-rather-long-folder-name";
  fs::create_directories(deep);
  fs::current_path(deep);
  EXPECT_TRUE(SelectsOnHost("README.TXT", "*.TXT"));
  EXPECT_TRUE(SelectsOnHost("README.TXT", "..\\*.TXT"));
  // Shows that the deep directory does not make every mask match.
  EXPECT_FALSE(SelectsOnHost("README.TXT", "*.DOC"));
  // Windows does not remove a directory that is a process's current one, so the test steps out
  // first.
  fs::current_path(previous_);
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / "unzub-deep", ec);
}

TEST(WindowsPaths, DirectoryPrefix) {
  EXPECT_EQ(host::paths::DirectoryPrefix(""), "");
  EXPECT_EQ(host::paths::DirectoryPrefix("out"), "out\\");
  EXPECT_EQ(host::paths::DirectoryPrefix("out\\"), "out\\");
  EXPECT_EQ(host::paths::DirectoryPrefix("out/"), "out/");
  // "C:" means the current directory of that drive; a backslash added here would turn it into the
  // root.
  EXPECT_EQ(host::paths::DirectoryPrefix("C:"), "C:");
  EXPECT_EQ(host::paths::DirectoryPrefix("C:\\"), "C:\\");
}

}  // namespace

#include <gtest/gtest.h>

#include <fstream>

#include "extract/extract.h"
#include "extract_harness.h"

namespace {

using extracttest::FolderTest;
namespace fs = std::filesystem;

TEST(NormaliseDestination, AppendsOneSlashToAnyOtherEnd) {
  const struct {
    const char* Given;
    const char* Normalised;
  } cases[] = {
#ifdef _WIN32
      {"", ""},              // the current directory
      {"out", "out\\"},
      {"out\\", "out\\"},    // with and without the separator alike
      {"out/", "out/"},      // "/" separates too
      {"\\", "\\"},          // the root of the current drive
      {"a\\b", "a\\b\\"},
      {"C:", "C:"},          // the current directory of drive C
      {"C:\\", "C:\\"},
      {"C:OUT", "C:OUT\\"},
      {".", ".\\"},
      {"..", "..\\"},
#else
      {"", ""},            // the current directory
      {"out", "out/"},
      {"out/", "out/"},    // with and without the slash alike
      {"/", "/"},
      {"a/b", "a/b/"},
      {"a//", "a//"},
      {"C:", "C:/"},       // no drive letters: ":" is an ordinary character
      {"dir\\", "dir\\/"}, // and so is "\"
      {".", "./"},
      {"..", "../"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(extract::NormaliseDestination(c.Given), c.Normalised) << c.Given;
}

class CheckDestinationTest : public FolderTest {};

TEST_F(CheckDestinationTest, AcceptsDirectoriesAndLeavesTheCurrentOneAlone) {
  fs::create_directories("out/sub");
  const std::string absolute = (Folder() / "out").string();
  const struct {
    std::string Given;
    std::string Normalised;
  } cases[] = {
#ifdef _WIN32
      {"", ""},
      {"out", "out\\"},
      {"out\\", "out\\"},
      {"out/sub", "out/sub\\"},
      {".\\out\\sub", ".\\out\\sub\\"},
      {"out\\sub\\..", "out\\sub\\..\\"},
      {absolute, absolute + "\\"},
      {"\\", "\\"},
      {Folder().string().substr(0, 2), Folder().string().substr(0, 2)},  // the current drive, "X:"
      {Folder().string().substr(0, 3), Folder().string().substr(0, 3)},  // its root, "X:\"
#else
      {"", ""},
      {"out", "out/"},
      {"out/", "out/"},
      {"./out/sub", "./out/sub/"},
      {"out/sub/..", "out/sub/../"},
      {absolute, absolute + "/"},
      {"/", "/"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract::CheckDestination(c.Given), c.Normalised) << c.Given;
    EXPECT_EQ(fs::current_path(), Folder()) << c.Given;
  }
}

using CheckDestinationDeathTest = CheckDestinationTest;

TEST_F(CheckDestinationDeathTest, EndsTheProgramWithStatus1WhenUnusable) {
  std::ofstream("plain.txt") << "a file";
#ifdef _WIN32
  // A drive letter that names no drive: the last one that is not there.
  std::string noDrive = "A:";
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    const std::string root = std::string(1, letter) + ":\\";
    std::error_code ec;
    if (!fs::exists(root, ec)) {
      noDrive = std::string(1, letter) + ":";
      break;
    }
  }
  const std::string noDriveRoot = noDrive + "\\";
  for (const char* given : {"missing", "missing\\", "plain.txt", "plain.txt\\", noDrive.c_str(), noDriveRoot.c_str()}) {
#else
  for (const char* given : {"missing", "missing/", "plain.txt", "plain.txt/", "C:", "out\\sub"}) {
#endif
    EXPECT_EXIT(static_cast<void>(extract::CheckDestination(given)), ::testing::ExitedWithCode(1), "") << given;
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <fstream>

#include "unzub/extract.h"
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
  for (const auto& c : cases) EXPECT_EQ(unzub::NormaliseDestination(c.Given), c.Normalised) << c.Given;
}

class CheckDestinationTest : public FolderTest {};

#ifndef _WIN32
// Some name in the root directory, as this process sees it (an emulator may
// show a root of its own).
std::string RootEntry() {
  for (const auto& item : fs::directory_iterator("/")) return item.path().filename().string();
  return "tmp";
}
#endif

TEST_F(CheckDestinationTest, OpensTheDirectoryAndLeavesTheCurrentOneAlone) {
  fs::create_directories("out/sub");
  // A mark in each directory tells which one a handle names.
  std::ofstream("HERE.MRK") << "";
  std::ofstream("out/OUT.MRK") << "";
  std::ofstream("out/sub/SUB.MRK") << "";
  const std::string absolute = (Folder() / "out").string();
#ifdef _WIN32
  const std::string drive = Folder().root_name().string();                   // "X:"
  const std::string topmost = (*std::next(Folder().begin(), 2)).string();  // what the root holds
#endif
  const struct {
    std::string Given;
    std::string Mark;
  } cases[] = {
#ifdef _WIN32
      {"", "HERE.MRK"},
      {"out", "OUT.MRK"},
      {"out\\", "OUT.MRK"},
      {"out/sub", "SUB.MRK"},
      {".\\out\\sub", "SUB.MRK"},
      {"out\\sub\\..", "OUT.MRK"},
      {absolute, "OUT.MRK"},
      {"\\", topmost},             // the root of the current drive
      {drive, "HERE.MRK"},         // "X:": the current directory of drive X
      {drive + "\\", topmost},     // "X:\": its root
#else
      {"", "HERE.MRK"},
      {"out", "OUT.MRK"},
      {"out/", "OUT.MRK"},
      {"./out/sub", "SUB.MRK"},
      {"out/sub/..", "OUT.MRK"},
      {absolute, "OUT.MRK"},
      {"/", RootEntry()},
#endif
  };
  for (const auto& c : cases) {
    host::files::Directory d = unzub::CheckDestination(c.Given);
    EXPECT_EQ(fs::current_path(), Folder()) << c.Given;
    EXPECT_NE(host::files::KindAt(d, c.Mark), host::files::PathKind::Nothing) << c.Given;
    host::files::CloseDirectory(d);
  }
}

// A destination longer than 255 characters is used whole, never cut to a
// shorter path that may name another directory.
TEST_F(CheckDestinationTest, LongPathIsUsedWhole) {
  std::string path = "d";
  while (path.size() < 300) path += "/directory-name";
  fs::create_directories(path);
  std::ofstream(path + "/DEEP.MRK") << "";
  host::files::Directory d = unzub::CheckDestination(path);
  EXPECT_EQ(host::files::KindAt(d, "DEEP.MRK"), host::files::PathKind::File);
  host::files::CloseDirectory(d);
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
    EXPECT_EXIT(static_cast<void>(unzub::CheckDestination(given)), ::testing::ExitedWithCode(1), "") << given;
  }
}

}  // namespace

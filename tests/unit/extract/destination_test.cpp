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
  };
  for (const auto& c : cases) EXPECT_EQ(extract::NormaliseDestination(c.Given), c.Normalised) << c.Given;
}

class CheckDestinationTest : public FolderTest {};

// Some name in the root directory, as this process sees it (an emulator may
// show a root of its own).
std::string RootEntry() {
  for (const auto& item : fs::directory_iterator("/")) return item.path().filename().string();
  return "tmp";
}

TEST_F(CheckDestinationTest, OpensTheDirectoryAndLeavesTheCurrentOneAlone) {
  fs::create_directories("out/sub");
  // A mark in each directory tells which one a handle names.
  std::ofstream("HERE.MRK") << "";
  std::ofstream("out/OUT.MRK") << "";
  std::ofstream("out/sub/SUB.MRK") << "";
  const std::string absolute = (Folder() / "out").string();
  const struct {
    std::string Given;
    std::string Mark;
  } cases[] = {
      {"", "HERE.MRK"},
      {"out", "OUT.MRK"},
      {"out/", "OUT.MRK"},
      {"./out/sub", "SUB.MRK"},
      {"out/sub/..", "OUT.MRK"},
      {absolute, "OUT.MRK"},
      {"/", RootEntry()},
  };
  for (const auto& c : cases) {
    files::Directory d = extract::CheckDestination(c.Given);
    EXPECT_EQ(fs::current_path(), Folder()) << c.Given;
    EXPECT_NE(files::KindAt(d, c.Mark), files::PathKind::Nothing) << c.Given;
    files::CloseDirectory(d);
  }
}

// A destination longer than 255 characters is used whole, never cut to a
// shorter path that may name another directory.
TEST_F(CheckDestinationTest, LongPathIsUsedWhole) {
  std::string path = "d";
  while (path.size() < 300) path += "/directory-name";
  fs::create_directories(path);
  std::ofstream(path + "/DEEP.MRK") << "";
  files::Directory d = extract::CheckDestination(path);
  EXPECT_EQ(files::KindAt(d, "DEEP.MRK"), files::PathKind::File);
  files::CloseDirectory(d);
}

using CheckDestinationDeathTest = CheckDestinationTest;

TEST_F(CheckDestinationDeathTest, EndsTheProgramWithStatus1WhenUnusable) {
  std::ofstream("plain.txt") << "a file";
  for (const char* given : {"missing", "missing/", "plain.txt", "plain.txt/", "C:", "out\\sub"}) {
    EXPECT_EXIT(static_cast<void>(extract::CheckDestination(given)), ::testing::ExitedWithCode(1), "") << given;
  }
}

}  // namespace

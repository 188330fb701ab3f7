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

TEST_F(CheckDestinationTest, AcceptsDirectoriesAndLeavesTheCurrentOneAlone) {
  fs::create_directories("out/sub");
  const std::string absolute = (Folder() / "out").string();
  const struct {
    std::string Given;
    std::string Normalised;
  } cases[] = {
      {"", ""},
      {"out", "out/"},
      {"out/", "out/"},
      {"./out/sub", "./out/sub/"},
      {"out/sub/..", "out/sub/../"},
      {absolute, absolute + "/"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract::CheckDestination(c.Given), c.Normalised) << c.Given;
    EXPECT_EQ(fs::current_path(), Folder()) << c.Given;
  }
}

using CheckDestinationDeathTest = CheckDestinationTest;

TEST_F(CheckDestinationDeathTest, EndsTheProgramWithStatus1WhenUnusable) {
  std::ofstream("plain.txt") << "a file";
  for (const char* given : {"missing", "missing/", "plain.txt", "plain.txt/", "C:", "out\\sub"}) {
    EXPECT_EXIT(static_cast<void>(extract::CheckDestination(given)), ::testing::ExitedWithCode(1), "") << given;
  }
}

}  // namespace

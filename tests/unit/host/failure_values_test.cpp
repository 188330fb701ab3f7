// Host operations that fail return their failure and the program lives: the
// forms that once ended it (a path that names no file to create, a file
// that cannot be opened) are values for the caller to report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/files.h"

namespace {

TEST(FailureValues, OutputPathThatCannotBeCreated) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  struct Case {
    const char* What;
    std::string Path;
    int Failure;
  };
  const Case cases[] = {
      {"empty", "", 2},
      {"a zero byte", (dir / "a").string() + std::string(1, '\0') + "b", 3},
      {"a folder's name", (dir / "").string(), 5},
      {"dot", (dir / ".").string(), 5},
      {"dot dot", (dir / "..").string(), 5},
  };
  for (const Case& c : cases) {
    host::files::File file{1234, 5, 6};
    EXPECT_EQ(host::files::TryCreateOutputFile(c.Path, file), c.Failure) << c.What;
    // Left as it was.
    EXPECT_EQ(file.Handle, 1234) << c.What;
  }
}

TEST(FailureValues, FileThatCannotBeOpened) {
  const std::filesystem::path missing = std::filesystem::temp_directory_path() / "unzub-failure-values-missing";
  std::filesystem::remove(missing);
  struct Case {
    const char* What;
    std::string Path;
    int Failure;
    bool SystemError;  // whether a system call's error stands behind it
  };
  const Case cases[] = {
      {"empty", "", 2, false},
      {"a zero byte", missing.string() + std::string(1, '\0'), 3, false},
      {"missing", missing.string(), 2, true},
  };
  for (const Case& c : cases) {
    host::files::File file{1234, 5, 6};
    const host::Failure failure = host::files::OpenRead(c.Path, file);
    EXPECT_EQ(failure.Number, c.Failure) << c.What;
    EXPECT_EQ(failure.SystemError != 0, c.SystemError) << c.What;
    EXPECT_EQ(file.Handle, 1234) << c.What;
  }
}

}  // namespace

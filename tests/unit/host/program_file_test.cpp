// The program file's path: the host's answer, and the search for argument 0
// that stands in where a host has none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/cmdline.h"
#include "posix/host.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder with three folders holding files named "tool": in "a"
// not executable, in "b" a folder, in "c" and "d" executable programs; and
// one executable "tool" in the scratch folder itself, which is made the
// current directory.
class FindCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "unzub-path-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = fs::path(pattern);
    for (const char* f : {"a", "b", "c", "d"}) fs::create_directory(dir_ / f);
    MakeFile(dir_ / "a" / "tool", 0644);
    fs::create_directory(dir_ / "b" / "tool");
    MakeFile(dir_ / "c" / "tool", 0755);
    MakeFile(dir_ / "d" / "tool", 0755);
    MakeFile(dir_ / "tool", 0755);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void MakeFile(const fs::path& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
  }
  std::string In(const char* folder) const { return (dir_ / folder).string(); }

  fs::path dir_;
  fs::path old_;
};

TEST_F(FindCommandTest, FirstExecutableFileInAnAbsoluteFolder) {
  const std::string a = In("a"), b = In("b"), c = In("c"), d = In("d");
  struct Case {
    std::string Name;
    std::string SearchPath;
    std::string Found;
  };
  const Case cases[] = {
      // Passes over a file without execute permission and a folder.
      {"tool", a + ":" + b + ":" + c + ":" + d, c + "/tool"},
      {"tool", d + ":" + c, d + "/tool"},
      {"tool", c + "/:" + d, c + "/tool"},
      // Empty and relative folders name the current directory, or one below
      // it: never taken, although "tool" is there.
      {"tool", ":.:c:" + d, d + "/tool"},
      {"tool", "", ""},
      {"tool", ":", ""},
      {"tool", ".", ""},
      {"tool", a + ":" + b, ""},
      {"missing", c + ":" + d, ""},
      {"", c, ""},
      // A name with a "/" is a path already: no search.
      {"./tool", c, "./tool"},
      {"c/tool", d, "c/tool"},
      {"/x/tool", c, "/x/tool"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(host::FindCommand(k.Name, k.SearchPath), k.Found) << k.Name << " in " << k.SearchPath;
}

TEST(ProgramFile, IsTheRunningFileResolved) {
  std::string a0 = "no-such-name";
  char* argv[] = {a0.data(), nullptr};
  host::cmdline::Init(1, argv);
  const std::string self = host::cmdline::ParamStr(0);
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), '/');
  // Resolved: realpath gives it back unchanged, and it is this test program.
  char* real = ::realpath(self.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(self, std::string(real));
  std::free(real);
  EXPECT_EQ(fs::path(self).filename(), "test_host");
  host::cmdline::Init(0, nullptr);
}

// However the host reports that an open with O_NOFOLLOW met a symbolic link,
// it is one failure: path not found.
TEST(ErrnoMapping, NoFollowRefusalIsPathNotFound) {
  std::string pattern = (fs::temp_directory_path() / "unzub-nofollow-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir(pattern);
  std::ofstream(dir / "target") << "x";
  fs::create_symlink(dir / "target", dir / "link");
  const int fd = ::open((dir / "link").c_str(), O_WRONLY | O_NOFOLLOW);
  const int err = errno;
  EXPECT_LT(fd, 0);
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(host::FailureFromErrno(err), 3) << "errno " << err;
  fs::remove_all(dir);
}

}  // namespace

// The folder an archive of a collection is extracted into: the path below
// the root kept, the last extension dropped from the file name, no part
// that could climb out of the destination or name it again.
#include <gtest/gtest.h>

#include <string>

#include "extract/archive_folder.h"
#include "host/paths.h"

namespace {

// The host's own separator, which divides parts as '/' does.
std::string Separator() { return std::string(1, host::paths::DirectoryPrefix("a").back()); }

TEST(ArchiveFolder, ThePathBelowTheRootWithoutTheLastExtension) {
  const struct {
    std::string Relative;
    const char* Want;
  } cases[] = {
      {"disk00/A00700.ZUB", "disk00/A00700"},
      {"disk01/a00700.zub", "disk01/a00700"},
      {"A00700.ZUB", "A00700"},
      {"a/b/docs.tar.zub", "a/b/docs.tar"},       // the last extension only
      {"NOEXT", "NOEXT"},
      {"disk.00/NOEXT", "disk.00/NOEXT"},         // a folder keeps its dots
      {".hidden", ".hidden"},                     // its only dot begins it
      {"TRAIL.", "TRAIL"},
      {"disk00//./A.ZUB", "disk00/A"},            // empty and "." parts
      {"/abs/A.ZUB", "abs/A"},                    // never from the top
      {"../up/A.ZUB", "up/A"},                    // never above
      {"a/../../b/A.ZUB", "a/b/A"},
      {"a/..", "a"},
      {"dir/", "dir"},
      {"..zub", "archive"},                       // its stem is "."
      {"d/...zub", "d"},                          // its stem is ".."
      {"....zub", "..."},                         // a name of dots, not ".."
      {"", "archive"},
      {"/", "archive"},
      {"..", "archive"},
      {"./.", "archive"},
      {"caf\x90/\x90.ZUB", "caf\x90/\x90"},       // bytes as they are
      {"disk00" + Separator() + "B.ZUB", "disk00/B"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract::ArchiveFolder(c.Relative), c.Want) << c.Relative;
}

TEST(ArchiveFolder, NeverAPartThatLeadsOut) {
  for (const char* relative : {"..", "../..", "a/../..", "...", "/..", "./..zub"}) {
    const std::string folder = extract::ArchiveFolder(relative);
    EXPECT_TRUE(extract::HostCanMakeFolder(folder)) << relative << " gave " << folder;
    EXPECT_NE(folder.front(), '/') << relative;
  }
}

TEST(HostCanMakeFolder, OnlyNamesTheHostMakesAsTheyAre) {
  EXPECT_TRUE(extract::HostCanMakeFolder("disk00/A00700"));
  EXPECT_TRUE(extract::HostCanMakeFolder("caf\x90"));
  EXPECT_FALSE(extract::HostCanMakeFolder(""));
  EXPECT_FALSE(extract::HostCanMakeFolder("a/../b"));
  EXPECT_FALSE(extract::HostCanMakeFolder("a//b"));
  // What a host with drive letters cannot make, every other host can.
  const bool drives = host::paths::DirectoryPrefix("a:") == "a:";
  for (const char* folder : {"disk/CON", "C:", "a/b:c", "TRAIL.", "blank ", "a/NUL"}) {
    EXPECT_EQ(extract::HostCanMakeFolder(folder), !drives) << folder;
  }
}

}  // namespace

// The 8.3 names convert --to zub gives the files of other archives, rule by
// rule, and the member paths convert gives entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zub/dos_name.h"
#include "zubtool/convert_command.h"
#include "zubtool/short_names.h"

namespace {

using namespace std::string_literals;

TEST(ShortName, FollowsTheRule) {
  struct Case {
    std::string Path;
    std::string Want;
  };
  const Case cases[] = {
      {"README.TXT", "README.TXT"},               // valid: kept
      {"readme.txt", "README.TXT"},               // 3: upper case
      {"src/sub/readme.txt", "README.TXT"},       // 1: the last part
      {"a long name.text", "A_LONG_N.TEX"},       // 5, 6: blank, lengths
      {"archive.tar.gz", "ARCHIVE_.GZ"},          // 4: other dots
      {".profile", "PROFILE"},                    // 4: leading dots
      {"...", "_"},                               // 6: nothing left
      {"", "_"},
      {"caf\xc3\xa9.txt", "CAF\x82.TXT"},         // 2: code page 437
      {"CAF\xc3\x89.TXT", "CAF\x90.TXT"},
      {"\xe6\x97\xa5\xe6\x9c\xac.doc", "__.DOC"}, // 2: not in code page 437
      {"bad\xff.bin", "BAD_.BIN"},                // 2: no UTF-8
      {"con.txt", "CON_.TXT"},                    // 7: devices
      {"COM1", "COM1_"},
      {"clock$", "CLOCK$_"},
      {"com10.txt", "COM10.TXT"},                 // no device
      {"a+b=c;d[e].f", "A_B_C_D_.F"},             // 5
      {"x.\x01y", "X._Y"},                        // 5: control byte
      {"tabs\tand:colons", "TABS_AND"},           // 5
      {"name.", "NAME"},                          // an empty extension
      {"dir/", "_"},                              // a path that ends in a folder
      {"!#$%&'()-@^_`{}~", "!#$%&'()"},           // punctuation kept
  };
  for (const Case& c : cases) {
    const std::string got = zubtool::ShortName(c.Path);
    EXPECT_EQ(got, c.Want) << c.Path;
    EXPECT_EQ(zub::CheckDosName(got, nullptr), zub::NameProblem::None) << c.Path;
  }
}

TEST(ShortNames, GivesEachNameOnce) {
  zubtool::ShortNames names;
  const std::vector<std::pair<std::string, std::string>> taken = {
      {"a/readme.txt", "README.TXT"},   {"b/README.TXT", "README~1.TXT"}, {"c/Readme.txt", "README~2.TXT"},
      {"README~1.TXT", "README~3.TXT"}, {"longfilename.c", "LONGFILE.C"},  {"longfilenamed.c", "LONGFI~1.C"},
      {"noext", "NOEXT"},               {"NOEXT", "NOEXT~1"},
  };
  for (const auto& [path, want] : taken) EXPECT_EQ(names.Take(path), want) << path;
  for (int i = 2; i <= 10; ++i) static_cast<void>(names.Take("longfilename.c"));
  EXPECT_EQ(names.Take("longfilename.c"), "LONGF~11.C");
}

TEST(MemberPath, NamesAsUtf8OrBytes) {
  EXPECT_EQ(zubtool::MemberPath("", "CAF\x90.TXT", false), "CAF\xc3\x89.TXT");
  EXPECT_EQ(zubtool::MemberPath("disks/A07", "CAF\x90.TXT", false), "disks/A07/CAF\xc3\x89.TXT");
  EXPECT_EQ(zubtool::MemberPath("disks/A07", "CAF\x90.TXT", true), "disks/A07/CAF\x90.TXT");
}

TEST(FolderText, ReplacesWhatIsNoUtf8) {
  EXPECT_EQ(zubtool::FolderText("caf\xc3\xa9", false), "caf\xc3\xa9");
  EXPECT_EQ(zubtool::FolderText("caf\x82/x\xff\xfe", false), "caf_/x__");
  EXPECT_EQ(zubtool::FolderText("caf\x82", true), "caf\x82");
  EXPECT_EQ(zubtool::FolderText("\xe2\x94", false), "__");
}

}  // namespace

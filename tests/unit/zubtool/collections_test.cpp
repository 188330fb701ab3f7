// The pieces of zubtool's collection features that need no archive: the
// folder --into-folders makes, the UTF-8 test behind path_hex, the start of
// every JSON record.
#include <gtest/gtest.h>

#include <string>

#include "zubtool/extract_command.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace {

TEST(FolderName, TheArchiveFileNameWithoutItsExtension) {
  const struct {
    const char* Path;
    const char* Want;
  } cases[] = {
      {"DOCS.ZUB", "DOCS"},          {"a/b/DOCS.ZUB", "DOCS"}, {"a/b/docs.tar.zub", "docs.tar"},
      {"NOEXT", "NOEXT"},            {".hidden", ".hidden"},   {"dir/", "archive"},
      {"", "archive"},               {"a/..", "archive"},      {"a/.", "archive"},
  };
  for (const auto& c : cases) EXPECT_EQ(zubtool::FolderName(c.Path), c.Want) << c.Path;
}

TEST(IsUtf8, ValidSequencesOnly) {
  EXPECT_TRUE(zubtool::IsUtf8(""));
  EXPECT_TRUE(zubtool::IsUtf8("plain/caf\xc3\xa9.zub"));
  EXPECT_FALSE(zubtool::IsUtf8("caf\xe9.zub"));        // Latin-1
  EXPECT_FALSE(zubtool::IsUtf8("\xc3"));               // cut sequence
  EXPECT_FALSE(zubtool::IsUtf8("\xed\xa0\x80"));       // a surrogate
  EXPECT_FALSE(zubtool::IsUtf8("\xc0\xaf"));           // overlong
}

TEST(JsonRecordStart, FormatAndPathHexWhereNeeded) {
  EXPECT_EQ(zubtool::JsonRecordStart("entry", "a.zub"), R"({"type":"entry","format":2,"archive":"a.zub")");
  EXPECT_EQ(zubtool::JsonRecordStart("error", "\xe9.zub"),
            R"({"type":"error","format":2,"archive":"\ufffd.zub","path_hex":"e92e7a7562")");
}

}  // namespace

// The pieces of zubtool's collection features that need no archive: the
// folder --into-folders makes, the path below --root, what the archives of
// a run took, the UTF-8 test behind path_hex, the start of every JSON
// record.
#include <gtest/gtest.h>

#include <string>

#include "host/paths.h"
#include "zubtool/collection_folders.h"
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

TEST(PathBelowRoot, TheArchivesPathAfterTheRootsPartsAsWritten) {
  const std::string separator(1, host::paths::DirectoryPrefix("a").back());
  const struct {
    std::string Path;
    std::string Root;
    const char* Want;  // nullptr: not below the root
  } cases[] = {
      {"collection/disk00/A00700.ZUB", "collection", "disk00/A00700.ZUB"},
      {"collection/disk00/A00700.ZUB", "collection/", "disk00/A00700.ZUB"},
      {"./collection//disk00/./A00700.ZUB", "collection/.", "disk00/A00700.ZUB"},
      {"/srv/c/A.ZUB", "/srv/c", "A.ZUB"},
      {"/srv/c/A.ZUB", "/", "srv/c/A.ZUB"},
      {"A.ZUB", "", "A.ZUB"},
      {"A.ZUB", ".", "A.ZUB"},
      {"../c/A.ZUB", "../c", "A.ZUB"},
      {"c" + separator + "d" + separator + "A.ZUB", "c", "d/A.ZUB"},
      {"/srv/c/A.ZUB", "srv/c", nullptr},       // one from the top, one not
      {"srv/c/A.ZUB", "/srv/c", nullptr},
      {"collection2/A.ZUB", "collection", nullptr},  // parts, not text
      {"other/A.ZUB", "collection", nullptr},
      {"Collection/A.ZUB", "collection", nullptr},   // letter case as it is
      {"collection", "collection", nullptr},         // nothing below it
      {"collection/", "collection", nullptr},
      {"collection/../A.ZUB", "collection", nullptr},  // ".." not resolved
      {"collection/d/../../A.ZUB", "collection", nullptr},
      {"/A.ZUB", "", nullptr},
  };
  for (const auto& c : cases) {
    std::string relative = "unchanged";
    const bool below = zubtool::PathBelowRoot(c.Path, c.Root, relative);
    EXPECT_EQ(below, c.Want != nullptr) << c.Path << " below " << c.Root;
    if (below && c.Want != nullptr) {
      EXPECT_EQ(relative, c.Want) << c.Path << " below " << c.Root;
    }
  }
}

TEST(RunOutputs, TheEarlierArchiveOfTheRunThatTookAFolderOrWroteAFile) {
  zubtool::RunOutputs taken;
  EXPECT_EQ(taken.TakeFolder("out/A/", "d0/A.ZUB", 0), nullptr);
  EXPECT_EQ(taken.TakeFolder("out/A/", "d0/A.ZUB", 0), nullptr);  // the same archive again
  EXPECT_EQ(taken.TakeFolder("out/B/", "d0/B.ZUB", 1), nullptr);
  const zubtool::RunOutputs::Taker* earlier = taken.TakeFolder("out/A/", "d1/A.ZUB", 2);
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(earlier->Archive, "d0/A.ZUB");
  EXPECT_EQ(earlier->Ordinal, 0u);
  // The same path given twice is two archives of the run.
  ASSERT_NE(taken.TakeFolder("out/B/", "d0/B.ZUB", 3), nullptr);

  EXPECT_EQ(taken.WriterOf("out/A/X.TXT"), nullptr);
  taken.Wrote("out/A/X.TXT", "d0/A.ZUB", 0);
  taken.Wrote("out/A/X.TXT", "d1/A.ZUB", 2);  // written over: the last writer
  const zubtool::RunOutputs::Taker* writer = taken.WriterOf("out/A/X.TXT");
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->Archive, "d1/A.ZUB");
  EXPECT_EQ(writer->Ordinal, 2u);
  EXPECT_EQ(taken.WriterOf("out/A/x.txt"), nullptr);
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

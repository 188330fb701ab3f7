#include "zub/mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zub::ExpandPath;
using zub::MatchPart;
using zub::SplitPath;

struct ExpandCase {
  std::string text;
  std::string expanded;
  std::string name;
  std::string extension;
};

void CheckExpansions(const ExpandCase* begin, const ExpandCase* end, char drive, std::string_view currentDir) {
  for (const ExpandCase* c = begin; c != end; ++c) {
    const std::string expanded = ExpandPath(c->text, drive, currentDir);
    EXPECT_EQ(expanded, c->expanded) << c->text;
    const zub::NameParts parts = SplitPath(expanded);
    EXPECT_EQ(parts.Name, c->name) << c->text;
    EXPECT_EQ(parts.Extension, c->extension) << c->text;
  }
}

TEST(ExpandPath, DocumentedExamples) {
  const ExpandCase cases[] = {
      {"readme.txt", "C:\\WORK\\SUB\\README.TXT", "README", ".TXT"},
      {"..\\*.n?o", "C:\\WORK\\*.N?O", "*", ".N?O"},
      {"d:\\x\\.\\a.b.c", "D:\\X\\A.B.C", "A", ".B.C"},
      {"C:\\..\\longfilename.docx", "C:\\LONGFILENAME.DOCX", "LONGFILE", ".DOC"},
      {"makefile", "C:\\WORK\\SUB\\MAKEFILE", "MAKEFILE", ""},
  };
  CheckExpansions(std::begin(cases), std::end(cases), 'C', "WORK\\SUB");
}

TEST(ExpandPath, DrivesDotsAndSlashes) {
  const ExpandCase cases[] = {
      // '/' separates directories like '\'.
      {"../*.txt", "C:\\WORK\\*.TXT", "*", ".TXT"},
      {"./a/./b/../c.d", "C:\\WORK\\SUB\\A\\C.D", "C", ".D"},
      {"/etc/passwd", "C:\\ETC\\PASSWD", "PASSWD", ""},
      // ".." never climbs above the root.
      {"..\\..\\..\\..\\x.y", "C:\\X.Y", "X", ".Y"},
      {"C:\\..", "C:\\", "", ""},
      {"..", "C:\\WORK", "WORK", ""},
      {".", "C:\\WORK\\SUB", "SUB", ""},
      // A drive without a path gets the current directory.
      {"c:", "C:\\WORK\\SUB\\", "", ""},
      {"x:foo", "X:\\WORK\\SUB\\FOO", "FOO", ""},
      {"\\", "C:\\", "", ""},
      // A "drive" that is no letter stays as it is.
      {"1:a", "1:\\WORK\\SUB\\A", "A", ""},
      // Only a-z change case; other bytes are kept as they are.
      {"caf\x82.t\x81t", "C:\\WORK\\SUB\\CAF\x82.T\x81T", "CAF\x82", ".T\x81T"},
      // Three dots are an ordinary component.
      {"...\\a", "C:\\WORK\\SUB\\...\\A", "A", ""},
      // ':' ends a directory part too.
      {"C:\\A:B.C", "C:\\A:B.C", "B", ".C"},
      {".profile", "C:\\WORK\\SUB\\.PROFILE", "", ".PRO"},
  };
  CheckExpansions(std::begin(cases), std::end(cases), 'C', "WORK\\SUB");
}

TEST(ExpandPath, RootAsCurrentDirectoryAndLowerCaseDrive) {
  const ExpandCase cases[] = {
      {"readme.txt", "C:\\README.TXT", "README", ".TXT"},
      {"..\\a.b", "C:\\A.B", "A", ".B"},
      {"", "C:\\", "", ""},
  };
  CheckExpansions(std::begin(cases), std::end(cases), 'c', "");
}

TEST(SplitPath, OnlyTheFirst79CharactersCount) {
  // 72 characters of directory, then a name: only 7 of its characters are
  // within the first 79.
  const std::string expanded = "C:\\" + std::string(68, 'D') + "\\ABCDEFGHIJ.TXT";
  const zub::NameParts parts = SplitPath(expanded);
  EXPECT_EQ(parts.Name, "ABCDEFG");
  EXPECT_EQ(parts.Extension, "");
  // Exactly 79: the whole extension is kept.
  const zub::NameParts fits = SplitPath("C:\\" + std::string(64, 'D') + "\\ABCDEF.TXT");
  EXPECT_EQ(fits.Name, "ABCDEF");
  EXPECT_EQ(fits.Extension, ".TXT");
}

TEST(SplitPath, CutsNameToEightAndExtensionToFour) {
  const zub::NameParts parts = SplitPath("C:\\ABCDEFGHIJ.KLMNOP");
  EXPECT_EQ(parts.Name, "ABCDEFGH");
  EXPECT_EQ(parts.Extension, ".KLM");
}

TEST(MatchPart, LoopCases) {
  struct Case {
    std::string part;
    std::string pattern;
    bool matches;
  };
  const Case cases[] = {
      {"README", "README", true},
      {"README", "READMF", false},
      {"README", "*", true},
      {"README", "R*", true},
      {"README", "R*X", true},    // nothing after the first '*' is looked at
      {"README", "??????", true},
      {"README", "?????", false},  // the part has a character left over
      {"README", "READ", false},   // pattern used up, part not
      {"READ", "README", false},
      {"READ", "READ?E", false},   // part used up before a non-'?' character
      {"READ", "READ??", true},    // '?' past the end of the part matches
      {"READ", "READ?*", true},
      {"AB", "AB?", true},
      {"A", "????????", true},
      {"A", "A*", true},
      {"A*", "AB", false},         // '*' in the part is an ordinary character
      {"A*", "A*", true},
      {"A?", "A?", true},
      {"AB", "A?", true},
      {".TXT", ".T?T", true},
      {".TXT", ".", false},
      {".T", ".TXT", false},
      // Empty parts and patterns.
      {"", "", true},
      {"", "*", true},
      {"", "?", true},
      {"", ".", true},
      {"", ".*", true},
      {"", ".???", true},
      {"", ".T*", false},
      {"", "A", false},
      {"", "..", false},
      {"A", "", false},
      {".TXT", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPart(c.part, c.pattern), c.matches) << "part '" << c.part << "' pattern '" << c.pattern << "'";
  }
}

TEST(MatchMask, SelectsByNameAndExtension) {
  struct Case {
    std::string mask;
    std::string name;
    bool selected;
  };
  const std::string longDir = std::string(80, 'D');
  const Case cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "A.B", true},
      {"*.*", "LONGNAME.EXE", true},
      {"*.*", "MAKEFILE", true},  // no extension
      {"*.*", ".PROFILE", true},
      {"*.*", "", true},
      {"*.txt", "readme.TXT", true},
      {"*.txt", "NOTES.TXT", true},
      {"*.txt", "NOTES.TXS", false},
      {"*.TXT", "notes.txt", true},
      {"*.N?O", "FILE.NFO", true},
      {"*.N?O", "FILE.NZO", true},
      {"*.N?O", "FILE.NF", false},
      {"*.N?O", "FILE.NFX", false},
      {"A*B.TXT", "AXYZ.TXT", true},
      {"A*B.TXT", "A.TXT", true},
      {"A*B.TXT", "B.TXT", false},
      {"AB?.TXT", "AB.TXT", true},
      {"AB?.TXT", "ABC.TXT", true},
      {"AB?.TXT", "ABCD.TXT", false},
      {"C:\\TEMP\\*.TXT", "README.TXT", true},
      {"C:\\TEMP\\*.TXT", "README.DOC", false},
      {"..\\*.TXT", "README.TXT", true},
      {"..\\*.TXT", "README.DOC", false},
      {"../*.txt", "README.TXT", true},
      {"../*.txt", "README.DOC", false},
      {"/home/user/*.txt", "README.TXT", true},
      {"LONGNAMEX.TXT", "LONGNAME.TXT", true},
      {"*.TEXT", "A.TEX", true},
      {"*.B.C", "A.B.C", true},
      {"*.B.C", "A.B", false},
      // Choices where the comparison runs past an end.
      {"*", "MAKEFILE", true},
      {"*", "README.TXT", false},
      {"*.", "MAKEFILE", true},
      {"*.", "README.TXT", false},
      {"README", "README.TXT", false},
      {"READ.*", "README.TXT", false},
      {"README.*", "READ.TXT", false},
      {"READ?E.*", "READ", false},
      {"READ??.*", "READ", true},
      {"*.??", "A", true},
      {"*.??", "A.B", true},
      {"*.??", "A.TXT", false},
      {"*.T*", "MAKEFILE", false},
      {"????????.???", "LONGNAME.EXE", true},
      {"????????.???", "A", true},
      // Wildcards in a stored name are ordinary characters.
      {"A*.TXT", "A*.TXT", true},
      {"AB.TXT", "A*.TXT", false},
      {"AB.TXT", "A?.TXT", false},
      // Only a-z change case.
      {"caf\x82.txt", "CAF\x90.TXT", false},
      {"caf\x82.txt", "CAF\x82.TXT", true},
      // A directory in a stored name is no part of the comparison.
      {"*.TXT", "..\\EVIL.TXT", true},
      {"EVIL.TXT", "a/b/evil.txt", true},
      // The expanded mask is cut to 79 characters: a long directory pushes
      // the name part out.
      {longDir + "/*.TXT", "README.TXT", false},
      {longDir + "/*.TXT", "DDDDDDDD", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zub::Mask::Compile(c.mask).Selects(c.name), c.selected) << "mask '" << c.mask << "' name '" << c.name << "'";
  }
}

}  // namespace

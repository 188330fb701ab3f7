// The extraction command on Windows: what stands at an output path (also in
// another letter case) is asked about, a replaced file is a new file with the
// stored attribute bits, and names Windows cannot hold are passed over and
// counted.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unzub/extract.h"
#include "unit/unzub/extract_harness.h"
#include "host/console.h"

namespace {

using extracttest::FolderTest;
namespace fs = std::filesystem;

// A line counts as a prompt only when it ends with exactly this text, the trailing blank included.
const std::string kPrompt = "Overwrite [Y/N/A] : ";

// Every entry gets the same fixed time, so entries differ only in name, text and attribute bits.
zubtest::Entry Stored(const std::string& name, const std::string& text, std::uint16_t attributes = 0x20) {
  zubtest::Entry e = zubtest::StoredEntry(name, zubtest::ToBytes(text), zubtest::DosDateTime(1996, 6, 30, 12, 0, 0));
  e.Attributes = attributes;
  return e;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so comparing with non-empty text also proves that the file is there.
std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// On failure the call gives INVALID_FILE_ATTRIBUTES, which has all bits set, so a test for a set
// bit says nothing about whether the file exists; the text comparison has to show that.
DWORD Attributes(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

class ExtractWindowsTest : public FolderTest {
 protected:
  // Each run starts with a new screen and its own keys, and replaces what the previous run left in
  // lines and prompts. The result is true when entries were merely declined, and false when a
  // rename was refused or a name passed over.
  bool Run(const std::string& archive, const std::string& destination, std::string_view keys = {}) {
    host::console::UseMemoryScreen(80, 25, keys);
    const bool sound = unzub::ExtractArchive(archive, "", destination);
    lines = Lines();
    prompts = 0;
    for (const std::string& l : lines) prompts += l.ends_with(kPrompt) ? 1 : 0;
    return sound;
  }
  std::vector<std::string> lines;
  int prompts = 0;
};

// Four entries each meet something different: a hidden system file, a read-only file, a name in
// other case and a directory. There is one "n" for each, and the prompt count shows that none was
// skipped silently.
TEST_F(ExtractWindowsTest, AnythingAtTheOutputPathIsAskedInAnyLetterCase) {
  fs::create_directory("out");
  // The temporary stream closes at the end of this statement, so the attributes are set on a
  // finished file.
  std::ofstream("out/hidden.txt") << "hidden";
  ::SetFileAttributesW(L"out\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // While the read-only bit stands, Windows refuses an ordinary delete of the file; the test's
  // last statement takes the bit off again.
  std::ofstream("out/locked.txt") << "locked";
  ::SetFileAttributesW(L"out\\locked.txt", FILE_ATTRIBUTE_READONLY);
  std::ofstream("out/lower.txt") << "lower";
  fs::create_directory("out/DIR.TXT");
  const std::string archive = PutArchive({Stored("HIDDEN.TXT", "new"), Stored("LOCKED.TXT", "new"),
                                          Stored("LOWER.TXT", "new"), Stored("DIR.TXT", "new")});

  EXPECT_TRUE(Run(archive, "out", "nnnn"));
  EXPECT_EQ(prompts, 4);
  EXPECT_EQ(lines.back(), "No files were extracted.");
  EXPECT_EQ(Text("out/hidden.txt"), "hidden");
  EXPECT_EQ(Text("out/locked.txt"), "locked");
  EXPECT_EQ(Text("out/lower.txt"), "lower");
  ::SetFileAttributesW(L"out\\locked.txt", FILE_ATTRIBUTE_NORMAL);
}

// READ.ME finds its path free and needs no key; read.me then meets the file just written and takes
// the only "y". Both count as extracted although one file remains.
TEST_F(ExtractWindowsTest, TwoNamesInAnotherCaseAreOneFileAndTheSecondIsAsked) {
  const std::string archive = PutArchive({Stored("READ.ME", "first"), Stored("read.me", "second")});
  EXPECT_TRUE(Run(archive, "", "y"));
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(lines.back(), "2 File(s) extracted.");
  EXPECT_EQ(Text("READ.ME"), "second");
}

// Writing into the old file would change it under both of its names. OTHER.EXE keeping the old
// text shows that TOOL.EXE became a separate file.
TEST_F(ExtractWindowsTest, ReplacedFileIsNewWithTheStoredBitsAndLeavesHardLinksAlone) {
  std::ofstream("TOOL.EXE") << "old tool";
  ::SetFileAttributesW(L"TOOL.EXE", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // Not every file system supports hard links, so the checks on the second name run only if the
  // link was made.
  const bool linked = ::CreateHardLinkW(L"OTHER.EXE", L"TOOL.EXE", nullptr) != 0;
  const std::string archive = PutArchive({Stored("TOOL.EXE", "new bytes", 0x01)});

  EXPECT_TRUE(Run(archive, "", "y"));
  EXPECT_EQ(Text("TOOL.EXE"), "new bytes");
  const DWORD bits = Attributes("TOOL.EXE");
  EXPECT_NE(bits & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);  // the old file's bits are gone
  if (linked) {
    EXPECT_EQ(Text("OTHER.EXE"), "old tool");
    // Attributes belong to the file and not to the name, so the hidden bit set through TOOL.EXE
    // before linking still shows here.
    EXPECT_NE(Attributes("OTHER.EXE") & FILE_ATTRIBUTE_HIDDEN, 0u);
  }
  ::SetFileAttributesW(L"TOOL.EXE", FILE_ATTRIBUTE_NORMAL);
  ::SetFileAttributesW(L"OTHER.EXE", FILE_ATTRIBUTE_NORMAL);
}

// A file held open by another program that does not let it be deleted
// cannot be replaced: its row says so where "done" would stand, the old
// file stays, the entry is not counted, and the next entry is extracted.
TEST_F(ExtractWindowsTest, RefusedRenameIsThatRowsFailure) {
  std::ofstream("HELD.TXT") << "old bytes";
  // Sharing for reading but not for deletion is what makes Windows refuse the replacement while
  // this handle is open, so it must stay open until the run is over.
  const HANDLE held = ::CreateFileW(L"HELD.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string archive = PutArchive({Stored("HELD.TXT", "new bytes"), Stored("NEXT.TXT", "next")});
  const bool sound = Run(archive, "", "y");
  ::CloseHandle(held);
  EXPECT_FALSE(sound);
  // Only the text up to the parenthesis is matched; what follows it may vary.
  const auto refused = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("HELD.TXT") && l.find("rename refused (") != std::string::npos;
  });
  EXPECT_NE(refused, lines.end());
  for (const std::string& l : lines) {
    if (l.starts_with("HELD.TXT")) {
      EXPECT_EQ(l.find("done"), std::string::npos) << l;
    }
  }
  EXPECT_EQ(lines.back(), "1 File(s) extracted.");
  EXPECT_EQ(Text("HELD.TXT"), "old bytes");
  EXPECT_EQ(Text("NEXT.TXT"), "next");
  // The refused rename must not leave the temporary file behind either.
  for (const auto& item : fs::directory_iterator(".")) {
    EXPECT_EQ(item.path().filename().wstring().rfind(L".unzub-", 0), std::wstring::npos) << item.path();
  }
}

// Device names are reserved in any case and with any extension, a trailing dot or blank would be
// dropped by Windows, and "?" and "|" are not allowed in names. That makes eight of the nine
// entries.
TEST_F(ExtractWindowsTest, NamesWindowsCannotHoldArePassedOverAndCounted) {
  const std::string archive =
      PutArchive({Stored("CON", "x"), Stored("nul.txt", "x"), Stored("COM1.LOG", "x"), Stored("LPT9", "x"),
                  Stored("TRAILING.", "x"), Stored("BLANK ", "x"), Stored("WHAT?.TXT", "x"), Stored("A|B", "x"),
                  Stored("OK.TXT", "ok")});
  EXPECT_FALSE(Run(archive, ""));
  EXPECT_EQ(Text("OK.TXT"), "ok");
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(".")) names.push_back(item.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing. The archive itself
  // lies in the same folder.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"OK.TXT", "test.zub"}));
  // With fewer than three lines the unsigned index below would wrap around, so the test stops
  // here.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], unzub::PassedOverLine(8));
  EXPECT_EQ(lines.back(), "1 File(s) extracted.");
}

TEST_F(ExtractWindowsTest, DriveDestinationsAreTheDrivesCurrentDirectoryAndRoot) {
  // "X:" is the current directory of the current drive, as the old platform
  // had it; the test's folder is the current directory.
  const std::string drive = Folder().root_name().string();
  const std::string archive = PutArchive({Stored("DRIVE.TXT", "on the drive")});
  EXPECT_TRUE(Run(archive, drive));
  // The full path shows that the file landed in the test's folder and not in the drive's root.
  EXPECT_EQ(Text(Folder() / "DRIVE.TXT"), "on the drive");
}

}  // namespace

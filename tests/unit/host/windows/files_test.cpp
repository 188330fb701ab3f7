// The Windows file layer: UTF-16 paths used whole, output files under a new
// name put over their name, the four attribute bits, local times, and the
// failure numbers Windows errors give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <array>
#include <string>

#include "host/files.h"
#include "windows/host.h"
#include "support/run_token.h"
#include "unzub/ending_io.h"

namespace {

namespace fs = std::filesystem;

class WindowsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A death test runs the test again in a new process, which finds the
    // same folder through the run's token.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("unzub-win-" + std::string(info->name()) + "-" + zubtest::RunToken());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The long form, so that folders past 260 characters go too.
    const fs::path whole(L"\\\\?\\" + dir_.wstring());
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(whole, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(whole, ec);
  }
  // The program's own form of a path: UTF-8.
  [[nodiscard]] std::string Path(const std::wstring& name) const { return host::WideToUtf8((dir_ / name).wstring()); }
  [[nodiscard]] std::string Dir() const { return host::WideToUtf8(dir_.wstring()); }
  void Put(const std::wstring& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string Get(const std::wstring& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Write(host::files::File f, const std::string& bytes) {
    unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()));
  }
  fs::path dir_;
};

using WindowsFilesDeathTest = WindowsFilesTest;

TEST(WindowsErrors, FailureNumbersOfTheOldPlatform) {
  const struct {
    DWORD Error;
    int Failure;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},  {ERROR_PATH_NOT_FOUND, 3},   {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},   {ERROR_INVALID_HANDLE, 6},   {ERROR_SHARING_VIOLATION, 32},
      {ERROR_LOCK_VIOLATION, 33}, {ERROR_HANDLE_DISK_FULL, 101}, {ERROR_DISK_FULL, 101},
      {ERROR_WRITE_PROTECT, 150}, {ERROR_NOT_READY, 152},      {ERROR_CRC, 154},
      {ERROR_GEN_FAILURE, 162},   {ERROR_INVALID_NAME, 3},     {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_DIRECTORY, 3},       {ERROR_ALREADY_EXISTS, 5},   {ERROR_INVALID_PARAMETER, 87},
      {ERROR_CANT_RESOLVE_FILENAME, 3}, {1295, 101},           {5000, 5},
      {ERROR_BROKEN_PIPE, 109},   {ERROR_NO_DATA, 109},        {ERROR_SEEK, 156},
      // Every way a pipe without a reader refuses a write is a broken pipe,
      // also wine's "no process at the other end".
      {233, 109},
  };
  for (const auto& c : cases) EXPECT_EQ(host::FailureFromWin32(c.Error), c.Failure) << c.Error;
}

TEST(WindowsText, Utf8AndUtf16BothWays) {
  EXPECT_EQ(host::Utf8ToWide("CAF\xC3\x89.TXT"), L"CAF\u00C9.TXT");
  EXPECT_EQ(host::WideToUtf8(L"CAF\u00C9.TXT"), "CAF\xC3\x89.TXT");
  EXPECT_EQ(host::WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(host::Utf8ToWide("\xF0\x9F\x98\x80"), L"\U0001F600");
  // A lone surrogate, which Windows names may hold, survives the way back.
  const std::wstring lone(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ(host::Utf8ToWide(host::WideToUtf8(lone)), lone);
  // Bytes that are no UTF-8 are taken as code page 437.
  EXPECT_EQ(host::Utf8ToWide("A\x90" "B"), L"A\u00C9B");
  EXPECT_EQ(host::Utf8ToWide("\xC0\xAF"), L"\u2514\u00BB");  // an overlong "/" is no "/"
  EXPECT_EQ(host::WideToCp437(L"\u2502A\u00E9\u4E2D"), "\xB3" "A\x82?");
}

TEST_F(WindowsFilesTest, OpenReadAcceptsFilesOnly) {
  Put(L"a.zub", "abc");
  Put(L"ro.zub", "abc");
  ::SetFileAttributesW((dir_ / L"ro.zub").c_str(), FILE_ATTRIBUTE_READONLY);
  fs::create_directories(dir_ / L"sub");
  EXPECT_TRUE(host::files::FileExists(Path(L"a.zub")));
  EXPECT_TRUE(host::files::FileExists(Path(L"A.ZUB")));  // letter case does not matter here
  EXPECT_TRUE(host::files::FileExists(Path(L"ro.zub")));
  EXPECT_FALSE(host::files::FileExists(Path(L"sub")));
  EXPECT_FALSE(host::files::FileExists(Path(L"missing.zub")));
  EXPECT_FALSE(host::files::FileExists(""));
  EXPECT_FALSE(host::files::FileExists(std::string("a\0b", 3)));
}

TEST_F(WindowsFilesTest, NonAsciiAndLongPathsAreUsedWhole) {
  // A folder chain far past the old 260-character limit.
  fs::path deep = dir_;
  for (int i = 0; i < 12; ++i) deep /= std::wstring(30, static_cast<wchar_t>(L'a' + i));
  const std::wstring prefixed = L"\\\\?\\" + deep.wstring();
  ASSERT_TRUE(fs::create_directories(fs::path(prefixed)));
  const std::string deepPath = host::WideToUtf8(deep.wstring());
  ASSERT_GT(deepPath.size(), 300u);

  host::files::Directory d;
  ASSERT_TRUE(host::files::TryOpenDirectory(deepPath, d));
  host::files::File out = unzub::CreateOutputFile(d, "CAF\xC3\x89.TXT");
  Write(out, "deep");
  unzub::Close(out);
  host::files::CloseDirectory(d);

  host::files::File in = unzub::OpenRead(deepPath + "\\caf\xC3\xA9.txt");
  std::array<std::uint8_t, 8> buffer{};
  EXPECT_EQ(unzub::ReadBlock(in, buffer.data(), 8), 4);
  unzub::Close(in);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "deep");
}

TEST_F(WindowsFilesTest, OutputFileReplacesTheOldOneAndLeavesNoTemporaryName) {
  Put(L"A.TXT", "old bytes, longer");
  host::files::Directory d;
  ASSERT_TRUE(host::files::TryOpenDirectory(Dir(), d));
  EXPECT_EQ(host::files::KindAt(d, "a.txt"), host::files::PathKind::File);  // a name in another case is the same file
  host::files::File out = unzub::CreateOutputFile(d, "A.TXT");
  Write(out, "new");
  EXPECT_EQ(Get(L"A.TXT"), "old bytes, longer");  // untouched until it is closed
  unzub::Close(out);
  host::files::CloseDirectory(d);
  EXPECT_EQ(Get(L"A.TXT"), "new");
  for (const auto& item : fs::directory_iterator(dir_)) {
    EXPECT_EQ(item.path().filename().wstring().rfind(L".unzub-", 0), std::wstring::npos) << item.path();
  }
}

TEST_F(WindowsFilesTest, HardLinkAtTheOutputPathIsNotWrittenThrough) {
  Put(L"target.txt", "keep me");
  if (!::CreateHardLinkW((dir_ / L"OUT.TXT").c_str(), (dir_ / L"target.txt").c_str(), nullptr)) {
    GTEST_SKIP() << "this file system makes no hard links";
  }
  host::files::File out = unzub::CreateOutputFile(Path(L"OUT.TXT"));
  Write(out, "new");
  unzub::Close(out);
  EXPECT_EQ(Get(L"OUT.TXT"), "new");
  EXPECT_EQ(Get(L"target.txt"), "keep me");
}

TEST_F(WindowsFilesTest, KindsAndTheSameFileByAnyName) {
  Put(L"archive.zub", "x");
  Put(L"other.zub", "x");
  fs::create_directories(dir_ / L"DIR");
  host::files::Directory d;
  ASSERT_TRUE(host::files::TryOpenDirectory(Dir(), d));
  EXPECT_EQ(host::files::KindAt(d, "missing"), host::files::PathKind::Nothing);
  EXPECT_EQ(host::files::KindAt(d, "archive.zub"), host::files::PathKind::File);
  EXPECT_EQ(host::files::KindAt(d, "DIR"), host::files::PathKind::Directory);
  EXPECT_EQ(host::files::KindAt(d, "a:b"), host::files::PathKind::Other);  // a stream, no file name
  host::files::File archive = unzub::OpenRead(Path(L"archive.zub"));
  EXPECT_TRUE(host::files::IsSameFile(archive, d, "archive.zub"));
  EXPECT_TRUE(host::files::IsSameFile(archive, d, "ARCHIVE.ZUB"));
  EXPECT_FALSE(host::files::IsSameFile(archive, d, "other.zub"));
  EXPECT_FALSE(host::files::IsSameFile(archive, d, "missing"));
  if (::CreateHardLinkW((dir_ / L"LINKED.ZUB").c_str(), (dir_ / L"archive.zub").c_str(), nullptr)) {
    EXPECT_TRUE(host::files::IsSameFile(archive, d, "LINKED.ZUB"));
  }
  unzub::Close(archive);
  host::files::CloseDirectory(d);
}

TEST_F(WindowsFilesTest, DirectoriesByPathDriveAndRoot) {
  Put(L"plain.txt", "x");
  const std::string drive = Dir().substr(0, 2);  // "X:"
  for (const std::string& good : {std::string(), std::string("."), Dir(), Dir() + "\\", drive, drive + "\\"}) {
    host::files::Directory d;
    EXPECT_TRUE(host::files::TryOpenDirectory(good, d)) << good;
    host::files::CloseDirectory(d);
  }
  for (const std::string& bad : {Path(L"missing"), Path(L"plain.txt"), Path(L"plain.txt") + "\\"}) {
    host::files::Directory d;
    EXPECT_FALSE(host::files::TryOpenDirectory(bad, d)) << bad;
  }
}

// wine, which runs these tests on Linux, reports the archive bit on every
// file whatever was set.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(WindowsFilesTest, AllFourAttributeBitsAreSetAsStored) {
  const struct {
    std::uint16_t Stored;
    DWORD Expected;
  } cases[] = {
      {0x00, FILE_ATTRIBUTE_NORMAL},
      {0x01, FILE_ATTRIBUTE_READONLY},
      {0x02, FILE_ATTRIBUTE_HIDDEN},
      {0x04, FILE_ATTRIBUTE_SYSTEM},
      {0x20, FILE_ATTRIBUTE_ARCHIVE},
      {0x27, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      {0x18, FILE_ATTRIBUTE_NORMAL},  // volume label and directory bits: no file has them
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::wstring name = L"F" + std::to_wstring(i++) + L".TXT";
    host::files::File out = unzub::CreateOutputFile(Path(name));
    Write(out, "x");
    static_cast<void>(host::files::SetFileAttributeBits(out, c.Stored));
    unzub::Close(out);
    const DWORD got = ::GetFileAttributesW((dir_ / name).c_str());
    constexpr DWORD kBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;
    DWORD expected = c.Expected == FILE_ATTRIBUTE_NORMAL ? 0 : c.Expected;
    if (UnderWine()) expected |= FILE_ATTRIBUTE_ARCHIVE;
    // A file without any of the four bits reads back as NORMAL, or as
    // nothing on some file systems.
    EXPECT_EQ(got & kBits & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL), expected) << c.Stored;
  }
}

TEST_F(WindowsFilesTest, TimeIsLocalTimeOfThatDay) {
  // 1996-06-30 12:34:56 and 2100-01-31 23:59:58 (the format reaches 2107).
  const struct {
    std::uint32_t Packed;
    WORD Year, Month, Day, Hour, Minute, Second;
  } cases[] = {
      {(16u << 25) | (6u << 21) | (30u << 16) | (12u << 11) | (34u << 5) | 28u, 1996, 6, 30, 12, 34, 56},
      {(120u << 25) | (1u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u, 2100, 1, 31, 23, 59, 58},
  };
  for (const auto& c : cases) {
    host::files::File out = unzub::CreateOutputFile(Path(L"T.TXT"));
    ASSERT_TRUE(host::files::SetFileTime(out, c.Packed));
    unzub::Close(out);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW((dir_ / L"T.TXT").c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    ASSERT_TRUE(::FileTimeToSystemTime(&data.ftLastWriteTime, &utc));
    ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(local.wYear, c.Year);
    EXPECT_EQ(local.wMonth, c.Month);
    EXPECT_EQ(local.wDay, c.Day);
    EXPECT_EQ(local.wHour, c.Hour);
    EXPECT_EQ(local.wMinute, c.Minute);
    EXPECT_EQ(local.wSecond, c.Second);
  }
  // Not real dates or times: not applied.
  for (const std::uint32_t bad : {(16u << 25) | (0u << 21) | (1u << 16), (16u << 25) | (13u << 21) | (1u << 16),
                                  (16u << 25) | (2u << 21) | (30u << 16), (16u << 25) | (1u << 21) | (1u << 16) | (24u << 11),
                                  (16u << 25) | (1u << 21) | (1u << 16) | 30u}) {
    host::files::File out = unzub::CreateOutputFile(Path(L"BAD.TXT"));
    EXPECT_FALSE(host::files::SetFileTime(out, bad)) << std::hex << bad;
    unzub::Close(out);
  }
}

TEST_F(WindowsFilesDeathTest, FailuresCarryTheirNumbers) {
  Put(L"RO.TXT", "read-only");
  ::SetFileAttributesW((dir_ / L"RO.TXT").c_str(), FILE_ATTRIBUTE_READONLY);
  fs::create_directories(dir_ / L"DIR");
  EXPECT_EXIT(static_cast<void>(unzub::OpenRead(Path(L"missing.zub"))), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(static_cast<void>(unzub::OpenRead(Path(L"nodir\\x.zub"))), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(static_cast<void>(unzub::OpenRead(Path(L"DIR"))), ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(static_cast<void>(unzub::CreateOutputFile(Path(L"RO.TXT"))), ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(static_cast<void>(unzub::CreateOutputFile(Path(L"DIR"))), ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(static_cast<void>(unzub::CreateOutputFile(Path(L"nodir\\X.TXT"))), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(Get(L"RO.TXT"), "read-only");
}

TEST_F(WindowsFilesDeathTest, ShortReadOfFixedSizeIs100) {
  Put(L"short.zub", "12");
  EXPECT_EXIT(
      {
        host::files::File f = unzub::OpenRead(Path(L"short.zub"));
        std::uint8_t b[4] = {};
        unzub::ReadExact(f, b, 4);
      },
      ::testing::ExitedWithCode(100), "");
}

// Every way out with a file half written: where nothing stood at its name
// the bytes written so far stand there; a file that stood there (or came
// there meanwhile) stays byte for byte. No temporary name is left.
TEST_F(WindowsFilesDeathTest, AnUnfinishedFileNeverTakesTheOldOnesPlace) {
  struct Case {
    const wchar_t* Name;
    const char* Before;   // nullptr: nothing at the name
    const char* Planted;  // comes to the name while the file is written
    const char* After;
  };
  const Case cases[] = {
      {L"PART.TXT", nullptr, nullptr, "written so far"},
      {L"OLD.TXT", "old bytes", nullptr, "old bytes"},
      {L"LATE.TXT", nullptr, "came meanwhile", "came meanwhile"},
  };
  for (const Case& c : cases) {
    if (c.Before != nullptr) Put(c.Name, c.Before);
    EXPECT_EXIT(
        {
          host::files::File out = unzub::CreateOutputFile(Path(c.Name));
          Write(out, "written so far");
          unzub::FlushFile(out);
          if (c.Planted != nullptr) Put(c.Name, c.Planted);
          host::files::File missing = unzub::OpenRead(Path(L"missing.zub"));  // ends the program with failure 2
          static_cast<void>(missing);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(Get(c.Name), c.After);
  }
  for (const auto& item : fs::directory_iterator(dir_)) {
    EXPECT_EQ(item.path().filename().wstring().rfind(L".unzub-", 0), std::wstring::npos) << item.path();
  }
}

// A rename Windows refuses (the old file is held open by another program
// that does not let it be deleted) is handed back: the old file stays and
// the new one is gone.
TEST_F(WindowsFilesTest, RefusedRenameIsReturnedAndKeepsTheOldFile) {
  Put(L"HELD.TXT", "old bytes");
  const HANDLE held = ::CreateFileW((dir_ / L"HELD.TXT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  host::files::File out = unzub::CreateOutputFile(Path(L"HELD.TXT"));
  Write(out, "new");
  const int refused = unzub::ClosePlaced(out);
  ::CloseHandle(held);
  EXPECT_NE(refused, 0);
  EXPECT_EQ(Get(L"HELD.TXT"), "old bytes");
  for (const auto& item : fs::directory_iterator(dir_)) {
    EXPECT_EQ(item.path().filename().wstring().rfind(L".unzub-", 0), std::wstring::npos) << item.path();
  }
}

}  // namespace

// Windows arguments (the program's own come from its UTF-16 command line),
// argument 0 as the program file's full path, the failure report, and heap
// blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/cmdline.h"
#include "host/console.h"
#include "host/memory.h"
#include "windows/host.h"
#include "unzub/ending_io.h"
#include "unzub/process.h"

namespace {

TEST(WindowsCmdline, ArgumentsByPositionAndTheProgramFile) {
  std::string a0 = "prog", a1 = "-l", a2 = "x y.zub", a3 = "CAF\xC3\x89.*";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  host::cmdline::Init(4, argv);
  EXPECT_EQ(host::cmdline::ParamCount(), 3);
  EXPECT_EQ(host::cmdline::ParamStr(1), "-l");
  EXPECT_EQ(host::cmdline::ParamStr(2), "x y.zub");
  EXPECT_EQ(host::cmdline::ParamStr(3), "CAF\xC3\x89.*");
  EXPECT_EQ(host::cmdline::ParamStr(4), "");
  EXPECT_EQ(host::cmdline::ParamStr(-1), "");
  // Argument 0: the full path of this program file, with its drive.
  const std::string self = host::cmdline::ParamStr(0);
  ASSERT_GE(self.size(), 4u);
  EXPECT_EQ(self.substr(1, 2), ":\\") << self;
  EXPECT_EQ(self.substr(self.size() - 4), ".exe") << self;
  const DWORD attributes = ::GetFileAttributesW(host::Utf8ToWide(self).c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << self;
  host::cmdline::Init(0, nullptr);
  EXPECT_EQ(host::cmdline::ParamCount(), 0);
}

TEST(WindowsCmdline, TheProgramsOwnArgumentsComeFromItsCommandLine) {
  // main's arguments in the code page form: the whole of each comes from
  // the UTF-16 command line.
  host::cmdline::Init(__argc, __argv);
  EXPECT_EQ(host::cmdline::ParamCount(), __argc - 1);
  for (int i = 1; i < __argc; ++i) EXPECT_EQ(host::cmdline::ParamStr(i), __argv[i]);  // ASCII here
}

// The test reads standard error as text, which drops each CR: the CR LF of
// every row is checked byte for byte by the golden files.
void OutputToStderr() { ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE)); }

TEST(WindowsCmdlineDeathTest, RunErrorReportFollowsThePendingRow) {
  EXPECT_EXIT(
      {
        OutputToStderr();
        host::console::Init();
        host::console::Write("README.TXT ");
        unzub::RunError(2, 0x0012ABCD);
      },
      ::testing::ExitedWithCode(2), "^README\\.TXT \r?\nRuntime error 002 at 0012:ABCD\\.\r?\n$");
}

TEST(WindowsCmdlineDeathTest, HaltEndsThePendingRow) {
  EXPECT_EXIT(
      {
        OutputToStderr();
        host::console::Init();
        host::console::Write("12 File(s) extracted.");
        unzub::Halt(3);
      },
      ::testing::ExitedWithCode(3), "^12 File\\(s\\) extracted\\.\r?\n$");
}

TEST(WindowsMemory, BlockOfTheAskedSize) {
  auto block = host::memory::GetBlock(44960);
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[44959] = 2;
  EXPECT_EQ(block[44959], 2);
}

TEST(WindowsMemory, NoBlockIsAnEmptyOwner) { EXPECT_EQ(host::memory::GetBlock(SIZE_MAX / 2), nullptr); }

TEST(WindowsMemoryDeathTest, NoBlockIs203) {
  EXPECT_EXIT(
      {
        OutputToStderr();
        [[maybe_unused]] auto block = unzub::GetBlock(SIZE_MAX / 2);
      },
      ::testing::ExitedWithCode(203), "Runtime error 203 at ....:....\\.");
}

}  // namespace

// Arguments, the failure report, and heap blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cmdline.h"
#include "platform/console.h"
#include "platform/memory.h"

// Lets the heap failure test see a failing allocation under AddressSanitizer
// instead of the sanitizer's own abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(Cmdline, ArgumentsByPosition) {
  std::string a0 = "prog", a1 = "-l", a2 = "x y.zub";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  cmdline::Init(3, argv);
  EXPECT_EQ(cmdline::ParamCount(), 2);
  EXPECT_EQ(cmdline::ParamStr(1), "-l");
  EXPECT_EQ(cmdline::ParamStr(2), "x y.zub");
  EXPECT_EQ(cmdline::ParamStr(3), "");
  EXPECT_EQ(cmdline::ParamStr(-1), "");
  const std::string self = cmdline::ParamStr(0);
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), '/');
  EXPECT_EQ(access(self.c_str(), X_OK), 0);
  cmdline::Init(0, nullptr);
  EXPECT_EQ(cmdline::ParamCount(), 0);
}

TEST(CmdlineDeathTest, RunErrorReportFollowsPendingRow) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        console::Init();
        console::Write("README.TXT ");
        cmdline::RunError(2, 0x0012ABCD);
      },
      testing::ExitedWithCode(2), "README\\.TXT \nRuntime error 002 at 0012:ABCD\\.\r\n");
}

TEST(CmdlineDeathTest, HaltEndsPendingRow) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        console::Init();
        console::Write("12 File(s) extracted.");
        cmdline::Halt(3);
      },
      testing::ExitedWithCode(3), "12 File\\(s\\) extracted\\.\n");
}

TEST(Memory, BlockOfTheAskedSize) {
  auto block = memory::GetBlock(44960);
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[44959] = 2;
  EXPECT_EQ(block[44959], 2);
}

TEST(MemoryDeathTest, NoBlockIs203) {
  // No heap gives an object larger than PTRDIFF_MAX bytes, on any word size;
  // half the address space, by contrast, a 32-bit process on a 64-bit
  // kernel may well get.
  for (const std::size_t size : {static_cast<std::size_t>(PTRDIFF_MAX) + 1, SIZE_MAX}) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          [[maybe_unused]] auto block = memory::GetBlock(size);
        },
        testing::ExitedWithCode(203), "Runtime error 203 at ....:....\\.")
        << size << " bytes";
  }
}

}  // namespace

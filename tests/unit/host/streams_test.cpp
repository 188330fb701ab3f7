/*
 * Checks reads and writes on host descriptors, both failing and succeeding. A bad descriptor is
 * read twice: through the host call, which returns the failure as a value, and through
 * unzub::ReadBlock, which passes it to the exit hook. The death tests join standard output to
 * standard error, the one stream gtest matches.
 */
#include "host/streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "host/cmdline.h"
#include "host/files.h"
#include "unzub/ending_io.h"
#include "unzub/process.h"

namespace {

struct Thrown {
  int Status;
};

// Leaves by exception, so control comes back to the test's catch with the status.
[[noreturn]] void Throw(int status) { throw Thrown{status}; }

TEST(Streams, FailedReadIsAValue) {
  // No such descriptor: the read fails outright, and the host says so
  // without ending the program.
  std::vector<std::uint8_t> buffer(16);
  // Starts at -1, so the 0 expected below must have been stored by the call.
  std::int32_t arrived = -1;
  const host::Failure failure = host::files::TryReadBlock(host::files::File{9999, -1, -1}, buffer.data(), 16, arrived);
  EXPECT_EQ(failure.Number, 6);  // invalid handle
  EXPECT_NE(failure.SystemError, 0);
  EXPECT_EQ(arrived, 0);
}

TEST(Streams, FailureReachesTheHookAsItsNumber) {
  unzub::SetExitHook(Throw);
  std::vector<std::uint8_t> buffer(16);
  int status = 0;
  try {
    // No such descriptor: the read fails outright.
    static_cast<void>(unzub::ReadBlock(host::files::File{9999, -1, -1}, buffer.data(), 16));
  } catch (const Thrown& thrown) {
    status = thrown.Status;
  }
  // The hook outlives this test, so it is taken out before others run.
  unzub::SetExitHook(nullptr);
  EXPECT_NE(status, 0);
}

TEST(Streams, DiscardTakesEveryByte) {
  host::files::File discard;
  ASSERT_TRUE(host::streams::OpenDiscard(discard));
  const std::vector<std::uint8_t> block(100000, 0x5A);
  for (int i = 0; i < 3; ++i) unzub::WriteBlock(discard, block.data(), static_cast<std::int32_t>(block.size()));
  EXPECT_TRUE(host::files::TryClose(discard));
}

TEST(StreamsDeathTest, OutputAndErrorAsGiven) {
  // _exit flushes no stdio buffers: both texts must have reached the descriptor by then, in order.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        const bool written = host::streams::WriteOutput("data\tline\n");
        host::streams::WriteError("message\n");
        _exit(written ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^data\tline\nmessage\n$");
}

TEST(StreamsDeathTest, StandardOutputTakesBlocks) {
  // Exit code 0 means the host and isatty agree on standard output after the dup2.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        const std::vector<std::uint8_t> bytes(3, 'a');
        unzub::WriteBlock(host::streams::StandardOutput(), bytes.data(), 3);
        _exit(host::streams::StandardOutputIsTerminal() == (isatty(STDOUT_FILENO) == 1) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^aaa$");
}

}  // namespace

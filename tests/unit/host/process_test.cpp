// Arguments, the failure report, and heap blocks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/cmdline.h"
#include "host/console.h"
#include "host/files.h"
#include "host/memory.h"
#include "unzub/ending_io.h"
#include "unzub/process.h"

// Lets the heap failure test see a failing allocation under AddressSanitizer
// instead of the sanitizer's own abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

class ProcessFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("unzub-process-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST(Cmdline, ArgumentsByPosition) {
  std::string a0 = "prog", a1 = "-l", a2 = "x y.zub";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  host::cmdline::Init(3, argv);
  EXPECT_EQ(host::cmdline::ParamCount(), 2);
  EXPECT_EQ(host::cmdline::ParamStr(1), "-l");
  EXPECT_EQ(host::cmdline::ParamStr(2), "x y.zub");
  EXPECT_EQ(host::cmdline::ParamStr(3), "");
  EXPECT_EQ(host::cmdline::ParamStr(-1), "");
  const std::string self = host::cmdline::ParamStr(0);
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), '/');
  EXPECT_EQ(access(self.c_str(), X_OK), 0);
  host::cmdline::Init(0, nullptr);
  EXPECT_EQ(host::cmdline::ParamCount(), 0);
}

TEST(CmdlineDeathTest, RunErrorReportFollowsPendingRow) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        host::console::Init();
        host::console::Write("README.TXT ");
        unzub::RunError(2, 0x0012ABCD);
      },
      testing::ExitedWithCode(2), "README\\.TXT \nRuntime error 002 at 0012:ABCD\\.\r\n");
}

TEST(CmdlineDeathTest, HaltEndsPendingRow) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        host::console::Init();
        host::console::Write("12 File(s) extracted.");
        unzub::Halt(3);
      },
      testing::ExitedWithCode(3), "12 File\\(s\\) extracted\\.\n");
}

TEST(Memory, BlockOfTheAskedSize) {
  auto block = host::memory::GetBlock(44960);
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[44959] = 2;
  EXPECT_EQ(block[44959], 2);
}

TEST(Memory, NoBlockIsAnEmptyOwner) {
  // The host says so and lives; only unzub makes it a failure report.
  for (const std::size_t size : {static_cast<std::size_t>(PTRDIFF_MAX) + 1, SIZE_MAX}) {
    EXPECT_EQ(host::memory::GetBlock(size), nullptr) << size << " bytes";
  }
}

TEST(MemoryDeathTest, NoBlockIs203) {
  // No heap gives an object larger than PTRDIFF_MAX bytes, on any word size;
  // half the address space, by contrast, a 32-bit process on a 64-bit
  // kernel may well get.
  for (const std::size_t size : {static_cast<std::size_t>(PTRDIFF_MAX) + 1, SIZE_MAX}) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          [[maybe_unused]] auto block = unzub::GetBlock(size);
        },
        testing::ExitedWithCode(203), "Runtime error 203 at ....:....\\.")
        << size << " bytes";
  }
}

// Whether the descriptor is the null device.
bool IsNullDevice(int fd) {
  struct stat got {};
  struct stat null {};
  return fstat(fd, &got) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(got.st_mode) &&
         got.st_rdev == null.st_rdev;
}

// Closed standard descriptors get the null device before anything else is
// opened: a file opened later never takes descriptor 0, 1 or 2, so it is not
// read as keys and gets no console output.
TEST(ProcessDeathTest, ClosedStandardDescriptorsGetTheNullDevice) {
  for (const std::vector<int>& closed : {std::vector<int>{0}, {1}, {2}, {0, 1}, {0, 1, 2}}) {
    EXPECT_EXIT(
        {
          for (const int fd : closed) close(fd);
          host::console::PrepareProcess();
          bool ok = true;
          for (const int fd : closed) ok = ok && IsNullDevice(fd);
          const int next = open("/dev/null", O_RDONLY);
          ok = ok && next > 2;
          // Keys from a closed input: none will come.
          host::console::Init();
          ok = ok && host::console::ReadKey() == -1;
          std::_Exit(ok ? 7 : 1);
        },
        testing::ExitedWithCode(7), "")
        << closed.size() << " closed, the first " << closed.front();
  }
  // Descriptors that are open stay as they are.
  EXPECT_EXIT(
      {
        const int pipeEnd = open("/dev/zero", O_RDONLY);
        dup2(pipeEnd, STDIN_FILENO);
        host::console::PrepareProcess();
        std::_Exit(IsNullDevice(STDIN_FILENO) ? 1 : 7);
      },
      testing::ExitedWithCode(7), "");
}

// A file that reaches the size limit fails with failure 101, reported,
// instead of the program being ended by SIGXFSZ.
TEST_F(ProcessFiles, FileSizeLimitIsAWriteFailure) {
  const std::string path = (dir_ / "limited.bin").string();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        host::console::PrepareProcess();
        rlimit limit{};
        limit.rlim_cur = 1000;
        limit.rlim_max = 1000;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(1);
        host::files::File f = unzub::CreateOutputFile(path);
        const std::vector<std::uint8_t> bytes(5000, 'x');
        unzub::WriteBlock(f, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        unzub::Close(f);
        std::_Exit(0);
      },
      testing::ExitedWithCode(101), "Runtime error 101 at ....:....\\.");
  EXPECT_EQ(std::filesystem::file_size(path), 1000u);  // what fitted stays
}

// No core file from a signal whose default action makes one.
void NoCore() {
  rlimit none{};
  setrlimit(RLIMIT_CORE, &none);
}

// SIGTERM, SIGHUP and every other signal whose default action ends the
// process: at the next console operation the pending row and the bytes a
// created file gathers are written out, and the program ends by the signal
// itself (a shell reports 128 + its number).
TEST_F(ProcessFiles, EndSignalWritesOutWhatIsPending) {
  for (const int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#if defined(SIGPWR)
                        SIGPWR,
#endif
                        SIGRTMIN, SIGRTMIN + 5}) {
    const std::string path = (dir_ / ("pending" + std::to_string(sig))).string();
    EXPECT_EXIT(
        {
          NoCore();
          dup2(STDERR_FILENO, STDOUT_FILENO);
          host::console::PrepareProcess();
          host::console::Init();
          host::console::Write("README.TXT ");
          host::files::File f = unzub::CreateOutputFile(path);
          const std::string bytes = "gathered, not yet stored";
          unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::int32_t>(bytes.size()));
          raise(sig);
          host::console::Write("after");  // acts on the signal before it writes
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), "^README\\.TXT \n$");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "gathered, not yet stored") << sig;
  }
}

// SIGABRT, SIGTRAP and SIGSYS that the program raises itself (abort, a
// breakpoint, a refused system call) are faults: the process ends by them at
// once, and nothing runs that could write into a file or rename one. Sent by
// another process, they are ending signals like SIGTERM.
TEST_F(ProcessFiles, AbortTrapAndSysAreFaultsOnlyWhenTheProgramRaisesThem) {
  for (const int sig : {SIGABRT, SIGTRAP, SIGSYS}) {
    for (const bool sent : {false, true}) {
      SCOPED_TRACE(sig);
      SCOPED_TRACE(sent ? "sent by another process" : "raised by the program");
      const std::string path = (dir_ / ("file" + std::to_string(sig) + (sent ? "s" : "r"))).string();
      EXPECT_EXIT(
          {
            NoCore();
            dup2(STDERR_FILENO, STDOUT_FILENO);
            host::console::PrepareProcess();
            host::console::Init();
            host::console::Write("README.TXT ");
            host::files::File f = unzub::CreateOutputFile(path);
            const std::string bytes = "gathered";
            unzub::WriteBlock(f, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              static_cast<std::int32_t>(bytes.size()));
            if (sent) {
              const pid_t self = getpid();
              const pid_t child = fork();
              if (child == 0) {
                kill(self, sig);
                _exit(0);
              }
              // The signal is caught before the wait returns.
              while (waitpid(child, nullptr, 0) < 0) {
              }
            } else {
              raise(sig);
            }
            host::console::Write("after");
            std::_Exit(0);
          },
          // An emulator (qemu-user) adds its own line on a core-dumping end.
          testing::KilledBySignal(sig), sent ? "^README\\.TXT \n(qemu: .*)?$" : "^(qemu: .*)?$");
      // The file was made at its name, where nothing stood. Sent: its
      // gathered bytes were written out. Raised: nothing was done in the
      // fault's wake, so it holds none of them.
      ASSERT_TRUE(std::filesystem::exists(path));
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), sent ? "gathered" : "");
    }
  }
}

// A wait for a key wakes up for SIGTERM; the question stays in the output.
TEST(ProcessDeathTest, EndSignalEndsAWaitForAKey) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(1);
        dup2(fds[0], STDIN_FILENO);  // an input that never ends, never sends
        host::console::PrepareProcess();
        host::console::Init();
        host::console::Write("Overwrite [Y/N/A] : ");
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          kill(getpid(), SIGTERM);
          std::this_thread::sleep_for(std::chrono::seconds(5));
          std::_Exit(2);  // the signal did not end the wait
        }).detach();
        [[maybe_unused]] const int key = host::console::ReadKey();
        std::_Exit(1);
      },
      testing::KilledBySignal(SIGTERM), "^Overwrite \\[Y/N/A\\] : \nOverwrite \\[Y/N/A\\] : \n$");
}

// A SIGTERM the program was started with ignored stays ignored.
TEST(ProcessDeathTest, IgnoredEndSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        host::console::PrepareProcess();
        host::console::Init();
        raise(SIGHUP);
        host::console::Write("x");
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace

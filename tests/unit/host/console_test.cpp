// The console on a memory screen, and the break key.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "host/console.h"
#include "unzub/process.h"

namespace {

// Columns and rows count from 1. Text reaches TakeOutput only once its row has ended, and a take
// empties what it returns, which is why the same call gives "" both before and after the
// WriteLine.
TEST(Console, MemoryScreenModelAndOutput) {
  host::console::UseMemoryScreen(20, 4);
  EXPECT_EQ(host::console::ScreenWidth(), 20);
  EXPECT_EQ(host::console::ScreenHeight(), 4);
  EXPECT_EQ(host::console::WhereX(), 1);
  EXPECT_EQ(host::console::WhereY(), 1);
  host::console::Write("abc");
  // The screen keeps 0xB3 as one byte in one cell, so the cursor moves from 4 to 5, while the
  // output carries the character │ for it.
  host::console::WriteChar(0xB3);
  EXPECT_EQ(host::console::WhereX(), 5);
  EXPECT_EQ(host::console::ScreenRow(1), "abc\xB3" + std::string(16, ' '));
  EXPECT_EQ(host::console::TakeOutput(), "");
  host::console::WriteLine(" x");
  EXPECT_EQ(host::console::TakeOutput(), "abc│ x\n");
  EXPECT_EQ(host::console::TakeOutput(), "");
  EXPECT_EQ(host::console::WhereY(), 2);
  // Neither move is on the 20 by 4 screen: 0 lies below the first column and 21 past the last.
  // Both are ignored whole, so the cursor stays at column 1 of row 2, where WriteLine left it.
  host::console::GotoXY(0, 0);
  host::console::GotoXY(21, 1);
  EXPECT_EQ(host::console::WhereX(), 1);
  EXPECT_EQ(host::console::WhereY(), 2);
  host::console::GotoXY(20, 4);
  host::console::WriteChar('z');  // bottom-right: wraps and scrolls
  EXPECT_EQ(host::console::WhereX(), 1);
  EXPECT_EQ(host::console::WhereY(), 4);
  // The scroll took the z from row 4 up to row 3 and left row 4 blank.
  EXPECT_EQ(host::console::ScreenRow(3), std::string(19, ' ') + "z");
  EXPECT_EQ(host::console::ScreenRow(4), std::string(20, ' '));
  // The 19 columns that GotoXY jumped over come out as spaces, so the z keeps its place in the
  // output.
  EXPECT_EQ(host::console::TakeOutput(), std::string(19, ' ') + "z\n");
}

// The console's state belongs to the process and not to an object, so a new memory screen has to
// drop the rows and the cursor of the one before, or tests would see each other's text.
TEST(Console, MemoryScreenStartsAfresh) {
  host::console::UseMemoryScreen(10, 3);
  host::console::Write("old");
  host::console::UseMemoryScreen(12, 5);
  EXPECT_EQ(host::console::ScreenRow(1), std::string(12, ' '));
  EXPECT_EQ(host::console::WhereX(), 1);
  EXPECT_EQ(host::console::TakeOutput(), "");
}

TEST(Console, KeysComeFromTheGivenBytesThenEnd) {
  // The length 4 is needed because the literal holds a zero byte; without it the keys would stop
  // after "yN". A zero is a key like the others, and only -1 means the end, however often it is
  // asked for.
  host::console::UseMemoryScreen(80, 25, std::string("yN\0H", 4));
  EXPECT_EQ(host::console::ReadKey(), 'y');
  EXPECT_EQ(host::console::ReadKey(), 'N');
  EXPECT_EQ(host::console::ReadKey(), 0);
  EXPECT_EQ(host::console::ReadKey(), 0x48);
  EXPECT_EQ(host::console::ReadKey(), -1);
  EXPECT_EQ(host::console::ReadKey(), -1);
}

// Waiting for a key sends the unfinished row out with a line end, once for both keys. Going back
// to column 7 and writing over the question then sends the whole row again. The blanks after
// "skipped" cover the question's 20 columns.
TEST(Console, OverwriteQuestionShowsAsTwoLines) {
  host::console::UseMemoryScreen(80, 25, "xN");
  host::console::Write("A.TXT ");
  const int x = host::console::WhereX();
  const int y = host::console::WhereY();
  host::console::Write("Overwrite [Y/N/A] : ");
  EXPECT_EQ(host::console::ReadKey(), 'x');
  EXPECT_EQ(host::console::ReadKey(), 'N');
  host::console::GotoXY(x, y);
  host::console::WriteLine("skipped             ");
  EXPECT_EQ(host::console::TakeOutput(), "A.TXT Overwrite [Y/N/A] : \nA.TXT skipped             \n");
}

// The second Finish finds no part row open, so it adds no second line end.
TEST(Console, FinishEndsPartRowOnce) {
  host::console::UseMemoryScreen(80, 25);
  host::console::Write("12 File(s)");
  host::console::Finish();
  host::console::Finish();
  EXPECT_EQ(host::console::TakeOutput(), "12 File(s)\n");
}

TEST(ConsoleDeathTest, BreakEndsAtNextWriteWith255) {
  // EXPECT_EXIT runs the block in a child process and matches the pattern against its standard
  // error only, so standard output is pointed there first.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        host::console::Init();
        host::console::Write("before");
        raise(SIGINT);
        host::console::Write("after");
      },
      testing::ExitedWithCode(255), "before\\^C\n");
}

TEST(ConsoleDeathTest, BreakCountsOnRedrawThatDrawsNothing) {
  // Nothing is written after the signal, so PollBreak itself has to end the program; otherwise the
  // child would leave with 0. A death by the signal itself would not count as status 255 either.
  EXPECT_EXIT(
      {
        host::console::UseMemoryScreen(80, 25);
        raise(SIGINT);
        host::console::PollBreak();
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "");
}

// Under a hold the break key is noted but not acted on: the writes go on,
// and it is acted on when the last hold ends.
TEST(ConsoleDeathTest, BreakUnderAHoldIsActedOnWhenItEnds) {
  // The end of the inner hold and the PollBreak after it must both leave the break pending, since
  // the outer hold still stands. The anchored pattern shows that "after" is never written.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        host::console::Init();
        host::console::Write("before ");
        {
          const host::console::SignalHold outer;
          raise(SIGINT);
          {
            const host::console::SignalHold inner;
            host::console::Write("held ");
          }
          host::console::PollBreak();
          host::console::Write("still ");
        }
        host::console::Write("after");
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "^before held still \\^C\n$");
}

TEST(ConsoleDeathTest, BreakWakesAWaitForAKey) {
  // The question is expected twice: once as the wait for a key sends its row out, and again with
  // ^C when the break completes that row.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(1);
        dup2(fds[0], STDIN_FILENO);  // an input that never ends, never sends
        host::console::Init();
        host::console::Write("Overwrite [Y/N/A] : ");
        std::thread([] {
          // Gives the main thread time to block in ReadKey, so that the break meets a wait already
          // begun.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // kill addresses the whole process, so either thread may receive the signal; raise would
          // send it to this helper thread alone.
          kill(getpid(), SIGINT);
          std::this_thread::sleep_for(std::chrono::seconds(5));
          std::_Exit(2);  // the break did not end the wait
        }).detach();
        [[maybe_unused]] const int key = host::console::ReadKey();
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "Overwrite \\[Y/N/A\\] : \nOverwrite \\[Y/N/A\\] : \\^C\n");
}

TEST(ConsoleDeathTest, InputThatEndsGivesNoKey) {
  // The write end is closed because a pipe reports its end only when no writer is left; otherwise
  // the second ReadKey would wait. Status 7 means that all three reads gave what they should.
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(1);
        if (write(fds[1], "y", 1) != 1) std::_Exit(1);
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        host::console::Init();
        const bool ok = host::console::ReadKey() == 'y' && host::console::ReadKey() == -1 && host::console::ReadKey() == -1;
        std::_Exit(ok ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace

namespace {

// Makes standard output one that refuses writes: a full device, a closed
// descriptor, a pipe whose reader has gone.
void RefusingOutput(const std::string& output) {
  if (output == "closed") {
    close(STDOUT_FILENO);
  } else if (output == "pipe without reader") {
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(1);
    // With no reader left a write raises SIGPIPE, which by default kills the process, so an exit
    // status of 109 also shows that the signal did not end it.
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
  } else {
    // Other texts are taken as a path. /dev/full opens normally and refuses the bytes written to
    // it, so the failure comes at the write.
    const int fd = open(output.c_str(), O_WRONLY);
    dup2(fd, STDOUT_FILENO);
  }
}

TEST(ConsoleDeathTest, FailingConsoleWriteIsARuntimeError) {
  struct Case {
    const char* Output;  // what standard output is
    // Expected as the exit status when unzub's handler is set, and as WriteFailure's Number when
    // there is none. In the second case the first failure must also outlast a further write and
    // Finish.
    int Failure;
  };
  for (const Case c : {Case{"/dev/full", 101}, Case{"closed", 6}, Case{"pipe without reader", 109}}) {
    if (std::string(c.Output) == "/dev/full" && access("/dev/full", W_OK) != 0) {
      std::cout << "[   SKIP   ] no /dev/full on this host\n";
      // Drops this case alone; GTEST_SKIP would leave the test and lose the other two.
      continue;
    }
    // unzub's handler: the failure number is the exit status, never a
    // signal, also for a pipe whose reader has gone.
    EXPECT_EXIT(
        {
          host::console::PrepareProcess();
          unzub::ReportConsoleFailures();
          RefusingOutput(c.Output);
          host::console::Init();
          host::console::WriteLine("a line");
          std::_Exit(0);
        },
        testing::ExitedWithCode(c.Failure), "")
        << c.Output;
    // Without a handler the host never ends the program: the console gives
    // up its output and says what failed.
    EXPECT_EXIT(
        {
          host::console::PrepareProcess();
          host::console::SetWriteFailureHandler(nullptr);
          RefusingOutput(c.Output);
          host::console::Init();
          host::console::WriteLine("a line");
          const host::Failure first = host::console::WriteFailure();
          host::console::WriteLine("another line");
          host::console::Finish();
          std::_Exit(first.Number == c.Failure && host::console::WriteFailure() == first ? 7 : 1);
        },
        testing::ExitedWithCode(7), "")
        << c.Output;
  }
}

// From column 8 of 10, three characters fill the row. The other three leave the cursor at column
// 10 and row 2 blank, where WriteChar would have wrapped.
TEST(Console, WriteKeptInItsRow) {
  host::console::UseMemoryScreen(10, 3);
  host::console::GotoXY(8, 1);
  for (int i = 0; i < 6; ++i) host::console::WriteCharInRow('#');
  EXPECT_EQ(host::console::WhereX(), 10);
  EXPECT_EQ(host::console::WhereY(), 1);
  EXPECT_EQ(host::console::ScreenRow(1), "       ###");
  EXPECT_EQ(host::console::ScreenRow(2), std::string(10, ' '));
}

// Standard output left non-blocking by whoever started the program, on a
// pipe whose reader is slow: every byte still arrives, in order.
TEST(ConsoleDeathTest, NonBlockingOutputGetsEveryByte) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(1);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        std::string got;
        std::thread reader([&got, in = fds[0]] {
          char buffer[1000];
          for (;;) {
            // A pause before each read of at most 1000 bytes lets the writer run ahead and fill
            // the pipe.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const ssize_t n = read(in, buffer, sizeof buffer);
            // The read gives 0 only once every write end is closed. That is why the block closes
            // fds[1] after copying it, and standard output before the join, which would otherwise
            // never return.
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
          }
        });
        host::console::Init();
        std::string want;
        for (int i = 0; i < 3000; ++i) {
          // The 3000 rows come to 205,890 bytes with their line ends, more than the 65,536 a Linux
          // pipe holds by default, so a write can find it full and must go on later from the byte
          // it reached.
          const std::string line = "row " + std::to_string(i) + std::string(60, '.');
          host::console::WriteLine(line);
          want += line + "\n";
        }
        close(STDOUT_FILENO);
        reader.join();
        std::_Exit(got == want ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace

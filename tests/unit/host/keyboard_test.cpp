// Keys from a real terminal (a pseudo-terminal as standard input): raw mode
// only while waiting, escape sequences as zero byte and scan code.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/console.h"

namespace {

// Runs `body` in the child with a pseudo-terminal as standard input; `typed`
// arrives on it a little later, as typed keys do.
template <typename Body>
void WithTerminalInput(const std::string& typed, Body body) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::_Exit(90);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) std::_Exit(91);
  dup2(slave, STDIN_FILENO);
  std::thread([master, typed] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // One write, so that a busy machine cannot split an escape sequence.
    if (!typed.empty() && write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
      std::_Exit(92);
    }
  }).detach();
  host::console::Init();
  body();
}

bool TerminalIsCooked() {
  termios t{};
  return tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

TEST(KeyboardDeathTest, TerminalKeysAndModes) {
  EXPECT_EXIT(
      WithTerminalInput("y\x1b[A\x1b[24~\x1b[200~Ya\x1b[201~\x1b[M y!\x1b[<0;10;5M\x1b[99~\x1bOxn",
                        [] {
                          bool ok = TerminalIsCooked();
                          ok = ok && host::console::ReadKey() == 'y';
                          ok = ok && TerminalIsCooked();  // back to normal right after the key
                          ok = ok && host::console::ReadKey() == 0 && host::console::ReadKey() == 0x48;
                          ok = ok && host::console::ReadKey() == 0 && host::console::ReadKey() == 0x86;
                          // The paste, the two mouse reports and the unknown
                          // sequences are dropped whole.
                          ok = ok && host::console::ReadKey() == 'n';
                          ok = ok && TerminalIsCooked();
                          std::_Exit(ok ? 7 : 1);
                        }),
      testing::ExitedWithCode(7), "");
}

// Answers to queries (a colour, a terminal's name and version, an APC) are
// dropped whole; Ctrl-Space's zero byte is one key without a character
// code, so the key after it stays a key.
TEST(KeyboardDeathTest, AnswersToQueriesAndCtrlSpace) {
  using namespace std::string_literals;
  EXPECT_EXIT(
      WithTerminalInput("\x1b]11;rgb:1a1a/1a1a/1a1a\x1b\\\x1b]10;rgb:ffff/ffff/ffff\x07\x1bP>|tmux 3.3a\x1b\\"
                        "\x1b_Gi=1;EINVAL:bad\x1b\\\x1b^yes\x1b\\\x1bXyes\x1b\\"
                        "\0n\0\0y"s,
                        [] {
                          bool ok = host::console::ReadKey() == 0 && host::console::ReadKey() == 0x03;
                          ok = ok && host::console::ReadKey() == 'n';
                          ok = ok && host::console::ReadKey() == 0 && host::console::ReadKey() == 0x03;
                          ok = ok && host::console::ReadKey() == 0 && host::console::ReadKey() == 0x03;
                          ok = ok && host::console::ReadKey() == 'y';
                          ok = ok && TerminalIsCooked();
                          std::_Exit(ok ? 7 : 1);
                        }),
      testing::ExitedWithCode(7), "");
}

TEST(KeyboardDeathTest, EnterIsCarriageReturn) {
  // Typed while the program waits; typed ahead, the terminal's own line
  // handling would already have turned it into a line feed.
  EXPECT_EXIT(WithTerminalInput("\r",
                                [] {
                                  const bool ok = host::console::ReadKey() == 13;
                                  std::_Exit(ok ? 7 : 1);
                                }),
              testing::ExitedWithCode(7), "");
}

TEST(KeyboardDeathTest, LoneEscIsTheEscKey) {
  EXPECT_EXIT(WithTerminalInput("\x1b",
                                [] {
                                  const bool ok = host::console::ReadKey() == 27;
                                  std::_Exit(ok ? 7 : 1);
                                }),
              testing::ExitedWithCode(7), "");
}

TEST(KeyboardDeathTest, EscThenLetterIsTwoKeys) {
  EXPECT_EXIT(WithTerminalInput("\x1bY",
                                [] {
                                  const bool ok = host::console::ReadKey() == 27 && host::console::ReadKey() == 'Y';
                                  std::_Exit(ok ? 7 : 1);
                                }),
              testing::ExitedWithCode(7), "");
}

TEST(KeyboardDeathTest, BreakWhileWaitingRestoresTheTerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  // Ctrl-C on the terminal raises SIGINT only for its foreground process
  // group, which a test is not; the break arrives as the signal instead,
  // sent once the wait has put the terminal in raw mode.
  EXPECT_EXIT(
      {
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        dup2(slave, STDIN_FILENO);
        dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
        host::console::Init();
        std::thread([] {
          for (int i = 0; i < 1000 && TerminalIsCooked(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (!TerminalIsCooked()) kill(getpid(), SIGINT);
          std::this_thread::sleep_for(std::chrono::seconds(5));
          std::_Exit(2);  // never in raw mode, or the break did not end the wait
        }).detach();
        [[maybe_unused]] const int key = host::console::ReadKey();
        std::_Exit(1);
      },
      testing::ExitedWithCode(255), "");
  // On Linux the master side reports the terminal's modes.
  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  close(master);
}

}  // namespace

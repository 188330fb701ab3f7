// The Windows console: key events to the old platform's keys, the break key
// through the control handler's state and event, keys from a pipe, and the
// rows of a pipe ending in CR LF.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/console.h"
#include "unzub/process.h"
#include "windows/host.h"

namespace {

KEY_EVENT_RECORD Key(WORD virtualKey, WORD scan, wchar_t ch, DWORD state = 0, BOOL down = TRUE) {
  KEY_EVENT_RECORD e{};
  e.bKeyDown = down;
  e.wRepeatCount = 1;
  e.wVirtualKeyCode = virtualKey;
  e.wVirtualScanCode = scan;
  e.uChar.UnicodeChar = ch;
  e.dwControlKeyState = state;
  return e;
}

TEST(WindowsKeys, EventsBecomeTheOldPlatformsKeys) {
  const struct {
    const char* What;
    KEY_EVENT_RECORD Event;
    int Key;
  } cases[] = {
      {"a letter", Key('Y', 0x15, L'y'), 'y'},
      {"with Shift", Key('A', 0x1E, L'A', SHIFT_PRESSED), 'A'},
      {"Enter", Key(VK_RETURN, 0x1C, L'\r'), '\r'},
      {"Esc", Key(VK_ESCAPE, 0x01, 0x1B), 0x1B},
      {"Ctrl-A", Key('A', 0x1E, 0x01, LEFT_CTRL_PRESSED), 0x01},
      {"a code page 437 letter", Key(0, 0, L'\u00E9'), 0x82},
      {"a box-drawing glyph", Key(0, 0, L'\u2502'), 0xB3},
      {"a character code page 437 lacks", Key(0, 0, L'\u20AC'), -1},
      {"half of a surrogate pair", Key(0, 0, static_cast<wchar_t>(0xD83D)), -1},
      {"Up", Key(VK_UP, 0x48, 0, ENHANCED_KEY), host::kExtendedKey | 0x48},
      {"Delete", Key(VK_DELETE, 0x53, 0, ENHANCED_KEY), host::kExtendedKey | 0x53},
      {"F1", Key(VK_F1, 0x3B, 0), host::kExtendedKey | 0x3B},
      {"F7, whose code is that of A", Key(VK_F7, 0x41, 0), host::kExtendedKey | 0x41},
      {"F11", Key(VK_F11, 0x57, 0), host::kExtendedKey | 0x85},
      {"F12", Key(VK_F12, 0x58, 0), host::kExtendedKey | 0x86},
      {"Shift alone", Key(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), -1},
      {"Ctrl alone", Key(VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED), -1},
      {"Alt alone", Key(VK_MENU, 0x38, 0, LEFT_ALT_PRESSED), -1},
      {"Caps Lock", Key(VK_CAPITAL, 0x3A, 0), -1},
      {"the Windows key", Key(VK_LWIN, 0x5B, 0, ENHANCED_KEY), -1},
      {"a key let go", Key('Y', 0x15, L'y', 0, FALSE), -1},
      {"no scan code", Key(0xFF, 0, 0), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(host::KeyFromEvent(c.Event), c.Key) << c.What;
}

// Death tests run in a new process on Windows; standard output goes where
// the test reads it (standard error) before the console is set up. The test
// reads it as text, which drops each CR: the CR LF of every row is checked
// byte for byte by the golden files.
void OutputToStderr() { ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE)); }

// Standard input from a pipe that holds `bytes` and then ends.
void InputFromPipe(const std::string& bytes, bool end) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) std::_Exit(90);
  DWORD written = 0;
  if (!bytes.empty()) ::WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  if (end) ::CloseHandle(write);
  ::SetStdHandle(STD_INPUT_HANDLE, read);
}

TEST(WindowsConsoleDeathTest, PipeRowsEndInCrLf) {
  EXPECT_EXIT(
      {
        OutputToStderr();
        host::console::Init();
        host::console::Write("README.TXT");
        host::console::LineEnd();
        host::console::WriteLine("\xB3 next");
        host::console::Write("pending");
        std::exit(7);  // the way out writes the pending row
      },
      ::testing::ExitedWithCode(7), "^README\\.TXT\r?\n\xE2\x94\x82 next\r?\npending\r?\n$");
}

TEST(WindowsConsoleDeathTest, KeysFromAPipeThenItsEnd) {
  EXPECT_EXIT(
      {
        InputFromPipe(std::string("yN\0A", 4), true);
        host::console::Init();
        if (host::console::ReadKey() != 'y' || host::console::ReadKey() != 'N') std::_Exit(1);
        if (host::console::ReadKey() != 0 || host::console::ReadKey() != 'A') std::_Exit(2);
        if (host::console::ReadKey() != -1 || host::console::ReadKey() != -1) std::_Exit(3);  // and it stays ended
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WindowsConsoleDeathTest, BreakEndsAtTheNextWriteWith255) {
  EXPECT_EXIT(
      {
        OutputToStderr();
        host::console::Init();
        host::console::Write("A");
        // What the control handler does for Ctrl-C, on its own thread.
        host::console::detail::SignalPending = 1;
        host::console::detail::Attention = 1;
        host::console::Write("B");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "^A\\^C\r?\n$");
}

// Under a hold the break (or a closed console) is noted but not acted on:
// the writes go on, and it is acted on when the last hold ends.
TEST(WindowsConsoleDeathTest, BreakUnderAHoldIsActedOnWhenItEnds) {
  EXPECT_EXIT(
      {
        OutputToStderr();
        host::console::Init();
        host::console::Write("before ");
        {
          const host::console::SignalHold outer;
          host::console::detail::SignalPending = 1;
          host::console::detail::Attention = 1;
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
      ::testing::ExitedWithCode(255), "^before held still \\^C\r?\n$");
}

TEST(WindowsConsoleDeathTest, BreakWakesAWaitForAKeyOnAPipe) {
  EXPECT_EXIT(
      {
        OutputToStderr();
        InputFromPipe("", false);  // no key, and the writer stays: the wait would last
        host::console::Init();
        std::thread handler([] {
          ::Sleep(200);
          host::console::detail::SignalPending = 1;
          host::console::detail::Attention = 1;
          ::SetEvent(host::BreakEvent());
        });
        handler.detach();
        static_cast<void>(host::console::ReadKey());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "\\^C\r?\n$");
}

// Standard output becomes a pipe that nobody reads: every write fails (a
// broken pipe).
void BrokenPipeOutput() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) std::_Exit(90);
  ::CloseHandle(read);
  ::SetStdHandle(STD_OUTPUT_HANDLE, write);
}

TEST(WindowsConsoleDeathTest, FailingConsoleWriteIsARuntimeError) {
  // unzub's handler ends the run with the failure report.
  EXPECT_EXIT(
      {
        unzub::ReportConsoleFailures();
        BrokenPipeOutput();
        host::console::Init();
        host::console::WriteLine("lost");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(109), "");
  // Without a handler the host never ends the program: the console gives
  // up its output and says what failed.
  EXPECT_EXIT(
      {
        host::console::SetWriteFailureHandler(nullptr);
        BrokenPipeOutput();
        host::console::Init();
        host::console::WriteLine("lost");
        const host::Failure first = host::console::WriteFailure();
        host::console::WriteLine("lost too");
        host::console::Finish();
        std::_Exit(first.Number == 109 && host::console::WriteFailure() == first ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(WindowsConsole, TheScreenModelIsTheSameOnEveryHost) {
  host::console::UseMemoryScreen(80, 25, "n");
  host::console::Write("Overwrite [Y/N/A] : ");
  EXPECT_EQ(host::console::ReadKey(), 'n');
  host::console::GotoXY(1, 1);
  host::console::Write("skipped             ");
  host::console::Finish();
  EXPECT_EQ(host::console::TakeOutput(), "Overwrite [Y/N/A] : \nskipped             \n");
}

}  // namespace

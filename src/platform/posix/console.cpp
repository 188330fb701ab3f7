// The console on the host: the screen and its renderer, output to standard
// output (or to memory for tests), keys from standard input, and the break
// key checked at every write and key read.
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/cmdline.h"
#include "platform/posix/host.h"
#include "platform/screen.h"

namespace console {

namespace {

// Picks both ends at once: with Memory, Flush appends to gMemoryOutput and ReadKey takes its keys
// from gMemoryKeys, so neither standard stream is used.
enum class Sink { Stdout, Memory };

bool gInitialised = false;
bool gExiting = false;  // on the way out: write failures are ignored, no break
Sink gSink = Sink::Stdout;
screen::Screen gScreen;
std::string gMemoryOutput;
std::string gMemoryKeys;
std::size_t gMemoryKeyPos = 0;
// -1 when nothing is owed; otherwise 0 to 255, handed out by the next ReadKey.
int gPendingScan = -1;  // second half of a key without a character code

void AtExit() {
  host::ConsoleFinishForExit();
  host::RestoreTerminal();
}

// Sends what the renderer produced.
void Flush() {
  if (gScreen.Out.empty()) return;
  if (gSink == Sink::Memory) {
    gMemoryOutput += gScreen.Out;
    gScreen.Out.clear();
    return;
  }
  const bool ok = host::WriteAll(STDOUT_FILENO, gScreen.Out.data(), gScreen.Out.size());
  // Taken before the clear, so that nothing in between can change the errno reported below.
  const int err = errno;
  gScreen.Out.clear();
  if (!ok && !gExiting) cmdline::RunError(host::FailureFromErrno(err), host::kAtConsoleWrite);
}

// std::_Exit runs no atexit handlers, so the file buffers, the screen and the terminal modes are
// all settled here by hand. gExiting goes first: a failed write in Flush then cannot divert into
// RunError.
[[noreturn]] void BreakOut() {
  gExiting = true;
  host::FlushWritesForExit();
  screen::ScreenWrite(gScreen, "^C");
  screen::ScreenLineEnd(gScreen);
  screen::ScreenFinish(gScreen);
  Flush();
  host::RestoreTerminal();
  std::_Exit(255);
}

// Every console operation starts here.
void Enter() {
  if (!gInitialised) Init();
  detail::Attention = 1;
  // The gExiting test lets output written on the way out through, even with a break still noted.
  if (host::BreakPressed() && !gExiting) BreakOut();
}

}  // namespace

namespace detail {

void ActOnBreak() { Enter(); }

}  // namespace detail

void Init() {
  // UseMemoryScreen makes the same test, so the handler is registered once whichever of the two
  // runs first.
  if (!gInitialised) std::atexit(AtExit);
  gInitialised = true;
  detail::Attention = 1;
  gSink = Sink::Stdout;
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  if (terminal) {
    int width = 0;
    int height = 0;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
      width = ws.ws_col;
      height = ws.ws_row;
    }
    // One unusable dimension discards both: a reported 120 by 0 becomes 80 by 25.
    if (width <= 0 || height <= 0) {
      width = 80;
      height = 25;
    }
    screen::ScreenStart(gScreen, screen::RenderMode::Terminal, width, height);
  } else {
    screen::ScreenStart(gScreen, screen::RenderMode::Plain, 80, 25);
  }
  host::KeyboardInit(terminal);
  host::InstallBreakHandler();
}

void Write(std::string_view text) {
  Enter();
  screen::ScreenWrite(gScreen, text);
  Flush();
}

void WriteChar(std::uint8_t ch) {
  Enter();
  screen::ScreenPut(gScreen, ch);
  Flush();
}

void LineEnd() {
  Enter();
  screen::ScreenLineEnd(gScreen);
  Flush();
}

void WriteLine(std::string_view text) {
  Enter();
  screen::ScreenWrite(gScreen, text);
  screen::ScreenLineEnd(gScreen);
  Flush();
}

// Position and size queries skip Enter, so a noted break waits for the next write or key read.
int WhereX() {
  if (!gInitialised) Init();
  return gScreen.View.X;
}

int WhereY() {
  if (!gInitialised) Init();
  return gScreen.View.Y;
}

int ScreenWidth() {
  if (!gInitialised) Init();
  return gScreen.View.Width;
}

int ScreenHeight() {
  if (!gInitialised) Init();
  return gScreen.View.Height;
}

void GotoXY(int column, int row) {
  Enter();
  screen::ScreenGotoXY(gScreen, column, row);
  Flush();
}

// A key without a character code takes two calls: scan code 0x48 gives 0 now and 72 next time,
// without waiting for input.
int ReadKey() {
  Enter();
  if (gPendingScan >= 0) {
    const int scan = gPendingScan;
    gPendingScan = -1;
    return scan;
  }
  screen::ScreenBeforeKey(gScreen);
  // Pending output must be visible before the wait below blocks.
  Flush();
  int key = host::kKeyEnd;
  if (gSink == Sink::Memory) {
    // The cast keeps byte 0xE9 at 233; a signed char would make it negative.
    if (gMemoryKeyPos < gMemoryKeys.size()) key = static_cast<std::uint8_t>(gMemoryKeys[gMemoryKeyPos++]);
  } else {
    key = host::ReadHostKey();
  }
  // Enter looked for a break before the wait; this catches one that arrived during it.
  if (key == host::kKeyBreak) BreakOut();
  if (key >= host::kExtendedKey) {
    gPendingScan = key & 0xFF;
    return 0;
  }
  return key;
}

void Finish() {
  if (!gInitialised) return;
  detail::Attention = 1;
  screen::ScreenFinish(gScreen);
  Flush();
}

// Can be called again: old output, unread keys and an owed scan code are dropped. KeyboardInit is
// not called, so terminal modes stay as they are.
void UseMemoryScreen(int width, int height, std::string_view keys) {
  if (!gInitialised) std::atexit(AtExit);
  gInitialised = true;
  detail::Attention = 1;
  gSink = Sink::Memory;
  screen::ScreenStart(gScreen, screen::RenderMode::Plain, width, height);
  gMemoryOutput.clear();
  gMemoryKeys.assign(keys);
  gMemoryKeyPos = 0;
  gPendingScan = -1;
  host::InstallBreakHandler();
}

std::string ScreenRow(int row) { return screen::ModelRow(gScreen.View, row); }

std::string TakeOutput() {
  std::string out;
  // The swap leaves gMemoryOutput empty, so each call returns only what was flushed since the
  // last.
  out.swap(gMemoryOutput);
  return out;
}

}  // namespace console

namespace host {

void ConsoleFinishForExit() {
  using namespace console;
  if (!gInitialised) return;
  detail::Attention = 1;
  // Must precede Flush, or a failed write during exit would raise a run-time error again.
  gExiting = true;
  screen::ScreenFinish(gScreen);
  Flush();
}

}  // namespace host

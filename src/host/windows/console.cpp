// The console on Windows: the screen and its renderer, output to standard
// output (or to memory for tests), keys from standard input, and the break
// key checked at every write and key read.
//
// Standard output is a console window at least 80 columns wide: the screen
// is the window's size, drawn by the terminal renderer. Where the console
// takes virtual-terminal sequences (Windows 10 and later), its output goes
// to the console as it is; on older consoles the renderer's cursor moves are
// made through the console API. Either way the text reaches the console as
// UTF-16, the glyphs of code page 437 whatever the console's code page, and
// the console's code pages are never changed. Automatic wrapping in the last
// column is off while the program runs (the renderer ends every row itself),
// and the console's modes are restored at every way out.
//
// Anything else (a pipe, a file, a console narrower than 80 columns) gets
// the plain rendering, rows of UTF-8 text ending in CR LF as on the old
// platform.
#include "host/console.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "console_core.h"
#include "host/way_out.h"
#include "term/screen.h"
#include "windows/host.h"

namespace host::console {

namespace {

enum class Sink {
  Memory,        // tests: into a string
  File,          // a pipe or a file: bytes
  Console,       // a console, plain rendering (too narrow for the table)
  VtConsole,     // a console that takes virtual-terminal sequences
  LegacyConsole  // an older console: cursor moves through the console API
};

// The state both hosts share (console_core.h), under this file's names.
bool& gInitialised = core::gState.Initialised;
bool& gExiting = core::gState.Exiting;  // on the way out: write failures are ignored, no break
term::screen::Screen& gScreen = core::gState.Screen;
std::string& gMemoryOutput = core::gState.MemoryOutput;
Sink gSink = Sink::File;
HANDLE gOutput = INVALID_HANDLE_VALUE;

bool gGivenUp = false;  // a write failed and the program went on: nothing more is written

// The program decides what the failure ends; should it go on, the console
// writes nothing more.
void FailWrite(DWORD error) {
  core::WriteFailed({host::FailureFromWin32(error), static_cast<int>(error)});
  gGivenUp = true;
}

bool WriteWide(const std::wstring& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // WriteConsoleW takes a 32-bit count; a screen's output is far smaller.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 16384));
    DWORD written = 0;
    if (!::WriteConsoleW(gOutput, text.data() + at, asked, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    at += written;
  }
  return true;
}

// Moves the console's cursor by the renderer's relative move: rows up ('A')
// or down ('B'), or to a column ('G').
bool MoveCursor(int count, char final) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(gOutput, &info)) return false;
  COORD at = info.dwCursorPosition;
  if (final == 'A') at.Y = static_cast<SHORT>(std::max(0, at.Y - count));
  if (final == 'B') at.Y = static_cast<SHORT>(std::min<int>(info.dwSize.Y - 1, at.Y + count));
  if (final == 'G') at.X = static_cast<SHORT>(std::clamp(count - 1, 0, info.dwSize.X - 1));
  return ::SetConsoleCursorPosition(gOutput, at) != 0;
}

// The renderer's output on an older console: text (with CR and CR LF, which
// the console handles itself) as UTF-16, and its three kinds of cursor move,
// ESC [ n A, ESC [ n B and ESC [ n G, through the console API.
bool WriteLegacy(const std::string& out) {
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t esc = out.find('\x1b', at);
    const std::size_t textEnd = esc == std::string::npos ? out.size() : esc;
    if (textEnd > at && !WriteWide(host::Utf8ToWide(std::string_view(out).substr(at, textEnd - at)))) return false;
    if (esc == std::string::npos) break;
    std::size_t i = esc + 1;
    if (i < out.size() && out[i] == '[') ++i;
    int count = 0;
    while (i < out.size() && out[i] >= '0' && out[i] <= '9') {
      count = std::min(count * 10 + (out[i] - '0'), 10000);
      ++i;
    }
    if (i < out.size() && !MoveCursor(count, out[i])) return false;
    at = i + 1;
  }
  return true;
}

// Sends what the renderer produced.
void Flush() {
  if (gScreen.Out.empty()) return;
  if (gGivenUp && gSink != Sink::Memory) {
    gScreen.Out.clear();
    return;
  }
  std::string out;
  out.swap(gScreen.Out);
  bool ok = true;
  switch (gSink) {
    case Sink::Memory:
      gMemoryOutput += out;
      return;
    case Sink::File:
    case Sink::Console: {
      // A row ends in CR LF here, as on the old platform. The text itself
      // holds no line feed: the renderer shows byte 0x0A as its glyph.
      std::string lines;
      lines.reserve(out.size() + out.size() / 64);
      for (const char c : out) {
        if (c == '\n') lines += '\r';
        lines += c;
      }
      ok = gSink == Sink::File ? host::WriteAll(gOutput, lines.data(), lines.size())
                               : WriteWide(host::Utf8ToWide(lines));
      break;
    }
    case Sink::VtConsole:
      ok = WriteWide(host::Utf8ToWide(out));
      break;
    case Sink::LegacyConsole:
      ok = WriteLegacy(out);
      break;
  }
  if (!ok && !gExiting) FailWrite(::GetLastError());
}

[[noreturn]] void BreakOut() {
  gExiting = true;
  host::FlushWritesForExit();
  term::screen::ScreenWrite(gScreen, "^C");
  term::screen::ScreenLineEnd(gScreen);
  term::screen::ScreenFinish(gScreen);
  Flush();
  host::EndByBreak();
}

// Every console operation starts here.
void Enter() {
  if (!gInitialised) Init();
  detail::Attention = 1;
  if (host::BreakPressed() && !gExiting && detail::SignalHolds == 0) BreakOut();
}

}  // namespace

namespace detail {

void ActOnSignals() { Enter(); }

}  // namespace detail

void PrepareProcess() {
  // A standard handle that the program was started without (a closed
  // descriptor of a POSIX parent, a detached process) gets the null device,
  // so that keys come to an end and output goes nowhere instead of failing.
  // Writes into a pipe that no one reads fail on Windows by themselves.
  constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD which : kStandard) {
    const HANDLE h = ::GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null);
  }
}

void Init() {
  core::WatchExit();
  gInitialised = true;
  detail::Attention = 1;
  gOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  gSink = Sink::File;
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool console = gOutput != nullptr && gOutput != INVALID_HANDLE_VALUE &&
                       ::GetFileType(gOutput) == FILE_TYPE_CHAR && ::GetConsoleMode(gOutput, &mode) != 0;
  int width = 0;
  int height = 0;
  if (console && ::GetConsoleScreenBufferInfo(gOutput, &info)) {
    width = info.dwSize.X;
    height = info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  if (console && width >= 80) {
    host::KeepOutputMode(gOutput, mode);
    const DWORD base = (mode | ENABLE_PROCESSED_OUTPUT) & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT);
    if (::SetConsoleMode(gOutput, base | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      gSink = Sink::VtConsole;
    } else {
      static_cast<void>(::SetConsoleMode(gOutput, base));
      gSink = Sink::LegacyConsole;
    }
    if (height <= 0) height = 25;
    term::screen::ScreenStart(gScreen, term::screen::RenderMode::Terminal, width, height);
  } else {
    if (console) gSink = Sink::Console;
    term::screen::ScreenStart(gScreen, term::screen::RenderMode::Plain, 80, 25);
  }
  host::KeyboardInit();
  host::InstallBreakHandler();
}

int core::WaitKey() {
  term::screen::ScreenBeforeKey(gScreen);
  Flush();
  const int key = gSink == Sink::Memory ? core::NextMemoryKey(host::kKeyEnd) : host::ReadHostKey();
  if (key == host::kKeyBreak) BreakOut();
  return key;
}

bool KeysAreTyped() {
  if (!gInitialised) Init();
  return gSink != Sink::Memory && host::KeyboardIsTyped();
}

void core::Enter() { host::console::Enter(); }

void core::Flush() { host::console::Flush(); }

void core::AfterFinish() {}

void core::OnMemoryScreen() {
  gSink = Sink::Memory;
  host::InstallBreakHandler();
}

}  // namespace host::console

namespace host {

// The console writes each row as it ends: nothing is gathered.
void ConsoleWriteOut() {}

}  // namespace host

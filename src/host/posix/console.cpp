// The console on the host: the screen and its renderer, output to standard
// output (or to memory for tests), keys from standard input, and the
// signals (break key, SIGTERM, SIGHUP, continue, resize) acted on at every
// write and key read.
#include "host/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "posix/host.h"
#include "console_core.h"
#include "host/way_out.h"
#include "term/screen.h"

namespace host::console {

namespace {

enum class Sink { Stdout, Memory };

// The state both hosts share (console_core.h), under this file's names.
bool& gInitialised = core::gState.Initialised;
bool& gExiting = core::gState.Exiting;  // on the way out: write failures are ignored, no break
term::screen::Screen& gScreen = core::gState.Screen;
std::string& gMemoryOutput = core::gState.MemoryOutput;
Sink gSink = Sink::Stdout;
bool gStdoutTerminal = false;
bool gResizePending = false;  // a new size, taken at the start of the next row
bool gStuck = false;  // the output took no more bytes (an end signal came, or a write failed)

// Standard output is no terminal but standard input is: a question is also
// shown on the controlling terminal, where the person who answers it looks.
bool gQuestionOnTty = false;
int gTty = -1;                  // the controlling terminal, opened at the first question
bool gTtyOpenFailed = false;
bool gTtyLineOpen = false;      // a question stands there without a line end
bool gTtyShown = false;         // the question as it stands is shown there
term::screen::Glyphs gTtyGlyphs = term::screen::Glyphs::Utf8;

constexpr int kMinTerminalWidth = 80;

// Rows for a regular file (a log) or the null device are gathered and
// written in pieces of up to kGathered bytes: nobody reads them as they
// come, and a write per row was a system call per extracted file. They are
// written out before a question, at the end (a failure to write them is
// reported then, as that of any row) and on every way out. A pipe, socket,
// FIFO or other device still gets each row as it ends: a reader may be
// waiting for it, a write there may have to wait, which an end from a
// signal handler must never do, and a device that refuses bytes (a full
// one) is reported at the row it refused. The filled length is published
// after the bytes, so that such an end can write them out.
constexpr std::size_t kGathered = 16384;
bool gGather = false;
std::array<char, kGathered> gRows{};
volatile std::sig_atomic_t gRowsUsed = 0;

bool GathersRows() {
  if (gStdoutTerminal) return false;
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == st.st_rdev;
}

// Whether a locale or character set name says UTF-8 ("UTF-8", "utf8",
// "en_US.UTF-8"), in any case.
bool NamesUtf8(std::string_view name) {
  std::string lower;
  for (const char c : name) {
    if (c != '-') lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower.find("utf8") != std::string::npos;
}

// Whether the locale's character set is UTF-8. The locale is set only for
// the question and put back, so nothing else of the program depends on it.
bool LocaleIsUtf8() {
  // The name that the locale would be loaded by mostly says it already:
  // loading a locale costs memory for the rest of the run.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view named(value);
    if (NamesUtf8(named)) return true;
    if (named == "C" || named == "POSIX") return false;
    break;
  }
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr && NamesUtf8(codeset);
  } else {
    // The locale named is not installed: its name still says what the
    // terminal expects ("en_US.UTF-8").
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      if (value == nullptr || *value == '\0') continue;
      utf8 = NamesUtf8(value);
      break;
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// The terminal's size, 0 x 0 when it cannot be read.
void TerminalSize(int& width, int& height) {
  width = 0;
  height = 0;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
    width = ws.ws_col;
    height = ws.ws_row;
  }
}

bool TermIsDumb() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

// Starts the screen for standard output: a terminal at least 80 columns wide
// (and not TERM=dumb) gets cursor moves; anything else is drawn as a pipe is.
void StartStdoutScreen() {
  int width = 0;
  int height = 0;
  if (gStdoutTerminal) TerminalSize(width, height);
  if (gStdoutTerminal && width <= 0) {
    width = 80;  // a terminal whose size cannot be read
    height = 25;
  }
  if (gStdoutTerminal && width >= kMinTerminalWidth && !TermIsDumb()) {
    term::screen::ScreenStart(gScreen, term::screen::RenderMode::Terminal, width, height);
  } else {
    term::screen::ScreenStart(gScreen, term::screen::RenderMode::Plain, 80, 25);
  }
}

void Flush(bool all = false);
void EndTtyLine();

// An ending signal (SIGTERM, SIGHUP, ...): what is pending is written out
// (the files' bytes, the console's row), then the program ends by that
// signal.
[[noreturn]] void EndOut(int sig) {
  gExiting = true;
  host::FlushWritesForExit();
  term::screen::ScreenFinish(gScreen);
  Flush();
  EndTtyLine();
  host::EndBySignal(sig);
}

// Writes to standard output; a failure is acted on as below.
void Send(const char* data, std::size_t size) {
  if (size == 0) return;
  const bool ok = host::WriteAllUnlessEnding(STDOUT_FILENO, data, size, !gExiting);
  const int err = errno;
  if (ok || gExiting) return;
  if (host::EndSignal() != 0) {
    // An ending signal while the output waited for a reader (or refused
    // the bytes, as a hung-up terminal does): the program ends by the
    // signal, and writes nothing more where nothing gets through. Under a
    // hold it ends when the hold does.
    gStuck = true;
    if (detail::SignalHolds != 0) return;
    EndOut(host::EndSignal());
  }
  // The program decides what the failure ends; should it go on, the console
  // writes nothing more.
  core::WriteFailed({err == EPIPE ? host::kBrokenPipe : host::FailureFromErrno(err), err});
  gStuck = true;
}

// Writes out the gathered rows. They are taken before the write, so that
// an end from a signal handler meanwhile does not write them twice.
void WriteGathered() {
  const auto used = static_cast<std::size_t>(gRowsUsed);
  if (used == 0) return;
  gRowsUsed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Send(gRows.data(), used);
}

// Adds what the renderer produced to the gathered rows; false when it does
// not fit even into an empty buffer.
bool Gather() {
  const std::string& out = gScreen.Out;
  if (static_cast<std::size_t>(gRowsUsed) + out.size() > kGathered) WriteGathered();
  if (out.size() > kGathered) return false;
  const auto used = static_cast<std::size_t>(gRowsUsed);
  out.copy(gRows.data() + used, out.size());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRowsUsed = static_cast<std::sig_atomic_t>(used + out.size());
  return true;
}

// Sends what the renderer produced, or gathers it (see kGathered); `all`
// writes out what was gathered too.
void Flush(bool all) {
  if (gSink == Sink::Memory) {
    gMemoryOutput += gScreen.Out;
    gScreen.Out.clear();
    return;
  }
  if (gStuck) {
    gScreen.Out.clear();
    return;
  }
  if (gGather && !gExiting && !all) {
    if (gScreen.Out.empty()) return;
    if (Gather()) {
      gScreen.Out.clear();
      return;
    }
  }
  WriteGathered();
  if (gScreen.Out.empty()) return;
  // Taken out before the write, whose failure may end the program (through
  // the handler) with a flush of its own; the two buffers take turns and keep
  // their room.
  static std::string sending;
  sending.swap(gScreen.Out);
  gScreen.Out.clear();
  Send(sending.data(), sending.size());
  sending.clear();
}

void WriteToTty(const std::string& text) {
  if (gTty >= 0 && !text.empty()) {
    [[maybe_unused]] const bool ignored = host::WriteAll(gTty, text.data(), text.size());
  }
}

// A question ends on the controlling terminal with a line end of its own.
void EndTtyLine() {
  if (gTtyLineOpen) WriteToTty("\r\n");
  gTtyLineOpen = false;
  gTtyShown = false;
}

// Shows the row as it stands (the question) on the controlling terminal,
// once for each state of the row. Failures there are no console failures:
// it is only a copy of what standard output gets.
void ShowQuestionOnTty() {
  if (!gQuestionOnTty || gSink != Sink::Stdout) return;
  if (gTty < 0 && !gTtyOpenFailed) {
    gTty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    gTtyOpenFailed = gTty < 0;
  }
  if (gTty < 0 || gTtyShown) return;
  const std::string text = term::screen::ScreenPlainRowText(gScreen, gTtyGlyphs);
  if (text.empty()) return;
  EndTtyLine();
  WriteToTty(text);
  gTtyLineOpen = true;
  gTtyShown = true;
}

[[noreturn]] void BreakOut() {
  gExiting = true;
  host::FlushWritesForExit();
  term::screen::ScreenWrite(gScreen, "^C");
  term::screen::ScreenLineEnd(gScreen);
  term::screen::ScreenFinish(gScreen);
  Flush();
  EndTtyLine();
  host::EndByBreak();
}

// The continue after a stop, and a new terminal size: the row is drawn
// again; a new size takes effect when the next row starts, so that a
// position taken in the row being written stays right.
void ActOnScreenSignals() {
  if (host::TakeContinuedForScreen() && gSink == Sink::Stdout) {
    if (gStdoutTerminal && ::tcgetpgrp(STDOUT_FILENO) == ::getpgrp()) term::screen::ScreenRedrawRow(gScreen);
    if (gTtyLineOpen) {
      // The shell wrote on the terminal meanwhile: the question again, on a
      // line of its own.
      gTtyLineOpen = false;
      gTtyShown = false;
    }
  }
  if (host::TakeResized() && gSink == Sink::Stdout && gStdoutTerminal) gResizePending = true;
}

// Applies a new terminal size at the start of a row.
void TakeNewSize() {
  if (!gResizePending || gScreen.View.X != 1 || gScreen.Row.Rightmost != 0) return;
  gResizePending = false;
  if (gScreen.Mode == term::screen::RenderMode::Terminal) term::screen::TerminalSync(gScreen);
  const term::screen::Glyphs shown = gScreen.Shown;
  const std::string out = gScreen.Out;
  StartStdoutScreen();
  gScreen.Shown = shown;
  gScreen.Out = out;
}

// Every console operation starts here.
void Enter() {
  if (!gInitialised) Init();
  detail::Attention = 1;
  if (detail::SignalPending != 0 && !gExiting && detail::SignalHolds == 0) {
    detail::SignalPending = 0;
    if (host::EndSignal() != 0) EndOut(host::EndSignal());
    if (host::BreakPressed()) BreakOut();
    ActOnScreenSignals();
  }
  TakeNewSize();
}

}  // namespace

namespace detail {

void ActOnSignals() { Enter(); }

}  // namespace detail

void PrepareProcess() { host::PrepareProcess(); }

void Init() {
  core::WatchExit();
  gInitialised = true;
  detail::Attention = 1;
  gSink = Sink::Stdout;
  gStdoutTerminal = ::isatty(STDOUT_FILENO) == 1;
  gGather = GathersRows();
  const bool stdinTerminal = ::isatty(STDIN_FILENO) == 1;
  // A terminal whose character set is not UTF-8 gets no byte of 0x80 or
  // above; pipes and files always get UTF-8.
  // (Asked only where a terminal shows the table or a question.)
  const bool utf8 = gStdoutTerminal || stdinTerminal ? LocaleIsUtf8() : true;
  StartStdoutScreen();
  gScreen.Shown = gStdoutTerminal && !utf8 ? term::screen::Glyphs::Ascii : term::screen::Glyphs::Utf8;
  gQuestionOnTty = !gStdoutTerminal && stdinTerminal;
  gTtyGlyphs = utf8 ? term::screen::Glyphs::Utf8 : term::screen::Glyphs::Ascii;
  host::KeyboardInit(gStdoutTerminal);
  host::InstallSignalHandlers(gStdoutTerminal || stdinTerminal);
}

int core::WaitKey() {
  int key = host::kKeyResumed;
  while (key == host::kKeyResumed) {
    // A row that changed since it was last shown is a new question.
    if (gScreen.Row.Dirty) gTtyShown = false;
    term::screen::ScreenBeforeKey(gScreen);
    host::console::Flush(true);
    ShowQuestionOnTty();
    key = gSink == Sink::Memory ? core::NextMemoryKey(host::kKeyEnd) : host::ReadHostKey();
    // Continued after a stop, or a signal to act on: the question is drawn
    // again and the wait goes on, or the program ends.
    if (key == host::kKeyResumed || key == host::kKeyBreak) Enter();
  }
  if (key == host::kKeyBreak) {  // not reached: Enter acted on it
    if (host::EndSignal() != 0) EndOut(host::EndSignal());
    BreakOut();
  }
  return key;
}

bool KeysAreTyped() {
  if (!gInitialised) Init();
  return gSink != Sink::Memory && host::KeyboardIsTyped();
}

void core::Enter() { host::console::Enter(); }

void core::Flush() { host::console::Flush(); }

void core::AfterFinish() {
  host::console::Flush(true);
  EndTtyLine();
}

void core::OnMemoryScreen() {
  gSink = Sink::Memory;
  gStdoutTerminal = false;
  gResizePending = false;
  gQuestionOnTty = false;
  gGather = false;
  host::InstallBreakHandler();
}

}  // namespace host::console

namespace host {

void ConsoleWriteOut() {
  if (!host::console::gInitialised) return;
  host::console::Flush(true);
}

void WriteGatheredRowsForExit() {
  const auto used = static_cast<std::size_t>(host::console::gRowsUsed);
  if (used == 0) return;
  host::console::gRowsUsed = 0;
  [[maybe_unused]] const bool ignored = WriteAll(STDOUT_FILENO, host::console::gRows.data(), used);
}

}  // namespace host

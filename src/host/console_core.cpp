// The console operations, the same on every host, over the hooks of
// console_core.h.
#include "console_core.h"

#include <cstdlib>

#include "host/console.h"
#include "host/way_out.h"

namespace host::console {

// The signal state the hosts' break and signal handlers set and the console
// acts on.
namespace detail {

std::atomic<int> SignalPending{0};
std::atomic<int> Attention{1};
// Not atomic, unlike the two above, so it may change only where no other thread can touch it at
// the same time.
int SignalHolds = 0;

}  // namespace detail

namespace core {

State gState;

// Hands out the prepared keys as values 0 to 255; the cast keeps a byte such as 0xE9 at 233 where
// char is signed. Once they are used up, every call returns `end`.
int NextMemoryKey(int end) {
  if (gState.MemoryKeyPos >= gState.MemoryKeys.size()) return end;
  return static_cast<std::uint8_t>(gState.MemoryKeys[gState.MemoryKeyPos++]);
}

namespace {

void AtExit() {
  host::ConsoleFinishForExit();
  host::RestoreForExit();
}

}  // namespace

// Must run before Initialised is set, as in StartMemoryScreen; afterwards it registers nothing, so
// starting another screen does not add AtExit a second time.
void WatchExit() {
  if (!gState.Initialised) std::atexit(AtExit);
}

// The first failure is the one kept for WriteFailure, while the handler, if set, is told of each
// one.
void WriteFailed(host::Failure failure) {
  if (gState.WriteFailure.Ok()) gState.WriteFailure = failure;
  if (gState.OnWriteFailure != nullptr) gState.OnWriteFailure(failure);
}

void StartMemoryScreen(int width, int height, std::string_view keys) {
  WatchExit();
  gState.Initialised = true;
  detail::Attention = 1;
  term::screen::ScreenStart(gState.Screen, term::screen::RenderMode::Plain, width, height);
  gState.MemoryOutput.clear();
  gState.MemoryKeys.assign(keys);
  gState.MemoryKeyPos = 0;
  // The empty mark is -1 because ReadKey accepts 0 as a pending scan code.
  gState.PendingScan = -1;
}

}  // namespace core

using core::gState;

void SetWriteFailureHandler(WriteFailureHandler handler) { gState.OnWriteFailure = handler; }

host::Failure WriteFailure() { return gState.WriteFailure; }

void Write(std::string_view text) {
  core::Enter();
  term::screen::ScreenWrite(gState.Screen, text);
  core::Flush();
}

void WriteChar(std::uint8_t ch) {
  core::Enter();
  term::screen::ScreenPut(gState.Screen, ch);
  core::Flush();
}

void WriteCharInRow(std::uint8_t ch) {
  core::Enter();
  term::screen::ScreenPutInRow(gState.Screen, ch);
  core::Flush();
}

void LineEnd() {
  core::Enter();
  term::screen::ScreenLineEnd(gState.Screen);
  core::Flush();
}

void WriteLine(std::string_view text) {
  core::Enter();
  term::screen::ScreenWrite(gState.Screen, text);
  term::screen::ScreenLineEnd(gState.Screen);
  core::Flush();
}

// Answers from the screen model without a flush; Init comes first so that the view has been set
// up.
int WhereX() {
  if (!gState.Initialised) Init();
  return gState.Screen.View.X;
}

int WhereY() {
  if (!gState.Initialised) Init();
  return gState.Screen.View.Y;
}

int ScreenWidth() {
  if (!gState.Initialised) Init();
  return gState.Screen.View.Width;
}

int ScreenHeight() {
  if (!gState.Initialised) Init();
  return gState.Screen.View.Height;
}

void GotoXY(int column, int row) {
  core::Enter();
  term::screen::ScreenGotoXY(gState.Screen, column, row);
  core::Flush();
}

void ShowCursor() {
  core::Enter();
  term::screen::ScreenShowCursor(gState.Screen);
  core::Flush();
}

int ReadKey() {
  core::Enter();
  if (gState.PendingScan >= 0) {
    const int scan = gState.PendingScan;
    gState.PendingScan = -1;
    return scan;
  }
  const int key = core::WaitKey();
  // A key without a character code: 0 now, its scan code at the next call.
  if (key >= 0x100) {
    // For 0x13B this call returns 0 and keeps 0x3B, which the next call returns without waiting. A
    // caller that gets 0 must therefore read once more, or the scan code is taken for the next
    // key.
    gState.PendingScan = key & 0xFF;
    return 0;
  }
  return key;
}

// Returns at once on a console not yet initialised, so ending a program does not start one.
void Finish() {
  if (!gState.Initialised) return;
  detail::Attention = 1;
  term::screen::ScreenFinish(gState.Screen);
  core::Flush();
  core::AfterFinish();
}

// The shared state is reset before the host's hook runs, so the hook finds the memory screen in
// place.
void UseMemoryScreen(int width, int height, std::string_view keys) {
  core::StartMemoryScreen(width, height, keys);
  core::OnMemoryScreen();
}

std::string ScreenRow(int row) { return term::screen::ModelRow(gState.Screen.View, row); }

// The swap leaves the buffer empty, so each call returns only what was gathered since the one
// before.
std::string TakeOutput() {
  std::string out;
  out.swap(gState.MemoryOutput);
  return out;
}

}  // namespace host::console

namespace host {

void ConsoleFinishForExit() {
  using host::console::core::gState;
  if (!gState.Initialised) return;
  host::console::detail::Attention = 1;
  // Set before the closing steps, so that Flush and AfterFinish already see it; this is what
  // differs from Finish.
  gState.Exiting = true;
  term::screen::ScreenFinish(gState.Screen);
  host::console::core::Flush();
  host::console::core::AfterFinish();
}

}  // namespace host

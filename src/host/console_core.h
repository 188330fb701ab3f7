// The part of the console that every host shares: the screen model and the
// memory screen of the tests, the console operations of console.h built on
// them, and the split of a key without a character code into two reads. A
// host (posix/console.cpp, windows/console.cpp) supplies the hooks below:
// how the console starts, what every operation checks first, where the
// rendered output goes and how a key is waited for. Internal to the host
// layer.
#pragma once

#include <cstddef>
#include <string>

#include "host/console.h"
#include "term/screen.h"

namespace host::console::core {

// ---- the state both hosts share -------------------------------------------

struct State {
  bool Initialised = false;
  bool Exiting = false;  // on the way out: write failures are ignored, no break
  term::screen::Screen Screen;
  std::string MemoryOutput;
  std::string MemoryKeys;
  std::size_t MemoryKeyPos = 0;
  int PendingScan = -1;  // second half of a key without a character code
  host::Failure WriteFailure;  // the first console write that failed
  WriteFailureHandler OnWriteFailure = nullptr;
};
extern State gState;

// The next key of the memory screen, or `end` when they have run out.
[[nodiscard]] int NextMemoryKey(int end);

// Has the console state written out and the terminal given back when the
// program ends normally; once, at the console's start.
void WatchExit();

// A console write failed: noted (the first one), then handed to the
// program's handler. The host gives up its output when this returns.
void WriteFailed(host::Failure failure);

// Starts the memory screen: `width` by `height`, the keys to read.
void StartMemoryScreen(int width, int height, std::string_view keys);

// ---- what each host supplies ----------------------------------------------

// Every console operation that writes or reads starts here: starts the
// console when needed, flags the attention, acts on what came (signals).
void Enter();
// Sends what the renderer produced (gState.Screen.Out).
void Flush();
// After the screen is finished and flushed: what a host adds to the end of
// the output (a question left on the controlling terminal is ended).
void AfterFinish();
// Waits for one key (the screen and the question already flushed by the
// host as it needs): its byte, kExtendedKey | scan code, or the end of the
// keys (-1); acts on a break by itself.
[[nodiscard]] int WaitKey();
// The host's own resets when the memory screen starts.
void OnMemoryScreen();

}  // namespace host::console::core

// The break key: Ctrl-C and Ctrl-Break reach the console's control handler,
// which Windows runs on a thread of its own. The handler only notes the key
// and signals an event that wakes a pending key wait; the program's own
// thread acts on it at its next console write or key read, as it does on
// every host.
//
// A program without a console (host/signals.h) installs a handler of its
// own: it notes the key, and the program's thread ends the program between
// its records (host::signals::ActOnSignals), after the way out.
#include <atomic>

#include "host/console.h"
#include "host/signals.h"
#include "windows/host.h"

namespace host {

namespace {

HANDLE gBreakEvent = nullptr;
bool gInstalled = false;

// How long closing the console window (or logging off) waits for the
// program to end itself the way the break key ends it, with its files
// written out, before Windows ends it anyway.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI OnControl(DWORD event) {
  host::console::detail::SignalPending = 1;
  host::console::detail::Attention = 1;
  if (gBreakEvent != nullptr) ::SetEvent(gBreakEvent);
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      // The console goes away: the program thread ends the run at its next
      // console operation (the break's way out, which writes out what the
      // files gather and restores the console). Returning ends the process.
      ::Sleep(kCloseGraceMs);
      return FALSE;
  }
}

}  // namespace

void InstallBreakHandler() {
  if (gInstalled) return;
  gInstalled = true;
  gBreakEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

bool BreakPressed() { return host::console::detail::SignalPending != 0; }

void EndByBreak() {
  RestoreConsole();
  ::ExitProcess(255);
}

HANDLE BreakEvent() { return gBreakEvent; }

}  // namespace host

namespace host::signals {

namespace {

// The status of a process that Ctrl-C ended (STATUS_CONTROL_C_EXIT), as
// Windows gives it when nothing catches the key.
constexpr UINT kBreakStatus = 0xC000013AU;

// The status a broken pipe ends the program with: the one a POSIX shell
// reports for a death by SIGPIPE, so that scripts see the same everywhere.
constexpr UINT kReaderGoneStatus = 141;

ExitWriter gWriter = nullptr;
std::atomic<int> gPressed{0};
int gHolds = 0;
bool gInstalled = false;

// How long closing the console window waits for the program's thread.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI OnProgramControl(DWORD event) {
  gPressed = 1;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  ::Sleep(kCloseGraceMs);
  return FALSE;
}

}  // namespace

// A standard handle the program was started without stays missing: its
// use fails, as it should, and Windows never hands it to a file opened
// later. Writes into a pipe that no one reads fail by themselves.
void PrepareProcess() {}

void EndOnSignals(ExitWriter writer) {
  if (gInstalled) return;
  gInstalled = true;
  gWriter = writer;
  ::SetConsoleCtrlHandler(OnProgramControl, TRUE);
}

EndHold::EndHold() { ++gHolds; }

EndHold::~EndHold() {
  if (--gHolds == 0) ActOnSignals();
}

namespace {
// The WorkerHolds standing in other threads.
std::atomic<int> gWorkerHolds{0};
}  // namespace

// The console's handler runs on a thread of its own: other threads have
// nothing to block.
SignalsBlockedHere::SignalsBlockedHere() = default;
SignalsBlockedHere::~SignalsBlockedHere() = default;

WorkerHold::WorkerHold() {
  gWorkerHolds.fetch_add(1);
  if (gPressed.load() == 0) return;
  // An end has come: the program's thread ends the process once no hold
  // stands; this worker makes nothing more meanwhile.
  gWorkerHolds.fetch_sub(1);
  for (;;) ::Sleep(INFINITE);
}

WorkerHold::~WorkerHold() { gWorkerHolds.fetch_sub(1); }

void ActOnSignals() {
  if (gPressed.load() == 0 || gHolds != 0 || host::console::detail::SignalHolds != 0 || gWorkerHolds.load() != 0) {
    return;
  }
  host::FlushWritesForExit();
  if (gWriter != nullptr) gWriter();
  ::ExitProcess(kBreakStatus);
}

void WriteForExit(const char* data, std::size_t size) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (size == 0 || out == nullptr || out == INVALID_HANDLE_VALUE) return;
  // Written from the program's own thread: a pipe that waits for its reader
  // holds it up no longer than the console lets a closing window wait.
  static_cast<void>(host::WriteAll(out, data, size));
}

bool IsReaderGone(int failure) { return failure == 109; }

void EndForReaderGone() {
  host::FlushWritesForExit();
  ::ExitProcess(kReaderGoneStatus);
}

}  // namespace host::signals

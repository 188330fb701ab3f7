// The break key: Ctrl-C and Ctrl-Break reach the console's control handler,
// which Windows runs on a thread of its own. The handler only notes the key
// and signals an event that wakes a pending key wait; the program's own
// thread acts on it at its next console write or key read, as it does on
// every host.
#include "host/console.h"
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
  console::detail::SignalPending = 1;
  console::detail::Attention = 1;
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

bool BreakPressed() { return console::detail::SignalPending != 0; }

void EndByBreak() {
  RestoreConsole();
  ::ExitProcess(255);
}

HANDLE BreakEvent() { return gBreakEvent; }

}  // namespace host

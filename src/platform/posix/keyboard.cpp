// The keyboard: one key at a time from standard input. On a terminal the
// input is in raw mode only while a key is awaited, and escape sequences of
// special keys become a zero byte and a scan code. Elsewhere each byte is a
// key, and the end of the input means no key will come.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/key_codes.h"
#include "platform/posix/host.h"

namespace host {

namespace {

// How long the bytes of one escape sequence may lag behind its ESC; a lone
// ESC (the Esc key) sends nothing after it.
constexpr int kEscapeWaitMs = 50;
constexpr int kTimedOut = -3;

bool gInitialised = false;
bool gStdinTerminal = false;
bool gHaveSaved = false;
termios gSaved{};    // the modes found at the start
termios gRunning{};  // the modes between key waits
bool gRaw = false;
bool gEnded = false;
int gPushback = -1;  // a byte read after an ESC that belongs to the next key

void ApplyModes(const termios& modes) {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) < 0 && errno == EINTR) {
  }
}

void EnterRaw() {
  if (!gStdinTerminal) return;
  termios raw = gRunning;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));  // Enter arrives as CR
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ApplyModes(raw);
  gRaw = true;
}

void LeaveRaw() {
  if (!gRaw) return;
  ApplyModes(gRunning);
  gRaw = false;
}

extern "C" void OnContinue(int) {
  // Only interrupts a key wait: it puts raw mode back after a stop (Ctrl-Z),
  // during which the shell may have changed the terminal's modes.
}

extern "C" void OnFatalSignal(int sig) {
  FlushWritesForExit();
  RestoreTerminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void CatchIfDefault(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(sig, &sa, nullptr);
}

// The next input byte, or kKeyEnd, kKeyBreak, or kTimedOut when
// `timeoutMs` (not negative) passed without one.
int NextByte(int timeoutMs) {
  if (gPushback >= 0) {
    const int b = gPushback;
    gPushback = -1;
    return b;
  }
  if (gEnded) return kKeyEnd;
  for (;;) {
    if (BreakPressed()) return kKeyBreak;
    std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {BreakWakeFd(), POLLIN, 0}}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    const int r = ::poll(fds.data(), count, timeoutMs);
    if (r < 0) {
      if (errno != EINTR && errno != EAGAIN) {
        gEnded = true;
        return kKeyEnd;
      }
      if (gRaw) EnterRaw();
      continue;
    }
    if (r == 0) return kTimedOut;
    if (count == 2 && fds[1].revents != 0) return kKeyBreak;
    if (fds[0].revents == 0) continue;
    unsigned char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    gEnded = true;  // end of the input, a hang-up, or an input that fails
    return kKeyEnd;
  }
}

// One key from a terminal: an escape sequence is gathered and parsed.
int ReadTerminalKey() {
  for (;;) {
    const int first = NextByte(-1);
    if (first != 0x1B) return first;
    std::array<char, keys::kMaxEscapeLength + 1> seq{};
    std::size_t length = 0;
    bool dropped = false;
    while (!dropped) {
      const int b = NextByte(kEscapeWaitMs);
      if (b == kKeyBreak) return b;
      if (b == kTimedOut || b == kKeyEnd) {
        if (length == 0) return 0x1B;  // the Esc key itself
        if (b == kKeyEnd) return b;
        dropped = true;  // a sequence cut short: not a key
        break;
      }
      seq[length++] = static_cast<char>(b);
      const keys::EscapeResult r = keys::ParseEscape(std::string_view(seq.data(), length));
      switch (r.State) {
        case keys::EscapeState::NeedMore:
          if (length == seq.size()) dropped = true;
          break;
        case keys::EscapeState::Key:
          return kExtendedKey | r.Scan;
        case keys::EscapeState::Unknown:
          dropped = true;
          break;
        case keys::EscapeState::NotSequence:
          gPushback = b;
          return 0x1B;
      }
    }
  }
}

}  // namespace

void KeyboardInit(bool stdoutIsTerminal) {
  if (gInitialised) return;
  gInitialised = true;
  gStdinTerminal = ::isatty(STDIN_FILENO) == 1;
  if (!gStdinTerminal || ::tcgetattr(STDIN_FILENO, &gSaved) != 0) {
    gStdinTerminal = false;
    return;
  }
  gHaveSaved = true;
  gRunning = gSaved;
  if (stdoutIsTerminal) {
    // The terminal would echo Ctrl-C as "^C" itself, behind the console's
    // back and next to the "^C" that the break shows; it echoes nothing
    // visible without ECHOCTL.
    gRunning.c_lflag &= static_cast<tcflag_t>(~ECHOCTL);
    ApplyModes(gRunning);
  }
  CatchIfDefault(SIGCONT, OnContinue);
  CatchIfDefault(SIGTERM, OnFatalSignal);
  CatchIfDefault(SIGHUP, OnFatalSignal);
  CatchIfDefault(SIGQUIT, OnFatalSignal);
}

int ReadHostKey() {
  if (!gStdinTerminal) return NextByte(-1);
  EnterRaw();
  const int key = ReadTerminalKey();
  LeaveRaw();
  return key;
}

void RestoreTerminal() {
  if (gHaveSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  gRaw = false;
}

}  // namespace host

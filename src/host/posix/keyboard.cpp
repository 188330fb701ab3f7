// The keyboard: one key at a time from standard input. On a terminal the
// input is in raw mode only while a key is awaited, and escape sequences of
// special keys (and Ctrl-Space) become a zero byte and a scan code.
// Elsewhere each byte is a key, and the end of the input means no key will
// come.
#if defined(__APPLE__)
#include <sys/select.h>
#else
#include <poll.h>
#endif
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "term/key_codes.h"
#include "posix/host.h"

namespace host {

namespace {

// How long the bytes of one escape sequence may lag behind its ESC; a lone
// ESC (the Esc key) sends nothing after it.
constexpr int kEscapeWaitMs = 50;
// Pasted text and a terminal's answer to a query come in one burst; one
// whose end does not come within this pause is over all the same, so that
// keys typed later count.
constexpr int kTextWaitMs = 1000;
constexpr int kTimedOut = -4;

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

bool InForeground() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

// Ctrl-Z while the terminal is in raw mode: the shell gets the terminal back
// with its own modes before the program stops; raw mode comes back when it
// is continued (SIGCONT, see NextByte).
extern "C" void OnStop(int) {
  const int saved = errno;
  if (gRaw && gHaveSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // stops here until continued
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &sa, nullptr);
  errno = saved;
}

void CatchIfDefault(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

enum class Ready { Input, Signal, Timeout, Failed };

// Waits until standard input or the signal pipe can be read. A terminal on
// macOS answers poll with POLLNVAL, so select is used there.
Ready WaitForInput(int timeoutMs) {
  const int wake = SignalWakeFd();
#if defined(__APPLE__)
  if (STDIN_FILENO >= FD_SETSIZE || wake >= FD_SETSIZE) return Ready::Failed;
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(STDIN_FILENO, &fds);
  if (wake >= 0) FD_SET(wake, &fds);
  timeval tv{};
  tv.tv_sec = static_cast<decltype(tv.tv_sec)>(timeoutMs / 1000);
  tv.tv_usec = static_cast<decltype(tv.tv_usec)>((timeoutMs % 1000) * 1000);
  const int r = ::select((wake > STDIN_FILENO ? wake : STDIN_FILENO) + 1, &fds, nullptr, nullptr,
                         timeoutMs < 0 ? nullptr : &tv);
  if (r < 0) return errno == EINTR || errno == EAGAIN ? Ready::Signal : Ready::Failed;
  if (r == 0) return Ready::Timeout;
  if (wake >= 0 && FD_ISSET(wake, &fds)) return Ready::Signal;
  return Ready::Input;
#else
  std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}}};
  const nfds_t count = wake >= 0 ? 2 : 1;
  const int r = ::poll(fds.data(), count, timeoutMs);
  if (r < 0) return errno == EINTR || errno == EAGAIN ? Ready::Signal : Ready::Failed;
  if (r == 0) return Ready::Timeout;
  if (count == 2 && fds[1].revents != 0) return Ready::Signal;
  return Ready::Input;  // also a hang-up or an error: the read tells
#endif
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
    if (BreakPressed() || EndSignal() != 0) return kKeyBreak;
    if (TakeContinuedForKeys()) {
      // Continued after a stop: raw mode back (the shell had the terminal
      // meanwhile), unless the program now runs in the background, where
      // changing the terminal's modes would stop it again.
      if (gRaw && InForeground()) EnterRaw();
      if (timeoutMs < 0) return kKeyResumed;
    }
    switch (WaitForInput(timeoutMs)) {
      case Ready::Signal:
        DrainSignalWake();
        continue;
      case Ready::Timeout:
        return kTimedOut;
      case Ready::Failed:
        gEnded = true;
        return kKeyEnd;
      case Ready::Input:
        break;
    }
    unsigned char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    gEnded = true;  // end of the input, a hang-up, or an input that fails
    return kKeyEnd;
  }
}

// One key from a terminal: an escape sequence is gathered and parsed; one
// that is no key (a mouse report, pasted text, a terminal's answer, an
// unknown sequence) is dropped whole, and the wait goes on. A zero byte is
// Ctrl-Space, one key without a character code: the keys that have none
// arrive as escape sequences here, so no scan code follows it.
int ReadTerminalKey() {
  for (;;) {
    const int first = NextByte(-1);
    if (first == 0) return kExtendedKey | term::keys::kCtrlSpaceScan;
    if (first != 0x1B) return first;
    term::keys::EscapeParser parser;
    term::keys::EscapeStart(parser);
    bool takenAny = false;
    for (;;) {
      const int b = NextByte(term::keys::EscapeInText(parser) ? kTextWaitMs : kEscapeWaitMs);
      if (b == kKeyBreak) return b;
      if (b == kTimedOut || b == kKeyEnd) {
        if (!takenAny) return 0x1B;  // the Esc key itself (an end of input comes next)
        if (b == kKeyEnd) return b;
        break;  // a sequence cut short: not a key
      }
      takenAny = true;
      const term::keys::EscapeResult r = term::keys::EscapeFeed(parser, static_cast<std::uint8_t>(b));
      if (r.State == term::keys::EscapeState::NeedMore) continue;
      if (r.State == term::keys::EscapeState::Key) return kExtendedKey | r.Scan;
      if (r.State == term::keys::EscapeState::NotSequence) {
        gPushback = b;
        return 0x1B;
      }
      if (r.State == term::keys::EscapeState::Restart) gPushback = b;  // the ESC that begins the next one
      break;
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
#ifdef ECHOCTL  // not in POSIX; where it is missing, nothing is echoed
    gRunning.c_lflag &= static_cast<tcflag_t>(~ECHOCTL);
    ApplyModes(gRunning);
#endif
  }
  CatchIfDefault(SIGTSTP, OnStop);
}

int ReadHostKey() {
  if (!gStdinTerminal) return NextByte(-1);
  EnterRaw();
  const int key = ReadTerminalKey();
  LeaveRaw();
  return key;
}

bool KeyboardIsTyped() { return gStdinTerminal; }

void RestoreTerminal() {
  if (gHaveSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  gRaw = false;
}

}  // namespace host

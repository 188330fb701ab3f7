// Signals. The break key (Ctrl-C, SIGINT), every signal whose default
// action ends the process (SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU, the
// real-time signals, ...), a continue after a stop (SIGCONT) and a change of
// the terminal's size (SIGWINCH) are only noted by their handlers, which
// also wake a pending key wait through a pipe; the console acts on them at
// its next write or key read, where its state is whole. A second ending
// signal, and SIGQUIT, end the program at once from the handler, with only
// what is safe there; only while an output file is being created and
// recorded (a few system calls) does such an end wait for the record.
//
// Faults of the program's own instructions (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) keep their default action: the state they come from cannot be
// trusted, so nothing runs in their wake that could write into a user's
// file or rename one; a temporary file such a crash leaves behind is its
// honest trace. SIGABRT, SIGTRAP and SIGSYS are such faults when the
// program raised them itself (abort, a breakpoint, a refused system call)
// and an ending signal like SIGTERM when another process sent them.
//
// A program without a console (host/signals.h) ends at once from the
// handler of every ending signal, after the same way out, unless an end is
// held.
#if defined(__APPLE__)
#include <sys/select.h>
#else
#include <poll.h>
#endif
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/console.h"
#include "host/signals.h"
#include "posix/host.h"

namespace host {

namespace {

// While an output file is being created and recorded, an end from a signal
// handler waits: the way out could not find the file yet. The signal is
// noted and acted on as soon as the record stands (ReleaseImmediateEnd).
// A count: threads of the parallel forms create outputs at once.
std::atomic<int> gEndHeld{0};
volatile std::sig_atomic_t gEndDeferred = 0;

// The pending output of a program without a console, written on the way
// out (set before any handler is installed).
host::signals::ExitWriter gExitWriter = nullptr;

}  // namespace

[[noreturn]] void EndNow(int sig) {
  FlushWritesForExit();
  WriteGatheredRowsForExit();
  if (gExitWriter != nullptr) gExitWriter();
  EndBySignal(sig);
}

void EndNowUnlessHeld(int sig) {
  if (gEndHeld.load() != 0) {
    if (gEndDeferred == 0) gEndDeferred = sig;
    return;
  }
  EndNow(sig);
}

void HoldImmediateEnd() { gEndHeld.fetch_add(1); }

void ReleaseImmediateEnd() {
  // A signal that comes from here on ends the process from its handler,
  // once no other creation holds it.
  if (gEndHeld.fetch_sub(1) != 1) return;
  const int deferred = gEndDeferred;
  if (deferred != 0) EndNow(deferred);
}

namespace {

int gWakeRead = -1;
int gWakeWrite = -1;
bool gBreakInstalled = false;
bool gOthersInstalled = false;
volatile std::sig_atomic_t gBreak = 0;
volatile std::sig_atomic_t gEndSignal = 0;
volatile std::sig_atomic_t gContinuedKeys = 0;
volatile std::sig_atomic_t gContinuedScreen = 0;
volatile std::sig_atomic_t gResized = 0;

bool MakeWakePipe() {
  int fds[2];
#if defined(__APPLE__)
  // No pipe2 here: the flags are set one after the other.
  if (::pipe(fds) != 0) return false;
  for (const int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
  }
#else
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
#endif
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  return true;
}

// Tells the console, and a key wait, that a signal wants acting on.
void Notify() {
  host::console::detail::SignalPending = 1;
  host::console::detail::Attention = 1;
  if (gWakeWrite >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(gWakeWrite, &b, 1);
  }
}

extern "C" void OnBreak(int) {
  const int saved = errno;
  gBreak = 1;
  Notify();
  errno = saved;
}

extern "C" void OnEndSignal(int sig) {
  // A second one while the first is still waiting to be acted on: the
  // program is stuck (a write that cannot get through), end it now.
  if (gEndSignal != 0) {
    EndNowUnlessHeld(sig);
    return;
  }
  const int saved = errno;
  gEndSignal = sig;
  Notify();
  errno = saved;
}

extern "C" void OnQuit(int sig) { EndNowUnlessHeld(sig); }

// A program without a console: every ending signal ends it from here, once
// no end is held (host::signals::EndHold, or a host::console::SignalHold while a
// finished file is put in place); one that comes while held is noted for
// the hold's end or the next record, and a second one ends the program all
// the same.
volatile std::sig_atomic_t gProgramHolds = 0;
volatile std::sig_atomic_t gProgramDeferred = 0;
// The WorkerHolds standing in other threads, and whether an end has come
// (set by the handler before it looks at the holds, as a worker takes its
// hold before it looks at this: one of the two sees the other).
std::atomic<int> gWorkerHolds{0};
std::atomic<int> gEnding{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

bool ProgramEndHeld() {
  // Read here in the handler, on the thread that changes it around calls.
  return gProgramHolds != 0 || *static_cast<volatile int*>(&host::console::detail::SignalHolds) != 0 ||
         gWorkerHolds.load() != 0;
}

extern "C" void OnProgramEnd(int sig) {
  gEnding.store(1);
  if (ProgramEndHeld() && gProgramDeferred == 0) {
    gProgramDeferred = sig;
    return;
  }
  EndNowUnlessHeld(sig);
}

// What an ending signal sent as SIGABRT, SIGTRAP or SIGSYS is handed to.
void (*gOnSentFault)(int) = OnEndSignal;

// SIGABRT, SIGTRAP, SIGSYS: sent by another process (kill, sigqueue), they
// end the run as SIGTERM does. Raised by the program itself or by the
// kernel for one of its instructions, they are faults: the default action
// at once (a core where that is enabled), with no cleanup.
extern "C" void OnMaybeFault(int sig, siginfo_t* info, void*) {
  const bool sent = info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
  if (sent) {
    gOnSentFault(sig);
    return;
  }
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

extern "C" void OnContinue(int) {
  const int saved = errno;
  gContinuedKeys = 1;
  gContinuedScreen = 1;
  Notify();
  errno = saved;
}

extern "C" void OnResize(int) {
  gResized = 1;
  host::console::detail::SignalPending = 1;
  host::console::detail::Attention = 1;
}

// Installs `handler` unless the signal is ignored: what the program was
// started with (nohup, a shell's background job) stays as it is.
void CatchUnlessIgnored(int sig, void (*handler)(int), bool restart) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = restart ? SA_RESTART : 0;
  ::sigaction(sig, &sa, nullptr);
}

void CatchWithInfoUnlessIgnored(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  ::sigaction(sig, &sa, nullptr);
}

// The signals whose default action ends the process and that come from
// outside the program's own flow; those a host lacks are left out (a number
// that two names share is installed twice, which changes nothing).
constexpr int kEndSignals[] = {
    SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGLOST)
    SIGLOST,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
};

// Ending signals that are also the program's own faults when it raises them.
constexpr int kMaybeFaultSignals[] = {SIGABRT, SIGTRAP, SIGSYS};

void Ignore(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void PrepareProcess() {
  // Descriptors 0 to 2 that are closed get /dev/null, before anything else
  // is opened: otherwise the first file opened would take one of them and
  // be read as keys, or get the console's output written into it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  // A file that reaches the size limit, or a pipe whose reader has gone,
  // makes the write fail (EFBIG, EPIPE), which is reported as a failure,
  // instead of ending the program by a signal with nothing reported.
  Ignore(SIGXFSZ);
  Ignore(SIGPIPE);
}

void InstallBreakHandler() {
  if (gBreakInstalled) return;
  gBreakInstalled = true;
  if (gWakeRead < 0) MakeWakePipe();
  // No SA_RESTART: a blocking wait is interrupted.
  CatchUnlessIgnored(SIGINT, OnBreak, false);
}

void InstallSignalHandlers(bool onTerminal) {
  InstallBreakHandler();
  if (gOthersInstalled) return;
  gOthersInstalled = true;
  // No SA_RESTART: a console write that waits for a reader is interrupted.
  for (const int sig : kEndSignals) CatchUnlessIgnored(sig, OnEndSignal, false);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) CatchUnlessIgnored(sig, OnEndSignal, false);
#endif
  for (const int sig : kMaybeFaultSignals) CatchWithInfoUnlessIgnored(sig, OnMaybeFault);
  CatchUnlessIgnored(SIGQUIT, OnQuit, true);
  if (onTerminal) {
    CatchUnlessIgnored(SIGCONT, OnContinue, true);
    CatchUnlessIgnored(SIGWINCH, OnResize, true);
  }
}

bool BreakPressed() { return gBreak != 0; }

int EndSignal() { return gEndSignal; }

bool TakeContinuedForKeys() {
  if (gContinuedKeys == 0) return false;
  gContinuedKeys = 0;
  return true;
}

bool TakeContinuedForScreen() {
  if (gContinuedScreen == 0) return false;
  gContinuedScreen = 0;
  return true;
}

bool TakeResized() {
  if (gResized == 0) return false;
  gResized = 0;
  return true;
}

int SignalWakeFd() { return gWakeRead; }

void DrainSignalWake() {
  if (gWakeRead < 0) return;
  char buffer[64];
  while (::read(gWakeRead, buffer, sizeof buffer) > 0) {
  }
}

[[noreturn]] void EndByBreak() {
  RestoreTerminal();
  std::_Exit(255);
}

[[noreturn]] void EndBySignal(int sig) {
  RestoreTerminal();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace host

namespace host::signals {

void PrepareProcess() {
  // A descriptor 0 to 2 that is closed gets the null device opened the
  // other way round (write-only for input, read-only for output), before
  // anything is opened: the first file opened never takes its place (and
  // never gets the records written into it), and every use of it fails
  // as on a closed descriptor.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  host::Ignore(SIGXFSZ);
  host::Ignore(SIGPIPE);
}

void EndOnSignals(ExitWriter writer) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  host::gExitWriter = writer;
  host::gOnSentFault = host::OnProgramEnd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // No SA_RESTART: a write that waits for a reader is interrupted, and one
  // under a hold gives up at the second signal.
  host::CatchUnlessIgnored(SIGINT, host::OnProgramEnd, false);
  host::CatchUnlessIgnored(SIGQUIT, host::OnProgramEnd, false);
  for (const int sig : host::kEndSignals) host::CatchUnlessIgnored(sig, host::OnProgramEnd, false);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) host::CatchUnlessIgnored(sig, host::OnProgramEnd, false);
#endif
  for (const int sig : host::kMaybeFaultSignals) host::CatchWithInfoUnlessIgnored(sig, host::OnMaybeFault);
}

EndHold::EndHold() {
  host::gProgramHolds = host::gProgramHolds + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

EndHold::~EndHold() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  host::gProgramHolds = host::gProgramHolds - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ActOnSignals();
}

SignalsBlockedHere::SignalsBlockedHere() {
  static_assert(sizeof(sigset_t) <= sizeof(saved_), "room for a signal mask");
  sigset_t all;
  ::sigfillset(&all);
  // Faults of a thread's own instructions stay with that thread.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) ::sigdelset(&all, sig);
  sigset_t before;
  blocked_ = ::pthread_sigmask(SIG_BLOCK, &all, &before) == 0;
  if (blocked_) std::memcpy(saved_, &before, sizeof before);
}

SignalsBlockedHere::~SignalsBlockedHere() {
  if (!blocked_) return;
  sigset_t before;
  std::memcpy(&before, saved_, sizeof before);
  static_cast<void>(::pthread_sigmask(SIG_SETMASK, &before, nullptr));
}

WorkerHold::WorkerHold() {
  host::gWorkerHolds.fetch_add(1);
  if (host::gEnding.load() == 0) return;
  // An end has come: the program's thread ends the process once no hold
  // stands; this worker makes nothing more meanwhile.
  host::gWorkerHolds.fetch_sub(1);
  for (;;) ::pause();
}

WorkerHold::~WorkerHold() { host::gWorkerHolds.fetch_sub(1); }

// The handlers end the program themselves, but for a signal that came
// while an end was held.
void ActOnSignals() {
  const int deferred = host::gProgramDeferred;
  if (deferred != 0 && !host::ProgramEndHeld()) host::EndNowUnlessHeld(deferred);
}

namespace {

// Whether standard output takes bytes now, without waiting. A terminal on
// macOS answers poll with POLLNVAL, so select is used there.
bool TakesBytesNow() {
#if defined(__APPLE__)
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(STDOUT_FILENO, &fds);
  timeval none{};
  return ::select(STDOUT_FILENO + 1, nullptr, &fds, nullptr, &none) == 1;
#else
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
#endif
}

}  // namespace

void WriteForExit(const char* data, std::size_t size) {
  struct stat st {};
  if (size == 0 || ::fstat(STDOUT_FILENO, &st) != 0) return;
  // A pipe or terminal that would make the write wait gets nothing; up to
  // 4096 bytes that a pipe takes, it takes whole.
  const bool waits = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
  if (waits && !TakesBytesNow()) return;
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
    if (size > 0 && waits && !TakesBytesNow()) return;
  }
}

bool IsReaderGone(int failure) { return failure == host::kBrokenPipe; }

void EndForReaderGone() {
  host::FlushWritesForExit();
  // SIGPIPE is ignored for the writes: its default action now ends the
  // process, which no shell reports with a message.
  host::EndBySignal(SIGPIPE);
}

}  // namespace host::signals

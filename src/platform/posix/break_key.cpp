// The break key: Ctrl-C raises SIGINT; the handler only notes it and wakes a
// pending key wait through a pipe. The console acts on it at its next write
// or key read.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/posix/host.h"

namespace host {

namespace {

int gWakeRead = -1;
int gWakeWrite = -1;
bool gInstalled = false;

extern "C" void OnBreak(int) {
  const int saved = errno;
  console::detail::BreakSignal = 1;
  console::detail::Attention = 1;
  if (gWakeWrite >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(gWakeWrite, &b, 1);
  }
  errno = saved;
}

}  // namespace

void InstallBreakHandler() {
  if (gInstalled) return;
  gInstalled = true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }
  struct sigaction old {};
  if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = OnBreak;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking wait is interrupted
  ::sigaction(SIGINT, &sa, nullptr);
}

bool BreakPressed() { return console::detail::BreakSignal != 0; }

int BreakWakeFd() { return gWakeRead; }

}  // namespace host

namespace console::detail {

std::atomic<int> BreakSignal{0};
std::atomic<int> Attention{1};

}  // namespace console::detail

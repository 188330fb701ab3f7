// Writing a whole buffer to a descriptor.
#if defined(__APPLE__)
#include <sys/select.h>
#else
#include <poll.h>
#endif
#include <unistd.h>

#include <cerrno>

#include "posix/host.h"

namespace host {

namespace {

// Waits until the descriptor takes more bytes; false with errno set when the
// wait fails (EINTR: a signal came). A terminal on macOS answers poll with
// POLLNVAL, so select is used there.
bool WaitWritable(int fd) {
#if defined(__APPLE__)
  if (fd >= FD_SETSIZE) {
    errno = EBADF;
    return false;
  }
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(fd, &fds);
  return ::select(fd + 1, nullptr, &fds, nullptr, nullptr) >= 0;
#else
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, -1) >= 0;
#endif
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) { return WriteAllUnlessEnding(fd, data, size, false); }

bool WriteAllUnlessEnding(int fd, const char* data, std::size_t size, bool stopOnEndSignal) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // Only a write that waited, and was cut short by the signal, gives up.
    const bool interrupted = (n > 0 && static_cast<std::size_t>(n) < size) || (n < 0 && errno == EINTR);
    if (interrupted && stopOnEndSignal && EndSignal() != 0) {
      errno = EINTR;
      return false;
    }
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started us: wait until it
      // takes more.
      if (!WaitWritable(fd)) {
        if (errno != EINTR) return false;
        if (stopOnEndSignal && EndSignal() != 0) return false;  // errno is EINTR
      }
      continue;
    }
    if (n == 0) errno = ENOSPC;  // stored nothing, said nothing: a full device
    return false;
  }
  return true;
}

}  // namespace host

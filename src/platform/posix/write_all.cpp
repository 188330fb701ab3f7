// Writing a whole buffer to a descriptor.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/host.h"

namespace host {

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
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0) {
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

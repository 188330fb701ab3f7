// Host errno values to the old platform's failure numbers.
#include <array>
#include <cerrno>

#include "host/failure.h"
#include "posix/host.h"

namespace host {

namespace {

struct ErrnoFailure {
  int Errno;
  int Failure;
};

// 2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 6 invalid handle, 101 disk write error, 150 write-protected,
// 152 drive not ready, 156 seek error, 162 hardware failure.
constexpr std::array<ErrnoFailure, 20> kTable = {{
    {ENOENT, 2},
    {ENOTDIR, 3},
    {ENAMETOOLONG, 3},
    {ELOOP, 3},
    {EMFILE, 4},
    {ENFILE, 4},
    {EACCES, 5},
    {EPERM, 5},
    {EISDIR, 5},
    {ETXTBSY, 5},
    {EBADF, 6},
    {EROFS, 150},
    {ENOSPC, 101},
    {EDQUOT, 101},
    {EFBIG, 101},
    {EIO, 162},
    {ENXIO, 152},
    {ENODEV, 152},
    // A file that cannot be positioned (a pipe, a FIFO given as the archive).
    {ESPIPE, 156},
    // A pipe that no one reads anymore, as the console reports it.
    {EPIPE, kBrokenPipe},
}};

// An open with O_NOFOLLOW refuses a symbolic link with ELOOP on Linux and
// macOS, but with EMLINK on FreeBSD and DragonFly and with EFTYPE on NetBSD:
// all are the same failure. (Elsewhere EMLINK means too many hard links,
// which no call of this program can meet; it stays unmapped there.)
int AsPosixErrno(int err) {
#if defined(__FreeBSD__) || defined(__DragonFly__)
  if (err == EMLINK) return ELOOP;
#endif
#if defined(__NetBSD__) && defined(EFTYPE)
  if (err == EFTYPE) return ELOOP;
#endif
  return err;
}

}  // namespace

int FailureFromErrno(int err) {
  err = AsPosixErrno(err);
  for (const ErrnoFailure& e : kTable) {
    if (e.Errno == err) return e.Failure;
  }
  return 5;  // anything else: access denied
}

Failure FailureOfSystemError(int systemError) { return {FailureFromErrno(systemError), systemError}; }

}  // namespace host

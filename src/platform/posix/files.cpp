// File operations over host paths, failing with the old platform's numbers.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/cmdline.h"
#include "platform/posix/host.h"

namespace files {

namespace {

[[noreturn]] void Fail(std::uint32_t location) {
  cmdline::RunError(host::FailureFromErrno(errno), location);
}

// The path as a C string; false for a path with a zero byte in it, which no
// host path can hold (it would name a shorter path).
bool ToHostPath(std::string_view path, std::string& out) {
  if (path.find('\0') != std::string_view::npos) return false;
  out.assign(path);
  return true;
}

// Opens for reading without waiting on a FIFO that has no writer, then makes
// reads block as usual. A directory is refused with EISDIR.
int OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool CloseHandle(File& file) {
  const int fd = file.Handle;
  file.Handle = -1;
  // On Linux the descriptor is gone even when close is interrupted.
  return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace

bool TryOpenRead(std::string_view path, File& file) {
  std::string p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  const int fd = OpenForReading(p);
  if (fd < 0) return false;
  file.Handle = fd;
  return true;
}

bool TryClose(File& file) { return CloseHandle(file); }

File OpenRead(std::string_view path) {
  std::string p;
  if (!ToHostPath(path, p)) cmdline::RunError(3, host::kAtOpen);
  if (p.empty()) cmdline::RunError(2, host::kAtOpen);
  const int fd = OpenForReading(p);
  if (fd < 0) Fail(host::kAtOpen);
  return File{fd};
}

File CreateFile(std::string_view path) {
  std::string p;
  if (!ToHostPath(path, p)) cmdline::RunError(3, host::kAtCreate);
  if (p.empty()) cmdline::RunError(2, host::kAtCreate);
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // Replace the link itself; whatever it points to stays untouched.
      if (::unlink(p.c_str()) != 0) Fail(host::kAtCreate);
    } else if (S_ISDIR(st.st_mode)) {
      cmdline::RunError(5, host::kAtCreate);
    } else if (!S_ISREG(st.st_mode)) {
      // A device, FIFO or socket is no place for an extracted file.
      cmdline::RunError(5, host::kAtCreate);
    } else if ((st.st_mode & S_IWUSR) == 0) {
      // Read-only, which root would otherwise ignore.
      cmdline::RunError(5, host::kAtCreate);
    }
  }
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                        0666);
  if (fd < 0) Fail(host::kAtCreate);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Something else appeared at the path after the check above.
    ::close(fd);
    cmdline::RunError(5, host::kAtCreate);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return File{fd};
}

std::int32_t ReadBlock(File file, std::uint8_t* buffer, std::int32_t count) {
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(file.Handle, buffer + done, static_cast<std::size_t>(count - done));
    if (n > 0) {
      done += static_cast<std::int32_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      Fail(host::kAtRead);
    }
  }
  return done;
}

void ReadExact(File file, std::uint8_t* buffer, std::int32_t count) {
  if (ReadBlock(file, buffer, count) < count) cmdline::RunError(100, host::kAtShortRead);
}

void WriteBlock(File file, const std::uint8_t* buffer, std::int32_t count) {
  if (count <= 0) return;
  if (!host::WriteAll(file.Handle, reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count))) {
    Fail(host::kAtWrite);
  }
}

void Seek(File file, std::int64_t position) {
  if (::lseek(file.Handle, static_cast<off_t>(position), SEEK_SET) < 0) Fail(host::kAtSeek);
}

void Close(File& file) {
  if (!CloseHandle(file)) Fail(host::kAtClose);
}

bool CanEnterDirectory(std::string_view path) {
  if (path.empty()) return true;
  std::string p;
  if (!ToHostPath(path, p)) return false;
#ifdef O_PATH
  constexpr int kKeepFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no read permission
#else
  constexpr int kKeepFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  const int saved = ::open(".", kKeepFlags);
  if (saved < 0) {
    // The current directory cannot be kept (it may be gone): answer without
    // changing it.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  }
  const bool entered = ::chdir(p.c_str()) == 0;
  if (entered && ::fchdir(saved) != 0) Fail(host::kAtDirRestore);
  ::close(saved);
  return entered;
}

}  // namespace files

// File operations over host paths, failing with the old platform's numbers.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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

// ---- read buffers -----------------------------------------------------
//
// A regular file opened for reading gets one of a few buffers. It holds the
// bytes of the file from `Start` on, `Length` of them, of which those before
// `At` have been handed out: the file's position, as its readers see it, is
// Start + At, while the descriptor itself stands at Start + Length. A read
// is served from the buffer first, and refills it with one large read; a
// read at least as large as the buffer goes straight into the caller's
// memory. Positioning inside the buffered bytes moves only `At`. Other files
// (pipes, devices, more files than buffers) are read directly, as they are.

constexpr std::int32_t kReadBufferSize = 32768;
constexpr int kReadBuffers = 4;

struct ReadBuffer {
  int Fd = -1;  // the descriptor it serves, -1 when free
  std::int64_t Start = 0;
  std::int32_t Length = 0;
  std::int32_t At = 0;
  std::uint8_t* Bytes = nullptr;  // kReadBufferSize of them
};

// The bytes apart from the rest, so that they take no room in the program
// file and no memory until they are used.
std::array<std::array<std::uint8_t, kReadBufferSize>, kReadBuffers> gReadBytes;
std::array<ReadBuffer, kReadBuffers> gReadBuffers;

// The buffer of an open file, or nullptr when it is read directly.
ReadBuffer* BufferOf(File file) {
  if (file.Buffer < 0 || file.Buffer >= kReadBuffers) return nullptr;
  ReadBuffer& b = gReadBuffers[static_cast<std::size_t>(file.Buffer)];
  return b.Fd == file.Handle && b.Fd >= 0 ? &b : nullptr;
}

// A just opened descriptor (at position 0) gets a buffer when it is a
// regular file and one is free.
File AttachBuffer(int fd) {
  File file{fd, -1, -1};
  // A buffer still noted for this descriptor number belongs to a file that
  // was closed without this layer: it is free.
  for (ReadBuffer& b : gReadBuffers) {
    if (b.Fd == fd) b.Fd = -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return file;
  for (int i = 0; i < kReadBuffers; ++i) {
    ReadBuffer& b = gReadBuffers[static_cast<std::size_t>(i)];
    if (b.Fd >= 0) continue;
    b.Fd = fd;
    b.Start = 0;
    b.Length = 0;
    b.At = 0;
    b.Bytes = gReadBytes[static_cast<std::size_t>(i)].data();
    file.Buffer = i;
    break;
  }
  return file;
}

void DetachBuffer(const File& file) {
  if (ReadBuffer* b = BufferOf(file)) b->Fd = -1;
}

// One read call, repeated only when interrupted: the count it got, 0 at the
// end of the file.
std::int32_t ReadOnce(int fd, std::uint8_t* buffer, std::int32_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(count));
    if (n >= 0) return static_cast<std::int32_t>(n);
    if (errno != EINTR) Fail(host::kAtRead);
  }
}

std::int32_t ReadBuffered(ReadBuffer& b, std::uint8_t* buffer, std::int32_t count) {
  std::int32_t done = 0;
  while (done < count) {
    if (b.At < b.Length) {
      const std::int32_t n = std::min(b.Length - b.At, count - done);
      std::memcpy(buffer + done, b.Bytes + b.At, static_cast<std::size_t>(n));
      b.At += n;
      done += n;
      continue;
    }
    // Everything buffered is handed out: the descriptor stands at the
    // position the readers see.
    const std::int64_t position = b.Start + b.Length;
    const std::int32_t wanted = count - done;
    if (wanted >= kReadBufferSize) {
      const std::int32_t n = ReadOnce(b.Fd, buffer + done, wanted);
      b.Start = position + n;
      b.Length = 0;
      b.At = 0;
      if (n == 0) break;
      done += n;
    } else {
      const std::int32_t n = ReadOnce(b.Fd, b.Bytes, kReadBufferSize);
      b.Start = position;
      b.Length = n;
      b.At = 0;
      if (n == 0) break;
    }
  }
  return done;
}

// ---- write buffers ----------------------------------------------------
//
// A created file gets one of a few buffers, which gathers its bytes and
// hands them to the host 64 KiB at a time, at offsets that are multiples of
// 64 KiB: many small writes cost the host far more than a few large ones.
// What a buffer holds goes out when it is full, when the file is closed or
// gets its time or attributes, and on every way out of the program. Other
// files (more than buffers) are written directly.

constexpr std::int32_t kWriteBufferSize = 65536;
constexpr int kWriteBuffers = 2;

struct WriteBuffer {
  int Fd = -1;  // the descriptor it serves, -1 when free
  std::int32_t Length = 0;
  std::uint8_t* Bytes = nullptr;  // kWriteBufferSize of them
};

std::array<std::array<std::uint8_t, kWriteBufferSize>, kWriteBuffers> gWriteBytes;
std::array<WriteBuffer, kWriteBuffers> gWriteBuffers;

WriteBuffer* PendingOf(File file) {
  if (file.Pending < 0 || file.Pending >= kWriteBuffers) return nullptr;
  WriteBuffer& w = gWriteBuffers[static_cast<std::size_t>(file.Pending)];
  return w.Fd == file.Handle && w.Fd >= 0 ? &w : nullptr;
}

void AttachPending(File& file) {
  for (WriteBuffer& w : gWriteBuffers) {
    if (w.Fd == file.Handle) w.Fd = -1;  // left behind by a file closed elsewhere
  }
  for (int i = 0; i < kWriteBuffers; ++i) {
    WriteBuffer& w = gWriteBuffers[static_cast<std::size_t>(i)];
    if (w.Fd >= 0) continue;
    w.Fd = file.Handle;
    w.Length = 0;
    w.Bytes = gWriteBytes[static_cast<std::size_t>(i)].data();
    file.Pending = i;
    return;
  }
}

// Hands `count` bytes to the host; false with errno set when it refuses
// them.
bool WriteOut(int fd, const std::uint8_t* bytes, std::int32_t count) {
  return host::WriteAll(fd, reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

// Writes out what the buffer holds. The bytes are given up either way, so
// that the way out after a failure does not try them again.
bool Drain(WriteBuffer& w) {
  const std::int32_t length = w.Length;
  w.Length = 0;
  return length == 0 || WriteOut(w.Fd, w.Bytes, length);
}

void DrainOrFail(WriteBuffer& w) {
  if (!Drain(w)) Fail(host::kAtWrite);
}

void WritePending(WriteBuffer& w, const std::uint8_t* bytes, std::int32_t count) {
  while (count > 0) {
    if (w.Length == 0 && count >= kWriteBufferSize) {
      // Whole pieces go out as they are.
      const std::int32_t whole = count / kWriteBufferSize * kWriteBufferSize;
      if (!WriteOut(w.Fd, bytes, whole)) Fail(host::kAtWrite);
      bytes += whole;
      count -= whole;
      continue;
    }
    const std::int32_t n = std::min(kWriteBufferSize - w.Length, count);
    std::memcpy(w.Bytes + w.Length, bytes, static_cast<std::size_t>(n));
    w.Length += n;
    bytes += n;
    count -= n;
    if (w.Length == kWriteBufferSize) DrainOrFail(w);
  }
}

bool CloseHandle(File& file) {
  DetachBuffer(file);
  if (WriteBuffer* w = PendingOf(file)) w->Fd = -1;
  const int fd = file.Handle;
  file.Handle = -1;
  file.Buffer = -1;
  file.Pending = -1;
  // On Linux the descriptor is gone even when close is interrupted.
  return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace

bool TryOpenRead(std::string_view path, File& file) {
  std::string p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  const int fd = OpenForReading(p);
  if (fd < 0) return false;
  file = AttachBuffer(fd);
  return true;
}

bool TryClose(File& file) {
  WriteBuffer* w = PendingOf(file);
  const bool written = w == nullptr || Drain(*w);
  return CloseHandle(file) && written;
}

File OpenRead(std::string_view path) {
  std::string p;
  if (!ToHostPath(path, p)) cmdline::RunError(3, host::kAtOpen);
  if (p.empty()) cmdline::RunError(2, host::kAtOpen);
  const int fd = OpenForReading(p);
  if (fd < 0) Fail(host::kAtOpen);
  return AttachBuffer(fd);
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
  File file{fd, -1, -1};
  AttachPending(file);
  return file;
}

std::int32_t ReadBlock(File file, std::uint8_t* buffer, std::int32_t count) {
  if (ReadBuffer* b = BufferOf(file)) return count > 0 ? ReadBuffered(*b, buffer, count) : 0;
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
  if (WriteBuffer* w = PendingOf(file)) {
    WritePending(*w, buffer, count);
    return;
  }
  if (!host::WriteAll(file.Handle, reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count))) {
    Fail(host::kAtWrite);
  }
}

void Seek(File file, std::int64_t position) {
  ReadBuffer* b = BufferOf(file);
  if (b != nullptr && position >= b->Start && position <= b->Start + b->Length) {
    b->At = static_cast<std::int32_t>(position - b->Start);
    return;
  }
  if (::lseek(file.Handle, static_cast<off_t>(position), SEEK_SET) < 0) Fail(host::kAtSeek);
  if (b != nullptr) {
    b->Start = position;
    b->Length = 0;
    b->At = 0;
  }
}

void Close(File& file) {
  if (WriteBuffer* w = PendingOf(file)) DrainOrFail(*w);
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

void FlushFile(File file) { host::FlushWrites(file); }

}  // namespace files

namespace host {

void FlushWrites(files::File file) {
  if (files::WriteBuffer* w = files::PendingOf(file)) files::DrainOrFail(*w);
}

void FlushWritesForExit() {
  for (files::WriteBuffer& w : files::gWriteBuffers) {
    if (w.Fd >= 0) static_cast<void>(files::Drain(w));
  }
}

}  // namespace host

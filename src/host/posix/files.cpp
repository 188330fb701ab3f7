// File operations over POSIX paths, failing with the old platform's numbers.
//
// An output file is created at its name, exclusively, or as an unnamed file
// (O_TMPFILE) given its name once complete, or under a temporary name in its
// directory and put at its name when it is closed: the file that stood there
// before is never opened for writing, and no file is opened for writing
// again once it stands at its name.
#include "host/files.h"

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_buffers.h"
#include "posix/host.h"

namespace host::files {

namespace {

int Fd(File file) { return static_cast<int>(file.Handle); }
int Fd(Directory directory) { return static_cast<int>(directory.Handle); }

// The path as a C string; false for a path with a zero byte in it, which no
// host path can hold (it would name a shorter path).
bool ToHostPath(std::string_view path, std::string& out) {
  if (path.find('\0') != std::string_view::npos) return false;
  out.assign(path);
  return true;
}

// A directory handle for lookups and for creating files in it; it needs no
// read permission where the host allows that.
#if defined(O_PATH)
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kDirectoryFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

timespec ModifiedAt(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

FileMark MarkOfStat(const struct stat& st) {
  const timespec t = ModifiedAt(st);
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(t.tv_sec),
          static_cast<std::int64_t>(t.tv_nsec)};
}

Look LookOfStat(const struct stat& st) {
  Look look;
  look.Mark = MarkOfStat(st);
  if (S_ISREG(st.st_mode)) {
    look.Kind = PathKind::File;
    look.OwnerWrites = (st.st_mode & S_IWUSR) != 0;
  } else if (S_ISDIR(st.st_mode)) {
    look.Kind = PathKind::Directory;
  } else {
    look.Kind = PathKind::Other;
    look.Link = S_ISLNK(st.st_mode);
  }
  return look;
}

// The process's id, asked once per process (a forked child asks anew).
std::atomic<pid_t> gSelf{0};
extern "C" void ForgetSelf() { gSelf.store(0); }
pid_t Self() {
  pid_t self = gSelf.load();
  if (self == 0) {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetSelf) == 0;
    static_cast<void>(registered);
    self = ::getpid();
    gSelf.store(self);
  }
  return self;
}

// Opens for reading without waiting on a FIFO that has no writer, then makes
// reads block as usual. A directory is refused with EISDIR.
int OpenForReading(const std::string& path, bool& regular) {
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
  regular = S_ISREG(st.st_mode);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

File OpenedForReading(int fd, bool regular) {
  File file{fd, -1, -1};
  buffers::ReleaseBuffers(file.Handle);
  if (regular) buffers::AttachReadBuffer(file);
  return file;
}

// ---- output files ---------------------------------------------------------
//
// Each output file being written has a record: its descriptor, its
// directory, its temporary name (where it has one) and the name it is to
// get. The records are a fixed table, claimed and given back atomically,
// so that several threads may write outputs at once and the way out of the
// program, also from a signal handler, can give up every unfinished one
// with no allocation and no lock.

constexpr std::size_t kMaxName = 255;  // one path component
constexpr int kOutputs = 16;
constexpr std::string_view kTemporaryPrefix = ".unzub-";

enum : int { kFree = 0, kClaimed = 1, kReady = 2 };

struct Output {
  std::atomic<int> State{kFree};
  // Looked at by other threads that look for their own output (OutputOf).
  std::atomic<int> Fd{-1};
  int DirFd = -1;
  bool OwnDir = false;   // DirFd is a copy of its own, closed with the record
  pid_t Creator = 0;     // a forked child leaves its parent's outputs alone
  Placing How = Placing::AtName;
  // Its bytes are in a file under Temporary (else: at its name, or, for an
  // unnamed file, nowhere). Cleared while a swap back is under way, when
  // the temporary name holds a file that is not the output's.
  volatile sig_atomic_t Named = 0;
  // It is an unnamed file (O_TMPFILE), given a name only once complete.
  volatile sig_atomic_t Unnamed = 0;
  // SwapOwn: the swap was made and what it took off the name is still under
  // the temporary name, to be removed (or swapped back).
  volatile sig_atomic_t Swapped = 0;
  FileMark Own;          // SwapOwn: the run's own file expected at the name
  FileMark Made;         // the output, once complete
  bool WantsMark = true;  // Made is wanted: the complete file is looked at
  // The read-only attribute took its write permissions away.
  volatile sig_atomic_t ReadOnly = 0;
  mode_t Mode = 0600;    // the mode it gets once complete
  std::array<char, 32> Temporary{};
  std::array<char, kMaxName + 1> Name{};
};

std::array<Output, kOutputs> gOutputs;

static_assert(std::atomic<int>::is_always_lock_free, "the way out reads the records from a signal handler");

Output* Claim() {
  for (Output& o : gOutputs) {
    int expected = kFree;
    if (o.State.compare_exchange_strong(expected, kClaimed)) return &o;
  }
  return nullptr;
}

Output* OutputOf(int fd) {
  if (fd < 0) return nullptr;
  const pid_t self = Self();
  for (Output& o : gOutputs) {
    if (o.State.load() == kReady && o.Fd == fd && o.Creator == self) return &o;
  }
  return nullptr;
}

// Gives the record back. Safe in a signal handler.
void Release(Output& o) {
  if (o.OwnDir && o.DirFd >= 0) ::close(o.DirFd);
  o.DirFd = -1;
  o.OwnDir = false;
  o.Fd = -1;
  o.Named = 0;
  o.Unnamed = 0;
  o.Swapped = 0;
  o.State.store(kFree);
}

// Gives the open output the mode it has once complete: 0666 less the umask,
// and no write permission for anyone when the read-only attribute took the
// owner's away. Until then only its owner may open it. A host that refuses
// leaves it as it was. Safe in a signal handler.
// The same look tells how the complete file is, for the placing.
// Without a mark wanted, the read-only attribute is known from its note.
void GiveFinalMode(Output& o) {
  struct stat st {};
  mode_t mode = o.Mode;
  constexpr auto kWritable = static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  if (!o.WantsMark) {
    if (o.ReadOnly != 0) mode &= static_cast<mode_t>(~kWritable);
  } else if (::fstat(o.Fd, &st) == 0) {
    o.Made = MarkOfStat(st);
    if ((st.st_mode & S_IWUSR) == 0) mode &= static_cast<mode_t>(~kWritable);
  }
  static_cast<void>(::fchmod(o.Fd, mode));
}

// Swaps the two names' files in one step; fails where the host or the file
// system cannot (EINVAL, ENOSYS), and where either name is gone.
int Swap(int dirFd, const char* a, const char* b) {
#if defined(RENAME_EXCHANGE)
  return ::renameat2(dirFd, a, dirFd, b, RENAME_EXCHANGE);
#else
  static_cast<void>(dirFd);
  static_cast<void>(a);
  static_cast<void>(b);
  errno = ENOSYS;
  return -1;
#endif
}

// Whether the temporary name of a swapped output holds the run's own file
// it expected at the name, still as it left it. Safe in a signal handler.
bool HoldsOwn(const Output& o) {
  struct stat st {};
  return ::fstatat(o.DirFd, o.Temporary.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         MarkOfStat(st) == o.Own;
}

// The path through which an open descriptor's file can be given a name.
std::array<char, 32> ProcPath(int fd) {
  std::array<char, 32> out{};
  std::snprintf(out.data(), out.size(), "/proc/self/fd/%d", fd);
  return out;
}

// Whether an unnamed file (O_TMPFILE) can be given its name later: through
// /proc/self/fd, which needs /proc. Asked once per process.
bool UnnamedFilesUsable() {
#if defined(O_TMPFILE)
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
#else
  return false;
#endif
}

// Gives the temporary file its name where nothing stands there, never
// replacing anything: EEXIST when something does. Removes the temporary
// name either way. Returns 0 or errno.
int LinkWithoutReplacing(Output& o) {
  const char* temporary = o.Temporary.data();
  const char* name = o.Name.data();
  int err = 0;
  if (::linkat(o.DirFd, temporary, o.DirFd, name, 0) == 0) {
    err = 0;
  } else if (errno == EEXIST) {
    err = EEXIST;
  } else {
    // A file system without hard links: a rename that refuses to replace.
    err = errno;
#if defined(RENAME_NOREPLACE)
    if (::renameat2(o.DirFd, temporary, o.DirFd, name, RENAME_NOREPLACE) == 0) {
      o.Named = 0;
      return 0;
    }
    err = errno;
#endif
    if (err == EINVAL || err == ENOSYS || err == EPERM || err == ENOTSUP) {
      // No such rename either: the look and the rename are two steps.
      struct stat st {};
      if (::fstatat(o.DirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        err = EEXIST;
      } else if (::renameat(o.DirFd, temporary, o.DirFd, name) == 0) {
        o.Named = 0;
        return 0;
      } else {
        err = errno;
      }
    }
  }
  o.Named = 0;
  ::unlinkat(o.DirFd, temporary, 0);
  return err;
}

// Puts the closed (or, unnamed, still open) output at its name as its
// request said. Returns 0, EEXIST for a Whole output whose name is taken,
// or errno; on failure nothing of it is left.
int Place(Output& o) {
  switch (o.How) {
    case Placing::AtName:
      return 0;  // it stands there already
    case Placing::Whole:
      if (o.Unnamed != 0) {
        // Unnamed: linkat refuses with EEXIST where something stands.
        const std::array<char, 32> proc = ProcPath(o.Fd);
        if (::linkat(AT_FDCWD, proc.data(), o.DirFd, o.Name.data(), AT_SYMLINK_FOLLOW) == 0) return 0;
        return errno;
      }
      return LinkWithoutReplacing(o);
    case Placing::SwapOwn:
      if (Swap(o.DirFd, o.Temporary.data(), o.Name.data()) == 0) {
        // The temporary name holds what stood at the name: the run's own
        // file, removed; or, when something else came there meanwhile
        // (a file of someone's, a directory), that is swapped back first.
        // The way out, should it come in between, does the same (GiveUp).
        o.Swapped = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (HoldsOwn(o)) {
          ::unlinkat(o.DirFd, o.Temporary.data(), 0);
          std::atomic_signal_fence(std::memory_order_seq_cst);
          o.Named = 0;
          o.Swapped = 0;
          return 0;
        }
        if (Swap(o.DirFd, o.Temporary.data(), o.Name.data()) != 0) {
          // Cannot happen while both names stand; should it, the new file
          // stays at the name and what was swapped off keeps the temporary
          // name rather than being removed.
          o.Named = 0;
          o.Swapped = 0;
          return 0;
        }
        std::atomic_signal_fence(std::memory_order_seq_cst);
        o.Swapped = 0;
      }
      [[fallthrough]];
    case Placing::Replace:
      if (::renameat(o.DirFd, o.Temporary.data(), o.DirFd, o.Name.data()) == 0) {
        o.Named = 0;
        return 0;
      }
      {
        const int err = errno;
        o.Named = 0;
        ::unlinkat(o.DirFd, o.Temporary.data(), 0);
        return err;
      }
  }
  return EINVAL;
}

// Gives up an output that is not complete, once closed: one made at its
// name stays there as far as it was written; a temporary name is removed.
// Safe in a signal handler.
void GiveUp(Output& o) {
  if (o.Named == 0) return;
  // A swap was made and not yet settled: what the temporary name holds is
  // removed only when it is the run's own file; anything else is swapped
  // back to its name first, so that the new file is what is removed.
  if (o.Swapped != 0 && !HoldsOwn(o)) static_cast<void>(Swap(o.DirFd, o.Temporary.data(), o.Name.data()));
  ::unlinkat(o.DirFd, o.Temporary.data(), 0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  o.Named = 0;
  o.Swapped = 0;
}

// A temporary name no other run is likely to pick at the same moment; the
// exclusive creation below settles the rest.
void MakeTemporaryName(std::array<char, 32>& out, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(Self()) * 0x9E3779B97F4A7C15ull;
  x ^= static_cast<std::uint64_t>(now.tv_nsec) + (static_cast<std::uint64_t>(now.tv_sec) << 30);
  x ^= static_cast<std::uint64_t>(++counter) << 48 ^ attempt;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  constexpr char kHex[] = "0123456789abcdef";
  std::size_t at = 0;
  for (const char c : kTemporaryPrefix) out[at++] = c;
  for (int i = 0; i < 12; ++i) out[at++] = kHex[(x >> (i * 4)) & 0xF];
  out[at] = '\0';
}

// True for a name that is one path component.
bool IsComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// An ending signal while an output is being written: the outputs are given
// up, then the signal ends the process as it would have.
extern "C" void OnTerminatingSignal(int sig) { host::EndNowUnlessHeld(sig); }

// Whether what the caller last saw at the name may be replaced by `by`.
// Returns the failure, Ok when it may.
host::Failure CheckReplaceable(int dirFd, const char* name, const Look& seen, const Creator& by) {
  if (seen.Kind == PathKind::Nothing) return {};
  if (seen.Kind == PathKind::Directory) return {5, EACCES};  // as the old platform had it: access denied
  // A device, FIFO or socket is no place for an output file.
  if (seen.Kind == PathKind::Other && !seen.Link) return {5, EACCES};
  if (seen.Kind == PathKind::File) {
    // Read-only, which root would otherwise ignore.
    if (!seen.OwnerWrites) return {5, EACCES};
    // A file the running user may not write is not that user's to replace,
    // whatever the folder allows. Root may write any file, so for root only
    // the read-only attribute above counts.
    if (!by.Root && ::faccessat(dirFd, name, W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM)) {
      return {5, errno};
    }
  }
  return {};
}

// Creates an unnamed file in `dirFd` (O_TMPFILE), to be given a name once
// complete: one that is never complete vanishes with its descriptor, also
// when the process is killed. Returns its descriptor, -1 with errno, or -2
// where the host or file system has no unnamed files.
int CreateUnnamed(int dirFd) {
#if defined(O_TMPFILE)
  if (UnnamedFilesUsable()) {
    const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files says so in one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
  }
#else
  static_cast<void>(dirFd);
#endif
  return -2;
}

// Gives a complete unnamed output a temporary name, from which it is
// renamed or swapped to its name. Returns 0 or errno.
int GiveTemporaryName(Output& o) {
  const std::array<char, 32> proc = ProcPath(o.Fd);
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    MakeTemporaryName(o.Temporary, attempt);
    if (::linkat(AT_FDCWD, proc.data(), o.DirFd, o.Temporary.data(), AT_SYMLINK_FOLLOW) == 0) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
      o.Named = 1;
      o.Unnamed = 0;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Creates the file under a fresh temporary name in `dirFd`. Returns its
// descriptor, or -1 with errno.
int CreateTemporary(int dirFd, Output& o) {
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    MakeTemporaryName(o.Temporary, attempt);
    fd = ::openat(dirFd, o.Temporary.data(), kCreate, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

}  // namespace

// ---- the host primitives of the shared buffers ----------------------------

namespace buffers {

host::Failure HostRead(File file, std::uint8_t* buffer, std::int32_t count, std::int32_t& arrived) {
  for (;;) {
    const ssize_t n = ::read(Fd(file), buffer, static_cast<std::size_t>(count));
    if (n >= 0) {
      arrived = static_cast<std::int32_t>(n);
      return {};
    }
    if (errno != EINTR) {
      NoteSystemError(errno);
      return host::FailureOfSystemError(errno);
    }
  }
}

int HostWrite(File file, const std::uint8_t* bytes, std::int32_t count) {
  if (!host::WriteAll(Fd(file), reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count))) {
    NoteSystemError(errno);
    return host::FailureFromErrno(errno);
  }
  return 0;
}

host::Failure TryReadAtHost(File file, std::int64_t offset, std::uint8_t* buffer, std::int32_t count,
                            std::int32_t& arrived) {
  arrived = 0;
  for (;;) {
    const ssize_t n = ::pread(Fd(file), buffer, static_cast<std::size_t>(count), static_cast<off_t>(offset));
    if (n >= 0) {
      arrived = static_cast<std::int32_t>(n);
      return {};
    }
    if (errno != EINTR) {
      NoteSystemError(errno);
      return host::FailureOfSystemError(errno);
    }
  }
}

host::Failure HostSeek(File file, std::int64_t position) {
  if (::lseek(Fd(file), static_cast<off_t>(position), SEEK_SET) < 0) {
    NoteSystemError(errno);
    return host::FailureOfSystemError(errno);
  }
  return {};
}

OutputResult HostClose(File file, bool complete) {
  OutputResult result;
  const int fd = Fd(file);
  Output* o = OutputOf(fd);
  if (o == nullptr) {
    // On Linux the descriptor is gone even when close is interrupted.
    if (::close(fd) != 0 && errno != EINTR) result.Failure = host::FailureOfSystemError(errno);
    return result;
  }
  GiveFinalMode(*o);
  int placed = 0;
  bool settled = false;  // the placing is done (or failed) before the close
  if (complete && o->Unnamed != 0) {
    // Named through its open descriptor: at its name, or first under a
    // temporary name to be renamed or swapped from.
    placed = o->How == Placing::Whole ? Place(*o) : GiveTemporaryName(*o);
    settled = o->How == Placing::Whole || placed != 0;
  }
  // Closed from here on, also for the way out.
  o->Fd = -1;
  const int err = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  if (err != 0) {
    // A close that fails may have lost bytes: the file is not complete.
    GiveUp(*o);
    result.Failure = host::FailureOfSystemError(err);
  } else if (!complete) {
    GiveUp(*o);
  } else {
    if (!settled) placed = Place(*o);
    if (placed == EEXIST && o->How == Placing::Whole) {
      result.Exists = true;
    } else if (placed != 0) {
      result.Failure = host::FailureOfSystemError(placed);
      result.Refused = true;
    } else {
      result.Made = o->Made;
    }
  }
  Release(*o);
  return result;
}

void NoteReadOnly(int fd) {
  if (Output* o = OutputOf(fd); o != nullptr) o->ReadOnly = 1;
}

}  // namespace buffers

host::Failure TryReadAt(File file, std::int64_t offset, std::uint8_t* buffer, std::int32_t count,
                        std::int32_t& arrived) {
  return buffers::TryReadAtHost(file, offset, buffer, count, arrived);
}

// ---- output files ---------------------------------------------------------

Look LookAt(Directory directory, std::string_view name) {
  std::string n;
  Look look;
  if (!ToHostPath(name, n) || n.find('/') != std::string::npos) {
    look.Kind = PathKind::Other;
    return look;
  }
  if (n.empty()) return look;
  struct stat st {};
  if (::fstatat(Fd(directory), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only a name that is surely not there is nothing; anything else may
    // hide a file.
    if (errno != ENOENT) look.Kind = PathKind::Other;
    return look;
  }
  return LookOfStat(st);
}

bool MarkOf(File file, FileMark& mark) {
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) return false;
  mark = MarkOfStat(st);
  return true;
}

bool MarkOfPath(std::string_view path, FileMark& mark) {
  std::string p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  mark = MarkOfStat(st);
  return true;
}

Creator CurrentCreator() {
  Creator by;
  by.Root = ::geteuid() == 0;
  // Linux tells the umask in /proc/self/status; elsewhere reading it means
  // setting it and back, which another thread creating a file in between
  // would see.
  bool known = false;
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::array<char, 4096> text{};
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - 1 - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        if (got < text.size() - 1) continue;
      } else if (n < 0 && errno == EINTR) {
        continue;
      }
      break;
    }
    ::close(fd);
    const std::string_view status(text.data(), got);
    const std::size_t at = status.find("\nUmask:");
    if (at != std::string_view::npos) {
      unsigned value = 0;
      std::size_t i = at + 7;
      while (i < status.size() && (status[i] == '\t' || status[i] == ' ')) ++i;
      const std::size_t first = i;
      while (i < status.size() && status[i] >= '0' && status[i] <= '7') value = value * 8 + static_cast<unsigned>(status[i++] - '0');
      if (i > first) {
        by.Umask = value & 0777;
        known = true;
      }
    }
  }
  if (!known) {
    const mode_t old = ::umask(0);
    ::umask(old);
    by.Umask = static_cast<unsigned>(old);
  }
  return by;
}

void CatchEndingSignals() {
  static std::atomic<bool> caught{false};
  if (caught.exchange(true)) return;
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

OutputResult TryCreateOutput(Directory directory, std::string_view name, const OutputRequest& request, File& file) {
  OutputResult result;
  if (name.empty()) return {{2, ENOENT}, false, false, {}};
  if (name == "." || name == "..") return {{5, EISDIR}, false, false, {}};
  if (!IsComponent(name) || name.size() > kMaxName) return {{3, ENOENT}, false, false, {}};
  const std::string n(name);
  const mode_t umaskNow = static_cast<mode_t>(request.By.Umask);
  // Only its owner may open it while it is written; 0600 exactly, whatever
  // the umask took away: the owner's write bit is what tells, once complete,
  // whether the read-only attribute was given.
  const bool umaskKeeps0600 = (0600 & ~umaskNow) == 0600;
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

  const bool aside = request.How == Placing::Replace || request.How == Placing::SwapOwn;
  if (aside) {
    if (const host::Failure refused = CheckReplaceable(Fd(directory), n.c_str(), request.Seen, request.By);
        !refused.Ok()) {
      return {refused, false, false, {}};
    }
  }
  Output* o = Claim();
  if (o == nullptr) return {{4, EMFILE}, false, false, {}};

  int dirFd = Fd(directory);
  o->OwnDir = false;
  if (!request.KeepsDirectory) {
    dirFd = ::fcntl(Fd(directory), F_DUPFD_CLOEXEC, 0);
    if (dirFd < 0) {
      const int err = errno;
      Release(*o);
      return {host::FailureOfSystemError(err), false, false, {}};
    }
    o->OwnDir = true;
  }
  o->DirFd = dirFd;

  // No end from a signal handler between the file's creation and its
  // record: its way out could not find it. Such an end waits up to the
  // record, or until a failure is returned, and is then acted on. (A flag,
  // not a signal mask: no system call per file.)
  host::HoldImmediateEnd();
  const auto failed = [o](host::Failure failure, bool exists = false) {
    Release(*o);
    host::ReleaseImmediateEnd();
    return OutputResult{failure, exists, false, {}};
  };
  int fd = -1;
  bool named = false;
  switch (request.How) {
    case Placing::AtName:
      fd = ::openat(dirFd, n.c_str(), kCreate, 0600);
      if (fd < 0) {
        // Something stands there: as if the look had seen it.
        if (errno == EEXIST) return failed({}, true);
        return failed(host::FailureOfSystemError(errno));
      }
      break;
    case Placing::Whole:
    case Placing::Replace:
    case Placing::SwapOwn:
      if (request.How == Placing::Whole || request.NameLate) {
        fd = CreateUnnamed(dirFd);
        if (fd == -1) return failed(host::FailureOfSystemError(errno));
      }
      if (fd < 0) {
        fd = CreateTemporary(dirFd, *o);
        if (fd < 0) return failed(host::FailureOfSystemError(errno));
        named = true;
      }
      break;
  }
  if (!umaskKeeps0600) static_cast<void>(::fchmod(fd, 0600));
  std::memcpy(o->Name.data(), n.c_str(), n.size() + 1);
  o->Fd = fd;
  o->Creator = Self();
  o->How = request.How;
  o->Named = named ? 1 : 0;
  o->Unnamed = request.How != Placing::AtName && !named ? 1 : 0;
  o->Own = request.Own;
  o->Made = {};
  o->WantsMark = request.WantsMark;
  o->ReadOnly = 0;
  o->Mode = static_cast<mode_t>(0666 & ~umaskNow);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  o->State.store(kReady);
  host::ReleaseImmediateEnd();

  file = File{fd, -1, -1};
  buffers::ReleaseBuffers(file.Handle);
  buffers::AttachWriteBuffer(file);
  return result;
}

// ---- opening --------------------------------------------------------------

bool TryOpenRead(std::string_view path, File& file) {
  std::string p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  bool regular = false;
  const int fd = OpenForReading(p, regular);
  if (fd < 0) return false;
  file = OpenedForReading(fd, regular);
  return true;
}

bool IsRegularFile(File file) {
  struct stat st {};
  return ::fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode);
}

host::Failure OpenRead(std::string_view path, File& file) {
  std::string p;
  if (!ToHostPath(path, p)) return {3, 0};
  if (p.empty()) return {2, 0};
  bool regular = false;
  const int fd = OpenForReading(p, regular);
  if (fd < 0) return host::FailureOfSystemError(errno);
  file = OpenedForReading(fd, regular);
  return {};
}

bool TryMakeDirectory(std::string_view path) {
  std::string p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

host::Failure MakeDirectory(std::string_view path, bool& made) {
  made = false;
  std::string p;
  if (path.empty() || !ToHostPath(path, p)) return {3, 0};
  if (::mkdir(p.c_str(), 0777) == 0) {
    made = true;
    return {};
  }
  const int error = errno;
  struct stat st {};
  if (error == EEXIST) {
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return host::FailureOfSystemError(ENOTDIR);
  }
  return host::FailureOfSystemError(error);
}

bool TryRemoveEmptyDirectory(std::string_view path) {
  std::string p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  return ::rmdir(p.c_str()) == 0;
}

bool TryOpenDirectory(std::string_view path, Directory& directory) {
  std::string p;
  if (!ToHostPath(path, p)) return false;
  if (p.empty()) p.push_back('.');  // (not = ".": GCC 12 at -O3 sees a false overlap in it)
  const int fd = ::open(p.c_str(), kDirectoryFlags);
  if (fd < 0) return false;
  // It can be entered: asked of the system for the effective user, as
  // making it current would, without making it current (the working
  // directory is the whole process's).
  struct stat st {};
  const bool usable = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
  if (!usable) {
    ::close(fd);
    return false;
  }
  directory.Handle = fd;
  return true;
}

void CloseDirectory(Directory& directory) {
  if (directory.Handle >= 0) ::close(Fd(directory));
  directory.Handle = -1;
}

PathKind KindAt(Directory directory, std::string_view name) { return LookAt(directory, name).Kind; }

bool IsSameFile(File file, Directory directory, std::string_view name) {
  if (name.empty()) return false;
  FileMark open;
  if (!MarkOf(file, open)) return false;
  const Look look = LookAt(directory, name);
  return look.Kind != PathKind::Nothing && look.Mark.SameFile(open);
}

int TryCreateOutputFile(Directory directory, std::string_view name, File& file) {
  OutputRequest request;
  request.By = CurrentCreator();
  request.Seen = LookAt(directory, name);
  request.How = request.Seen.Kind == PathKind::Nothing ? Placing::AtName : Placing::Replace;
  OutputResult created = TryCreateOutput(directory, name, request, file);
  if (created.Exists) {
    // Something came there after the look: written aside, as a replacement.
    request.Seen = LookAt(directory, name);
    request.How = Placing::Replace;
    created = TryCreateOutput(directory, name, request, file);
  }
  return created.Failure.Number;
}

int TryCreateOutputFile(std::string_view path, File& file) {
  std::string p;
  if (!ToHostPath(path, p)) return 3;
  if (p.empty()) return 2;
  const std::size_t slash = p.rfind('/');
  std::string dirPart;
  std::string name = p;
  if (slash != std::string::npos) {
    dirPart = slash == 0 ? "/" : p.substr(0, slash);
    name = p.substr(slash + 1);
  }
  // A path that ends in "/", ".", or ".." names a directory.
  if (name.empty() || name == "." || name == "..") return 5;
  if (dirPart.empty()) dirPart.push_back('.');
  const int fd = ::open(dirPart.c_str(), kDirectoryFlags);
  if (fd < 0) return host::FailureFromErrno(errno);
  Directory directory{fd};
  const int failure = TryCreateOutputFile(directory, name, file);
  CloseDirectory(directory);
  return failure;
}

}  // namespace host::files

namespace host {

void NoteReadOnlyOutput(int fd) { files::buffers::NoteReadOnly(fd); }

void FlushWritesForExit() {
  host::files::buffers::DrainAllForExit();
  const pid_t self = ::getpid();  // not Self(): this may run in a signal handler
  for (host::files::Output& o : host::files::gOutputs) {
    // Once: a second way out, or a signal during this one, finds it done.
    int expected = host::files::kReady;
    if (o.Creator != self || !o.State.compare_exchange_strong(expected, host::files::kClaimed)) continue;
    if (o.Fd >= 0) {  // (not yet closed by a close this signal came into)
      host::files::buffers::ReleaseBuffers(o.Fd);
      host::files::GiveFinalMode(o);
      ::close(o.Fd);
    }
    // Not complete: it never takes the place of what stood at its name.
    host::files::GiveUp(o);
    host::files::Release(o);
  }
}

}  // namespace host

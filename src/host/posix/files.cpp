// File operations over POSIX paths, failing with the old platform's numbers.
//
// An output file is created at its name where nothing stands there;
// otherwise it is written under a temporary name in its directory and put
// at its name when it is closed, so the file that stood there before is
// never opened for writing, and an output that is not complete never takes
// its place. (The one file opened again for writing is this process's own
// earlier output once it has been swapped off its name: see the spare.)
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
#include <cstring>
#include <string>

#include "file_buffers.h"
#include "posix/host.h"

namespace files {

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

// A file by its device and inode number; {0, 0} is none.
struct Identity {
  dev_t Dev = 0;
  ino_t Ino = 0;
  [[nodiscard]] bool Known() const { return Dev != 0 || Ino != 0; }
  [[nodiscard]] bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

timespec ModifiedAt(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

// A file as it was seen: its number, and since a number freed (the file
// removed, by anyone) is soon given to the next new file, its size and
// modification time. {} is none.
struct FileMark {
  Identity Id;
  off_t Size = 0;
  timespec Time{};
  [[nodiscard]] bool Known() const { return Id.Known(); }
  [[nodiscard]] bool operator==(const FileMark& m) const {
    return Id == m.Id && Size == m.Size && Time.tv_sec == m.Time.tv_sec && Time.tv_nsec == m.Time.tv_nsec;
  }
};

FileMark MarkOf(const struct stat& st) { return {IdentityOf(st), st.st_size, ModifiedAt(st)}; }

// The archive's identity, asked once per open file rather than once per
// output name it is compared with. An open file's device and inode number
// never change; the entry is forgotten when its descriptor is closed or
// reused for another file.
struct KnownIdentity {
  int Fd = -1;
  Identity Id;
};
KnownIdentity gOpenIdentity;

void ForgetOpenIdentity(int fd) {
  if (gOpenIdentity.Fd == fd) gOpenIdentity = {};
}

bool OpenIdentity(int fd, Identity& id) {
  if (fd >= 0 && gOpenIdentity.Fd == fd) {
    id = gOpenIdentity.Id;
    return true;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  id = IdentityOf(st);
  gOpenIdentity = {fd, id};
  return true;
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
  ForgetOpenIdentity(fd);
  File file{fd, -1, -1};
  buffers::ReleaseBuffers(file.Handle);
  if (regular) buffers::AttachReadBuffer(file);
  return file;
}

// ---- output files ---------------------------------------------------------
//
// Each output file being written has a record: its descriptor, a descriptor
// of its directory of its own, its temporary name and the name it is to get.
// The records are fixed arrays, so that the way out of the program, also
// from a signal handler, can put every file at its name with no allocation.

constexpr std::size_t kMaxName = 255;  // one path component
constexpr int kOutputs = 4;
constexpr std::string_view kTemporaryPrefix = ".unzub-";

struct Output {
  volatile sig_atomic_t Ready = 0;  // the record describes an open output
  int Fd = -1;
  int DirFd = -1;  // -1: created at its name, where nothing stood
  pid_t Creator = 0;  // a forked child leaves its parent's outputs alone
  bool Replaces = false;  // something stood at the name when it was created
  // What stood at the name is a file this process put there itself, still
  // as it left it: it is swapped with the new file rather than renamed over
  // (see Place).
  bool SwapsOwn = false;
  FileMark Replaced;      // what stood at the name, when it is a file
  FileMark Made;          // the new file, known once it is complete
  off_t Reused = 0;       // the size of the spare it is written into, else 0
  off_t Written = 0;      // the bytes written to it
  mode_t Mode = 0600;     // the mode it gets once complete
  std::array<char, 32> Temporary{};
  std::array<char, kMaxName + 1> Name{};
};

std::array<Output, kOutputs> gOutputs;

// The files this process put at their names most recently, so that a later
// entry of the same name can tell that what it replaces is its own output,
// still as it left it. A few suffice for the names an archive repeats; a
// file that fell out of the list is replaced the way any other file is.
// Each as it was once complete.
constexpr std::size_t kRecentOutputs = 16;
std::array<FileMark, kRecentOutputs> gRecentOutputs{};
std::size_t gRecentNext = 0;

bool IsRecentOutput(const FileMark& mark) {
  if (!mark.Known()) return false;
  for (const FileMark& r : gRecentOutputs) {
    if (r == mark) return true;
  }
  return false;
}

void ForgetRecentOutput(const FileMark& mark) {
  if (!mark.Known()) return;
  for (FileMark& r : gRecentOutputs) {
    if (r.Id == mark.Id) r = {};
  }
}

void NoteRecentOutput(const FileMark& mark) {
  if (!mark.Known()) return;
  gRecentOutputs[gRecentNext] = mark;
  gRecentNext = (gRecentNext + 1) % kRecentOutputs;
}

// A folder closed ends the extraction that wrote into it: a later one (the
// next archive of zubtool, the next call of the Python module) finds those
// files as files that stood there before it, to be renamed over. One of
// them may by then be the archive it reads, opened by the caller where no
// path tells it apart (a file object); swapped off its name it would become
// the spare and be written into.
void ForgetRecentOutputs() {
  gRecentOutputs = {};
  gRecentNext = 0;
}

// What the last look at a name found, when something stands there, kept for
// the two questions asked of it right after each other: what stands there
// (KindAt), and whether it is the archive (IsSameFile, which takes it, so
// that a later question, after an answer that may have taken long, looks
// again). And, until the next output is created, that the name was seen
// taken and what stood there: its creation then goes straight to a
// temporary name rather than trying the name first, judged by that look,
// the latest at the name (a caller that waited since, for an answer, looks
// again with IsSameFile). Should the name be free by then, the file is put
// there by a rename all the same; a look at a free name keeps nothing.
struct LastLook {
  int DirFd = -1;
  std::array<char, 256> Name{};  // one path component, as KindAt accepts it
  bool Kept = false;  // St holds what stands at the name
  bool Taken = false;  // St too; the next creation of this name skips the first try
  struct stat St {};
};
LastLook gLastLook;

bool IsLastLook(int dirFd, const std::string& name) {
  return gLastLook.DirFd == dirFd && name.size() < gLastLook.Name.size() &&
         std::string_view(gLastLook.Name.data()) == name;
}

void KeepLook(int dirFd, const std::string& name, const struct stat& st) {
  if (name.size() >= gLastLook.Name.size()) {
    gLastLook = {};
    return;
  }
  gLastLook.DirFd = dirFd;
  std::memcpy(gLastLook.Name.data(), name.c_str(), name.size() + 1);
  gLastLook.Kept = true;
  gLastLook.Taken = true;
  gLastLook.St = st;
}

// The umask and the effective user, read when a destination is opened
// (once per run) rather than for every file: reading the umask means
// setting it.
bool gUmaskKnown = false;
mode_t gUmask = 022;
bool gRoot = false;
uid_t gEuid = 0;

void ReadUmask() {
  gUmask = ::umask(0);
  ::umask(gUmask);
  gEuid = ::geteuid();
  gRoot = gEuid == 0;
  gUmaskKnown = true;
}

// A replacement is renamed into place through a descriptor of its folder
// of its own, so that the caller may close the folder meanwhile. Outputs in
// the same folder share one copy, made once per run rather than per file;
// it is given up once the folder is closed and no output uses it anymore.
struct DirectoryCopy {
  int Source = -1;  // the caller's descriptor it copies; -1 once closed
  int Copy = -1;
  int Users = 0;
};
DirectoryCopy gDirectoryCopy;

int TakeDirectoryCopy(int source) {
  DirectoryCopy& c = gDirectoryCopy;
  if (c.Source == source && c.Copy >= 0) {
    ++c.Users;
    return c.Copy;
  }
  const int copy = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
  if (copy < 0 || c.Users != 0) return copy;  // the shared one is in use elsewhere
  if (c.Copy >= 0) ::close(c.Copy);
  c = {source, copy, 1};
  return copy;
}

// Safe in a signal handler.
void GiveBackDirectoryCopy(int copy) {
  DirectoryCopy& c = gDirectoryCopy;
  if (copy < 0) return;
  if (copy != c.Copy) {
    ::close(copy);
    return;
  }
  if (c.Users > 0) --c.Users;
  if (c.Users == 0 && c.Source < 0) {
    ::close(c.Copy);
    c.Copy = -1;
  }
}

// The spare: the file a swap took off its name (the run's own earlier
// output, see Place), kept under its temporary name to be written again
// as the next replacement in the same folder, rather than removed there
// and another file created. On ext4 a small file's creation and removal
// are most of what it costs. It is removed at the latest when its folder
// is closed or the process ends, also from a signal handler.
struct Spare {
  volatile sig_atomic_t Ready = 0;  // the record describes a spare
  int DirFd = -1;  // the shared folder copy, of which it is one user
  pid_t Creator = 0;  // a forked child leaves its parent's spare alone
  FileMark Mark;  // the file the swap left at its name
  std::array<char, 32> Name{};
};
Spare gSpare;

// Safe in a signal handler. The name is removed before the record is
// given up, so that a signal that ends the process in between still finds
// it to remove (a second removal finds nothing there).
void DiscardSpare() {
  if (gSpare.Ready == 0 || gSpare.Creator != ::getpid()) return;
  ::unlinkat(gSpare.DirFd, gSpare.Name.data(), 0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gSpare.Ready = 0;
  GiveBackDirectoryCopy(gSpare.DirFd);
  gSpare.DirFd = -1;
}

// The caller's descriptor is closed, or its number now names another
// folder: the copy no longer stands for it.
void ForgetDirectorySource(int source) {
  DirectoryCopy& c = gDirectoryCopy;
  if (c.Source != source) return;
  c.Source = -1;
  if (gSpare.Ready != 0 && gSpare.DirFd == c.Copy) DiscardSpare();
  if (c.Users == 0 && c.Copy >= 0) {
    ::close(c.Copy);
    c.Copy = -1;
  }
}

Output* OutputOf(int fd) {
  if (fd < 0) return nullptr;
  for (Output& o : gOutputs) {
    if (o.Ready != 0 && o.Fd == fd) return &o;
  }
  return nullptr;
}

// Gives the open output the mode it has once complete: 0666 less the umask,
// and no write permission for anyone when the read-only attribute took the
// owner's away. Until then only its owner may open it. A host that refuses
// leaves it as it was. Safe in a signal handler.
// The same look tells how the complete file is, for Place.
void GiveFinalMode(Output& o) {
  struct stat st {};
  mode_t mode = o.Mode;
  if (::fstat(o.Fd, &st) == 0) {
    o.Made = MarkOf(st);
    if ((st.st_mode & S_IWUSR) == 0) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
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

// Keeps the file a swap left under the output's temporary name as the
// spare, when there is none yet and the output's folder copy is the shared
// one, which the spare then holds on to. Safe in a signal handler.
bool KeepSpare(const Output& o) {
  DirectoryCopy& c = gDirectoryCopy;
  if (gSpare.Ready != 0 || !o.Replaced.Known() || c.Source < 0 || o.DirFd != c.Copy) return false;
  ++c.Users;
  gSpare.DirFd = o.DirFd;
  gSpare.Creator = o.Creator;
  gSpare.Mark = o.Replaced;
  gSpare.Name = o.Temporary;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gSpare.Ready = 1;
  return true;
}

// Puts the output at its name, replacing what stands there; on failure its
// temporary name is removed, so that none is left behind. Returns 0 or errno.
//
// A file that stood there before the run is renamed over: on a file system
// such as ext4 that rename also has the new file's bytes written to the disk
// before the name changes, so that a power cut leaves the old file or the
// new one, never an empty one. That costs a write to the disk per file. A
// file this run put at the name itself (an archive that holds one name many
// times) is swapped with the new one instead and then kept under the
// temporary name as the spare (or removed): the name holds a whole file at
// every moment, as with the rename, at no such cost; what a power cut may
// then cost is the run's own earlier output of that name, which the archive
// still holds. Where the swap cannot be made, the rename is.
int Place(Output& o) {
  if (o.DirFd < 0) {  // it stands there already
    NoteRecentOutput(o.Made);
    return 0;
  }
  if (o.SwapsOwn && Swap(o.DirFd, o.Temporary.data(), o.Name.data()) == 0) {
    // The temporary name now holds the file that stood at the name: it is
    // kept as the spare, or removed.
    if (!KeepSpare(o)) ::unlinkat(o.DirFd, o.Temporary.data(), 0);
    ForgetRecentOutput(o.Replaced);
    NoteRecentOutput(o.Made);
    return 0;
  }
  if (::renameat(o.DirFd, o.Temporary.data(), o.DirFd, o.Name.data()) == 0) {
    ForgetRecentOutput(o.Replaced);
    NoteRecentOutput(o.Made);
    return 0;
  }
  const int err = errno;
  ::unlinkat(o.DirFd, o.Temporary.data(), 0);
  return err;
}

// Gives up an output that is not complete. It never takes the place of
// something that stood at its name when it was created, or stands there
// now: its temporary name is removed and that stays byte for byte. Where
// nothing is, it is put at its name as far as it was written. Safe in a
// signal handler.
void GiveUp(Output& o) {
  if (o.DirFd < 0) return;  // made at its name, where nothing stood: it stays
  struct stat st {};
  const bool occupied =
      o.Replaces || ::fstatat(o.DirFd, o.Name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
  if (occupied) {
    ::unlinkat(o.DirFd, o.Temporary.data(), 0);
    return;
  }
  static_cast<void>(Place(o));
}

// The process's id, asked once per process (a forked child asks anew).
pid_t gSelf = 0;
extern "C" void ForgetSelf() { gSelf = 0; }
pid_t Self() {
  if (gSelf == 0) {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetSelf) == 0;
    static_cast<void>(registered);
    gSelf = ::getpid();
  }
  return gSelf;
}

// A spare written anew still holds its earlier bytes past the ones just
// written (it is not cut when opened: on ext4 a file cut to nothing is
// written to the disk when closed, as with a rename over a file): they are
// cut off once it is complete. The cut sets the modification time to now,
// and comes after the entry's own time was given to the file: the time the
// file had is given back. Returns 0 or errno.
int CutToWritten(Output& o) {
  if (o.Written >= o.Reused) return 0;
  struct stat st {};
  const bool timeKnown = ::fstat(o.Fd, &st) == 0;
  if (::ftruncate(o.Fd, o.Written) != 0) return errno;
  if (timeKnown) {
    // The access time is left as it is; a host that refuses leaves the
    // time of the cut, as one that refuses the entry's time leaves its own.
    const std::array<timespec, 2> times = {{{0, UTIME_OMIT}, ModifiedAt(st)}};
    static_cast<void>(::futimens(o.Fd, times.data()));
  }
  return 0;
}

// Opens the spare to be written as the output that replaces something in
// the folder `source`: when it is in that folder, belongs to this process
// and is still the file the swap left there (the same number, owner, size
// and modification time), a regular file with no other name that its owner
// may write. Returns its descriptor, its temporary
// name and folder copy in `o` (the spare is then gone), or -1 (a spare
// that is not so is removed; one of another folder stays for it).
int ReopenSpare(int source, Output& o) {
  if (gSpare.Ready == 0 || gSpare.Creator != Self()) return -1;
  if (gDirectoryCopy.Source != source || gSpare.DirFd != gDirectoryCopy.Copy) return -1;
  // Not followed if a link stands there now, and no wait if a FIFO does
  // (O_NONBLOCK changes nothing for a regular file).
  const int fd =
      ::openat(gSpare.DirFd, gSpare.Name.data(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(MarkOf(st) == gSpare.Mark) ||
      st.st_uid != gEuid || st.st_nlink != 1 ||
      (st.st_mode & S_IWUSR) == 0) {
    if (fd >= 0) ::close(fd);
    DiscardSpare();
    return -1;
  }
  // Only its owner may open it while it is written, as a new file.
  if ((st.st_mode & 07777) != 0600) static_cast<void>(::fchmod(fd, 0600));
  o.Temporary = gSpare.Name;
  o.DirFd = gSpare.DirFd;  // the spare's use of the folder copy passes to it
  o.Reused = st.st_size > 0 ? st.st_size : 0;
  gSpare.Ready = 0;
  gSpare.DirFd = -1;
  return fd;
}

void Forget(Output& o) {
  o.Ready = 0;
  GiveBackDirectoryCopy(o.DirFd);
  o.DirFd = -1;
  o.Fd = -1;
}

// A temporary name no other run is likely to pick at the same moment; the
// exclusive creation below settles the rest.
void MakeTemporaryName(std::array<char, 32>& out, unsigned attempt) {
  static unsigned counter = 0;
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

// A terminating signal while an output is being written: the output is put
// at its name as far as it was written, then the signal ends the process as
// it would have. Only signals nobody else handles are caught.
extern "C" void OnTerminatingSignal(int sig) { host::EndNowUnlessHeld(sig); }

void CatchTerminatingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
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
    if (errno != EINTR) return host::FailureOfSystemError(errno);
  }
}

int HostWrite(File file, const std::uint8_t* bytes, std::int32_t count) {
  if (!host::WriteAll(Fd(file), reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count))) {
    return host::FailureFromErrno(errno);
  }
  if (Output* o = OutputOf(Fd(file))) o->Written += count;
  return 0;
}

host::Failure HostSeek(File file, std::int64_t position) {
  if (::lseek(Fd(file), static_cast<off_t>(position), SEEK_SET) < 0) return host::FailureOfSystemError(errno);
  return {};
}

int HostClose(File file, bool complete, int& refused) {
  refused = 0;
  const int fd = Fd(file);
  Output* o = OutputOf(fd);
  ForgetOpenIdentity(fd);
  int cut = 0;
  if (o != nullptr) {
    if (complete) cut = CutToWritten(*o);
    GiveFinalMode(*o);
    // Closed from here on, also for the way out.
    o->Fd = -1;
  }
  // On Linux the descriptor is gone even when close is interrupted.
  int err = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  if (err == 0) err = cut;
  if (o != nullptr) {
    if (complete && err == 0) {
      const int placed = Place(*o);
      if (placed != 0) refused = host::FailureFromErrno(placed);
    } else {
      // A close that fails may have lost bytes: the file is not complete.
      GiveUp(*o);
    }
    Forget(*o);
  }
  return err == 0 ? 0 : host::FailureFromErrno(err);
}

}  // namespace buffers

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

bool TryOpenDirectory(std::string_view path, Directory& directory) {
  std::string p;
  if (!ToHostPath(path, p)) return false;
  if (p.empty()) p.push_back('.');  // (not = ".": GCC 12 at -O3 sees a false overlap in it)
  const int fd = ::open(p.c_str(), kDirectoryFlags);
  if (fd < 0) return false;
  ForgetDirectorySource(fd);
  gLastLook = {};
  // Files are created in it from now on, with the umask as it stands now.
  ReadUmask();
  struct stat st {};
  bool usable = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (usable) {
    // It can be entered: the same test as making it current, after which
    // the current directory is made current again.
    const int saved = ::open(".", kDirectoryFlags);
    if (saved >= 0) {
      usable = ::fchdir(fd) == 0;
      // Should the way back be refused, the directory is not used: nothing
      // is to be created relative to a current directory it did not choose.
      if (usable && ::fchdir(saved) != 0) usable = false;
      ::close(saved);
    } else {
      // The current directory cannot be kept (it may be gone): answer
      // without changing it.
      usable = ::faccessat(fd, ".", X_OK, 0) == 0;
    }
  }
  if (!usable) {
    ::close(fd);
    return false;
  }
  directory.Handle = fd;
  return true;
}

void CloseDirectory(Directory& directory) {
  ForgetDirectorySource(Fd(directory));
  gLastLook = {};
  ForgetRecentOutputs();
  if (directory.Handle >= 0) ::close(Fd(directory));
  directory.Handle = -1;
}

PathKind KindAt(Directory directory, std::string_view name) {
  std::string n;
  if (!ToHostPath(name, n) || n.find('/') != std::string::npos) return PathKind::Other;
  if (n.empty()) return PathKind::Nothing;
  struct stat st {};
  if (::fstatat(Fd(directory), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only a name that is surely not there is nothing; anything else may
    // hide a file.
    gLastLook = {};
    return errno == ENOENT ? PathKind::Nothing : PathKind::Other;
  }
  KeepLook(Fd(directory), n, st);
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

bool IsSameFile(File file, Directory directory, std::string_view name) {
  std::string n;
  if (!ToHostPath(name, n) || n.empty()) return false;
  Identity open;
  struct stat named {};
  if (!OpenIdentity(Fd(file), open)) return false;
  if (gLastLook.Kept && IsLastLook(Fd(directory), n)) {
    named = gLastLook.St;  // what KindAt just found there
    gLastLook.Kept = false;
  } else if (::fstatat(Fd(directory), n.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    gLastLook = {};
    return false;
  } else {
    // The latest look, for the creation that may follow.
    KeepLook(Fd(directory), n, named);
    gLastLook.Kept = false;
  }
  return open == IdentityOf(named);
}

int TryCreateOutputFile(Directory directory, std::string_view name, File& file) {
  if (name.empty()) return 2;
  if (name == "." || name == "..") return 5;
  if (!IsComponent(name)) return 3;
  if (name.size() > kMaxName) return 3;
  const std::string n(name);
  // The mode the file gets once it is complete.
  if (!gUmaskKnown) ReadUmask();
  const mode_t umaskNow = gUmask;
  const mode_t mode = static_cast<mode_t>(0666 & ~umaskNow);
  // Only its owner may open it while it is written; 0600 exactly, whatever
  // the umask took away: the owner's write bit is what tells, once complete,
  // whether the read-only attribute was given.
  const bool umaskKeeps0600 = (0600 & ~umaskNow) == 0600;
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

  CatchTerminatingSignals();
  Output* o = nullptr;
  for (Output& candidate : gOutputs) {
    if (candidate.Ready == 0) {
      o = &candidate;
      break;
    }
  }
  if (o == nullptr) return 4;

  // No end from a signal handler between the file's creation and its
  // record: its way out could not find it. Such an end waits up to the
  // record, or until a failure is returned, and is then acted on. (A flag,
  // not a signal mask: no system call per file.)
  const auto unmask = [] { host::ReleaseImmediateEnd(); };
  const auto failed = [&unmask](int failure) {
    unmask();
    return failure;
  };

  // Where nothing stands, the file is made right at its name: nothing can
  // be lost there, and it needs no temporary name.
  host::HoldImmediateEnd();
  const bool seenTaken = gLastLook.Taken && IsLastLook(Fd(directory), n);
  const struct stat seen = gLastLook.St;
  gLastLook = {};
  int fd = -1;
  if (seenTaken) {
    errno = EEXIST;
  } else {
    fd = ::openat(Fd(directory), n.c_str(), kCreate, 0600);
  }
  bool replaces = false;
  bool swapsOwn = false;
  FileMark replaced;
  int dirFd = -1;
  if (fd < 0) {
    if (errno != EEXIST) return failed(host::FailureFromErrno(errno));
    struct stat st = seen;
    if (seenTaken || ::fstatat(Fd(directory), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      replaces = true;
      if (S_ISDIR(st.st_mode) || (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))) {
        // A directory, device, FIFO or socket is no place for an output file.
        return failed(5);
      }
      if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        // Read-only, which root would otherwise ignore.
        return failed(5);
      }
      if (S_ISREG(st.st_mode) && !gRoot &&
          ::faccessat(Fd(directory), n.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM)) {
        // A file the running user may not write is not that user's to
        // replace, whatever the folder allows. Root may write any file, so
        // for root only the read-only attribute above counts.
        return failed(5);
      }
      // A link is replaced by the new file; what it points to stays as it is.
      if (S_ISREG(st.st_mode)) {
        replaced = MarkOf(st);
        swapsOwn = IsRecentOutput(replaced);
      }
    } else if (errno != ENOENT) {
      return failed(host::FailureFromErrno(errno));
    }
    // Gone again meanwhile: it is still written aside, as for a replacement.

    o->Reused = 0;
    if (swapsOwn) {
      fd = ReopenSpare(Fd(directory), *o);
      if (fd >= 0) dirFd = o->DirFd;
    }
    if (fd < 0) dirFd = TakeDirectoryCopy(Fd(directory));
    if (dirFd < 0) return failed(host::FailureFromErrno(errno));
    for (unsigned attempt = 0; attempt < 64 && fd < 0; ++attempt) {
      MakeTemporaryName(o->Temporary, attempt);
      fd = ::openat(dirFd, o->Temporary.data(), kCreate, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      const int err = errno;
      GiveBackDirectoryCopy(dirFd);
      return failed(host::FailureFromErrno(err));
    }
  } else {
    o->Temporary[0] = '\0';
    o->Reused = 0;
  }
  if (!umaskKeeps0600) static_cast<void>(::fchmod(fd, 0600));
  std::memcpy(o->Name.data(), n.c_str(), n.size() + 1);
  o->Fd = fd;
  o->DirFd = dirFd;
  o->Creator = Self();
  o->Replaces = replaces;
  o->SwapsOwn = swapsOwn;
  o->Replaced = replaced;
  o->Made = {};
  o->Written = 0;
  o->Mode = mode;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  o->Ready = 1;
  ForgetOpenIdentity(fd);
  unmask();

  file = File{fd, -1, -1};
  buffers::ReleaseBuffers(file.Handle);
  buffers::AttachWriteBuffer(file);
  return 0;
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
  ForgetDirectorySource(fd);
  gLastLook = {};
  ReadUmask();
  Directory directory{fd};
  const int failure = TryCreateOutputFile(directory, name, file);
  CloseDirectory(directory);
  return failure;
}

}  // namespace files

namespace host {

void FlushWritesForExit() {
  files::buffers::DrainAllForExit();
  const pid_t self = ::getpid();  // not Self(): this may run in a signal handler
  for (files::Output& o : files::gOutputs) {
    if (o.Ready == 0 || o.Creator != self) continue;
    // Once: a second way out, or a signal during this one, finds it done.
    o.Ready = 0;
    if (o.Fd >= 0) {  // (not yet closed by a close this signal came into)
      files::buffers::ReleaseBuffers(o.Fd);
      files::GiveFinalMode(o);
      ::close(o.Fd);
    }
    // Not complete: it never takes the place of what stood at its name.
    files::GiveUp(o);
    files::GiveBackDirectoryCopy(o.DirFd);
    o.Fd = -1;
    o.DirFd = -1;
  }
  files::DiscardSpare();
}

}  // namespace host

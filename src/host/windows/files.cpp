// File operations over Windows paths, failing with the old platform's
// numbers.
//
// Paths are UTF-8 inside the program and UTF-16 here; a path from the
// command line is used whole, however long (made absolute and given the
// "\\?\" form that lifts the old 260-character limit). Files inside the
// destination are opened relative to the destination's open handle, one
// name at a time, so what a name means cannot change between one file and
// the next. Output files are written under a temporary name in their
// directory and renamed over their own name, through their own handle, when
// they are closed, so the file that stood there before is never opened for
// writing, and a link (any reparse point) at the name is replaced, never
// followed. An output that is not complete never takes the place of
// something at its name.
#include "zub/dos_time.h"
#include "host/files.h"

#include <winternl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "file_buffers.h"
#include "windows/host.h"

namespace host::files {

namespace {

HANDLE Native(File file) { return reinterpret_cast<HANDLE>(file.Handle); }
HANDLE Native(Directory directory) { return reinterpret_cast<HANDLE>(directory.Handle); }
std::intptr_t Opaque(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// The UTF-16 form of a path that Windows takes whole: absolute, and with
// the "\\?\" prefix (or "\\?\UNC\" for a network path) that lets it be
// longer than 260 characters. A device path ("\\.\NUL") stays as it is.
// False for a path with a zero byte in it, which would name a shorter path.
bool ToHostPath(std::string_view path, std::wstring& out) {
  if (path.find('\0') != std::string_view::npos) return false;
  const std::wstring wide = host::Utf8ToWide(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
    out = wide;
    return true;
  }
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  if (full.rfind(L"\\\\.\\", 0) == 0) {
    out = full;
  } else if (full.rfind(L"\\\\", 0) == 0) {
    out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    out = L"\\\\?\\" + full;
  }
  return true;
}

// Opens for reading. Others may go on reading and writing the file, but it
// cannot be deleted, renamed or replaced while it is open. A directory is
// refused with ERROR_ACCESS_DENIED.
HANDLE OpenForReading(const std::wstring& path, bool& regular) {
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  regular = ::GetFileType(h) == FILE_TYPE_DISK;
  return h;
}

File OpenedForReading(HANDLE h, bool regular) {
  File file{Opaque(h), -1, -1};
  buffers::ReleaseBuffers(file.Handle);
  if (regular) buffers::AttachReadBuffer(file);
  return file;
}

// ---- names relative to a directory handle -------------------------------

// One name in a directory, opened through the directory's handle (the native
// call that takes a root directory: Win32 has none). `options` are native
// create options. Returns the handle, or nullptr with the Win32 error.
HANDLE OpenRelative(HANDLE directory, const std::wstring& name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, DWORD& error) {
  UNICODE_STRING n{};
  n.Buffer = const_cast<PWSTR>(name.c_str());
  n.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  n.MaximumLength = n.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &n, OBJ_CASE_INSENSITIVE, directory, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  const NTSTATUS status = ::NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) {
    error = ::RtlNtStatusToDosError(status);
    return nullptr;
  }
  error = 0;
  return h;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What stands at a name in the directory, looked at without following a
// reparse point; the handle is closed again. `error` is the Win32 error
// when nothing could be opened.
bool LookAtNative(HANDLE directory, const std::wstring& name, BY_HANDLE_FILE_INFORMATION& info, DWORD& error) {
  const HANDLE h = OpenRelative(directory, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT,
                                error);
  if (h == nullptr) return false;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  if (!ok) error = ::GetLastError();
  ::CloseHandle(h);
  return ok;
}

bool IsNotThere(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// One path component that names a file here: no separator, no stream
// (":"), no zero byte, not "." or "..".
bool IsComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// ---- output files ---------------------------------------------------------
//
// Each output file being written has a record: its handle, a handle of its
// directory of its own, the name it is to get, and the attribute bits to
// give it once it stands there.

constexpr std::size_t kMaxName = 255;  // one path component, in UTF-16 units
constexpr int kOutputs = 16;
constexpr std::wstring_view kTemporaryPrefix = L".unzub-";

// A record is claimed atomically, so that threads with outputs of their own
// never take the same one.
struct Output {
  std::atomic<bool> Ready{false};  // the record describes an open output
  std::atomic<bool> Claimed{false};
  // Looked at by other threads that look for their own output (OutputOf).
  std::atomic<HANDLE> Handle{nullptr};
  HANDLE DirHandle = nullptr;
  std::wstring Name;
  Placing How = Placing::AtName;
  bool HaveAttributes = false;
  DWORD Attributes = 0;
};

std::array<Output, kOutputs> gOutputs;

Output* OutputOf(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  for (Output& o : gOutputs) {
    if (o.Ready && o.Handle == h) return &o;
  }
  return nullptr;
}

// The temporary file goes when its handle closes, so that none is left
// behind.
void DeleteOnClose(const Output& o) {
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  static_cast<void>(::SetFileInformationByHandle(o.Handle, FileDispositionInfo, &dispose, sizeof dispose));
}

// Renames the open output to its name in its directory; with `replace`,
// over what stands there (a link is replaced, not followed), else only where
// nothing stands. On failure the temporary file is deleted when its handle
// closes. Returns 0 or the Win32 error.
DWORD Place(const Output& o, bool replace) {
  const std::size_t bytes = o.Name.size() * sizeof(wchar_t);
  std::array<std::uint8_t, sizeof(FILE_RENAME_INFO) + (kMaxName + 1) * sizeof(wchar_t)> storage{};
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = o.DirHandle;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, o.Name.data(), bytes);
  // The native call: it takes the directory handle as the rename's root on
  // every Windows (and under wine), as the Win32 wrapper does not always.
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = ::NtSetInformationFile(o.Handle, &io, rename, static_cast<ULONG>(storage.size()),
                                                 FileRenameInformation);
  if (status >= 0) {
    if (o.HaveAttributes) {
      // The bits go to the file at its name, through its handle: read-only
      // among them would otherwise stand in the way of the rename.
      FILE_BASIC_INFO basic{};  // times of 0: left as they are
      basic.FileAttributes = o.Attributes;
      static_cast<void>(::SetFileInformationByHandle(o.Handle, FileBasicInfo, &basic, sizeof basic));
    }
    return 0;
  }
  const DWORD error = ::RtlNtStatusToDosError(status);
  DeleteOnClose(o);
  return error;
}

// Gives up an output that is not complete. It never takes the place of
// something that stood at its name when it was created, or stands there
// now: the temporary file is deleted and that stays byte for byte. Where
// nothing is, it is put at its name as far as it was written.
void GiveUp(const Output& o) {
  if (o.How != Placing::AtName) {
    DeleteOnClose(o);
    return;
  }
  static_cast<void>(Place(o, false));
}

FileMark MarkOfInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  FileMark mark;
  mark.Device = info.dwVolumeSerialNumber;
  mark.Number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  mark.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  const std::uint64_t time =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  mark.Seconds = static_cast<std::int64_t>(time / 10000000u);
  mark.Nanoseconds = static_cast<std::int64_t>(time % 10000000u) * 100;
  return mark;
}

void Forget(Output& o) {
  o.Ready = false;
  ::CloseHandle(o.DirHandle);
  o.DirHandle = nullptr;
  o.Handle = nullptr;
  o.Name.clear();
  o.HaveAttributes = false;
  o.Claimed = false;
}

// A temporary name no other run is likely to pick at the same moment; the
// exclusive creation below settles the rest.
std::wstring TemporaryName(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint64_t x = static_cast<std::uint64_t>(::GetCurrentProcessId()) * 0x9E3779B97F4A7C15ull;
  x ^= static_cast<std::uint64_t>(now.QuadPart) + (static_cast<std::uint64_t>(::GetTickCount64()) << 30);
  x ^= static_cast<std::uint64_t>(++counter) << 48 ^ attempt;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name(kTemporaryPrefix);
  for (int i = 0; i < 12; ++i) name += kHex[(x >> (i * 4)) & 0xF];
  return name;
}

}  // namespace

// ---- the host primitives of the shared buffers ----------------------------

namespace buffers {

host::Failure HostRead(File file, std::uint8_t* buffer, std::int32_t count, std::int32_t& arrived) {
  DWORD read = 0;
  arrived = 0;
  if (::ReadFile(Native(file), buffer, static_cast<DWORD>(count), &read, nullptr)) {
    arrived = static_cast<std::int32_t>(read);
    return {};
  }
  const DWORD error = ::GetLastError();
  // A pipe whose writer is gone has simply ended.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
  NoteSystemError(static_cast<int>(error));
  return host::FailureOfSystemError(static_cast<int>(error));
}

int HostWrite(File file, const std::uint8_t* bytes, std::int32_t count) {
  if (host::WriteAll(Native(file), bytes, static_cast<std::size_t>(count))) return 0;
  const DWORD error = ::GetLastError();
  NoteSystemError(static_cast<int>(error));
  return host::FailureFromWin32(error);
}

host::Failure TryReadAtHost(File file, std::int64_t offset, std::uint8_t* buffer, std::int32_t count,
                            std::int32_t& arrived) {
  arrived = 0;
  // A positional read on a handle opened for plain reading: the offset
  // travels in the OVERLAPPED, and the read is done when ReadFile returns.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD read = 0;
  if (::ReadFile(Native(file), buffer, static_cast<DWORD>(count), &read, &at)) {
    arrived = static_cast<std::int32_t>(read);
    return {};
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {};
  NoteSystemError(static_cast<int>(error));
  return host::FailureOfSystemError(static_cast<int>(error));
}

host::Failure HostSeek(File file, std::int64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = position;
  if (::SetFilePointerEx(Native(file), to, nullptr, FILE_BEGIN)) return {};
  // A file that cannot be positioned (a pipe given as the archive) has a
  // seek error, whatever Windows calls it.
  const DWORD error = ::GetLastError();
  if (::GetFileType(Native(file)) != FILE_TYPE_DISK) return {host::FailureFromWin32(ERROR_SEEK), static_cast<int>(error)};
  return host::FailureOfSystemError(static_cast<int>(error));
}

OutputResult HostClose(File file, bool complete) {
  OutputResult result;
  const HANDLE h = Native(file);
  Output* o = OutputOf(h);
  if (o != nullptr) {
    // Renamed through its handle, before the handle closes.
    if (!complete) {
      GiveUp(*o);
    } else if (const DWORD error = Place(*o, o->How != Placing::Whole); error != 0) {
      if (o->How == Placing::Whole && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
        result.Exists = true;
      } else {
        result.Failure = host::FailureOfSystemError(static_cast<int>(error));
        result.Refused = true;
      }
    } else {
      BY_HANDLE_FILE_INFORMATION info{};
      if (::GetFileInformationByHandle(h, &info)) result.Made = MarkOfInfo(info);
    }
  }
  if (!::CloseHandle(h) && result.Failure.Ok()) {
    result.Failure = host::FailureOfSystemError(static_cast<int>(::GetLastError()));
    result.Refused = false;
  }
  if (o != nullptr) Forget(*o);
  return result;
}

}  // namespace buffers

host::Failure TryReadAt(File file, std::int64_t offset, std::uint8_t* buffer, std::int32_t count,
                        std::int32_t& arrived) {
  return buffers::TryReadAtHost(file, offset, buffer, count, arrived);
}

// ---- opening --------------------------------------------------------------

bool TryOpenRead(std::string_view path, File& file) {
  std::wstring p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  bool regular = false;
  const HANDLE h = OpenForReading(p, regular);
  if (h == INVALID_HANDLE_VALUE) return false;
  file = OpenedForReading(h, regular);
  return true;
}

bool IsRegularFile(File file) {
  // A disk file (not a pipe, console or device) that is no directory.
  if (::GetFileType(Native(file)) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(Native(file), &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

host::Failure OpenRead(std::string_view path, File& file) {
  if (path.empty()) return {2, 0};
  std::wstring p;
  if (!ToHostPath(path, p)) return {3, 0};
  bool regular = false;
  const HANDLE h = OpenForReading(p, regular);
  if (h == INVALID_HANDLE_VALUE) return host::FailureOfSystemError(static_cast<int>(::GetLastError()));
  file = OpenedForReading(h, regular);
  return {};
}

bool TryMakeDirectory(std::string_view path) {
  std::wstring p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  if (::CreateDirectoryW(p.c_str(), nullptr) != 0) return true;
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

host::Failure MakeDirectory(std::string_view path, bool& made) {
  made = false;
  std::wstring p;
  if (path.empty() || !ToHostPath(path, p)) return {3, 0};
  if (::CreateDirectoryW(p.c_str(), nullptr) != 0) {
    made = true;
    return {};
  }
  const DWORD error = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return host::FailureOfSystemError(static_cast<int>(error));
}

bool TryRemoveEmptyDirectory(std::string_view path) {
  std::wstring p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  // RemoveDirectory removes an empty directory only, and a junction or
  // directory link at the path itself rather than what it leads to.
  return ::RemoveDirectoryW(p.c_str()) != 0;
}

bool TryOpenDirectory(std::string_view path, Directory& directory) {
  std::wstring p;
  if (!ToHostPath(path.empty() ? std::string_view(".") : path, p)) return false;
  // Searching it is what entering it takes. While it is open it cannot be
  // renamed or removed (no delete sharing), so its path keeps naming it.
  const HANDLE h = ::CreateFileW(p.c_str(), FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_DIRECTORY);  // a file where a directory must be
    return false;
  }
  directory.Handle = Opaque(h);
  return true;
}

void CloseDirectory(Directory& directory) {
  if (directory.Handle != -1) ::CloseHandle(Native(directory));
  directory.Handle = -1;
}

PathKind KindAt(Directory directory, std::string_view name) {
  if (name.empty()) return PathKind::Nothing;
  if (!IsComponent(name)) return PathKind::Other;
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  if (!LookAtNative(Native(directory), host::Utf8ToWide(name), info, error)) {
    // Only a name that is surely not there is nothing; anything else may
    // hide a file.
    return IsNotThere(error) ? PathKind::Nothing : PathKind::Other;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::Other;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
  return PathKind::File;
}

bool IsSameFile(File file, Directory directory, std::string_view name) {
  if (!IsComponent(name)) return false;
  BY_HANDLE_FILE_INFORMATION open{};
  BY_HANDLE_FILE_INFORMATION named{};
  DWORD error = 0;
  if (!::GetFileInformationByHandle(Native(file), &open)) return false;
  if (!LookAtNative(Native(directory), host::Utf8ToWide(name), named, error)) return false;
  return open.dwVolumeSerialNumber == named.dwVolumeSerialNumber && open.nFileIndexHigh == named.nFileIndexHigh &&
         open.nFileIndexLow == named.nFileIndexLow;
}

namespace {

// Creates the output under a temporary name; for every way but Whole, what
// stands at the name is looked at first and must be a file that may be
// replaced, or a link.
host::Failure CreateAside(Directory directory, std::string_view name, Placing how, File& file) {
  if (name.empty()) return {2, ERROR_FILE_NOT_FOUND};
  if (name == "." || name == "..") return {5, ERROR_ACCESS_DENIED};
  if (!IsComponent(name)) return {3, ERROR_PATH_NOT_FOUND};
  const std::wstring n = host::Utf8ToWide(name);
  if (n.size() > kMaxName) return {3, ERROR_PATH_NOT_FOUND};

  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  if (how != Placing::Whole && LookAtNative(Native(directory), n, info, error)) {
    const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A directory is no place for an output file; a read-only file is
    // refused as the old platform refused it.
    if (!link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {5, ERROR_ACCESS_DENIED};
    if (!link && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return {5, ERROR_ACCESS_DENIED};
    // A link is replaced by the new file; what it points to stays as it is.
  } else if (how != Placing::Whole && !IsNotThere(error)) {
    return host::FailureOfSystemError(static_cast<int>(error));
  }

  Output* o = nullptr;
  for (Output& candidate : gOutputs) {
    bool expected = false;
    if (candidate.Claimed.compare_exchange_strong(expected, true)) {
      o = &candidate;
      break;
    }
  }
  if (o == nullptr) return {4, ERROR_TOO_MANY_OPEN_FILES};

  HANDLE dir = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), Native(directory), ::GetCurrentProcess(), &dir, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    o->Claimed = false;
    return host::FailureOfSystemError(static_cast<int>(::GetLastError()));
  }
  HANDLE h = nullptr;
  for (unsigned attempt = 0; attempt < 64 && h == nullptr; ++attempt) {
    // Nobody else may write the new file or take it away before it stands
    // at its name.
    h = OpenRelative(dir, TemporaryName(attempt),
                     GENERIC_READ | GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                     FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, error);
    if (h == nullptr && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (h == nullptr) {
    ::CloseHandle(dir);
    o->Claimed = false;
    return host::FailureOfSystemError(static_cast<int>(error));
  }
  o->Handle = h;
  o->DirHandle = dir;
  o->Name = n;
  o->How = how;
  o->HaveAttributes = false;
  o->Ready = true;

  file = File{Opaque(h), -1, -1};
  buffers::ReleaseBuffers(file.Handle);
  buffers::AttachWriteBuffer(file);
  return {};
}

}  // namespace

Look LookAt(Directory directory, std::string_view name) {
  Look look;
  if (name.empty()) return look;
  if (!IsComponent(name)) {
    look.Kind = PathKind::Other;
    return look;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  if (!LookAtNative(Native(directory), host::Utf8ToWide(name), info, error)) {
    if (!IsNotThere(error)) look.Kind = PathKind::Other;
    return look;
  }
  look.Mark = MarkOfInfo(info);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    look.Kind = PathKind::Other;
    look.Link = true;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    look.Kind = PathKind::Directory;
  } else {
    look.Kind = PathKind::File;
    look.OwnerWrites = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  return look;
}

bool MarkOf(File file, FileMark& mark) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Native(file), &info)) return false;
  mark = MarkOfInfo(info);
  return true;
}

bool MarkOfPath(std::string_view path, FileMark& mark) {
  std::wstring p;
  if (path.empty() || !ToHostPath(path, p)) return false;
  const HANDLE h = ::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (known) mark = MarkOfInfo(info);
  return known;
}

// Windows has no umask, and no user that ignores the read-only attribute.
Creator CurrentCreator() { return {}; }

// Windows ends a console program by its control handler, which the console
// layer installs; no signal to catch here.
void CatchEndingSignals() {}

// Windows converts local time by its own zone data, read by the system.
void ReadTimeZoneOnce() {}

// Windows writes every output under a temporary name: AtName is put at its
// name where nothing stands once complete (as far as written when not),
// Whole only where nothing stands, and Replace and SwapOwn over what stands
// there (Windows has no swap: a rename over the run's own file is the same).
OutputResult TryCreateOutput(Directory directory, std::string_view name, const OutputRequest& request, File& file) {
  OutputResult result;
  if (request.How == Placing::AtName && LookAt(directory, name).Kind != PathKind::Nothing) {
    result.Exists = true;  // something came there after the caller's look
    return result;
  }
  result.Failure = CreateAside(directory, name, request.How, file);
  return result;
}

int TryCreateOutputFile(Directory directory, std::string_view name, File& file) {
  const Look seen = LookAt(directory, name);
  return CreateAside(directory, name, seen.Kind == PathKind::Nothing ? Placing::AtName : Placing::Replace, file).Number;
}

int TryCreateOutputFile(std::string_view path, File& file) {
  if (path.empty()) return 2;
  if (path.find('\0') != std::string_view::npos) return 3;
  const std::size_t cut = path.find_last_of("\\/:");
  std::string dirPart;
  std::string_view name = path;
  if (cut != std::string_view::npos) {
    // "C:NAME" is NAME in the current directory of drive C; "\NAME" is in
    // the root of the current drive.
    dirPart.assign(path.substr(0, cut + 1));
    name = path.substr(cut + 1);
  }
  // A path that ends in a separator, ".", or ".." names a directory.
  if (name.empty() || name == "." || name == "..") return 5;
  Directory directory;
  if (!TryOpenDirectory(dirPart, directory)) {
    // The directory part is missing: the path is not found.
    const DWORD error = ::GetLastError();
    return host::FailureFromWin32(error == 0 || error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
  }
  const int failure = TryCreateOutputFile(directory, name, file);
  CloseDirectory(directory);
  return failure;
}

// ---- time and attributes ----------------------------------------------------

namespace {

// The packed MS-DOS date and time, local time, as a UTC file time.
bool UtcFileTime(std::uint32_t dosDateTime, FILETIME& when) {
  zub::DosTime checked;
  if (!zub::UnpackDosTime(dosDateTime, checked)) return false;
  FILETIME localFile{};
  SYSTEMTIME local{};
  SYSTEMTIME utc{};
  return ::DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16), static_cast<WORD>(dosDateTime & 0xFFFF),
                                 &localFile) &&
         ::FileTimeToSystemTime(&localFile, &local) && ::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
         ::SystemTimeToFileTime(&utc, &when);
}

}  // namespace

bool LocalSeconds(std::uint32_t dosDateTime, std::int64_t& seconds) {
  FILETIME when{};
  if (!UtcFileTime(dosDateTime, when)) return false;
  // 100-nanosecond steps since 1601-01-01; 11644473600 seconds lie between
  // that and 1970-01-01.
  const std::uint64_t ticks = (std::uint64_t{when.dwHighDateTime} << 32) | when.dwLowDateTime;
  seconds = static_cast<std::int64_t>(ticks / 10000000U) - 11644473600LL;
  return true;
}

bool PackedLocalTime(std::int64_t seconds, std::uint32_t& dosDateTime) {
  // 100-nanosecond steps since 1601-01-01.
  if (seconds < -11644473600LL || seconds > 900000000000LL) return false;
  const auto ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000U;
  FILETIME utcFile{static_cast<DWORD>(ticks & 0xFFFFFFFFU), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&utcFile, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return false;
  }
  zub::DosDateTime t;
  t.Year = local.wYear;
  t.Month = local.wMonth;
  t.Day = local.wDay;
  t.Hour = local.wHour;
  t.Minute = local.wMinute;
  t.Second = local.wSecond;
  return t.Pack(dosDateTime);
}

// The packed MS-DOS date and time is local time: it becomes UTC by the time
// zone's rules for that day (daylight saving time of the date itself, not of
// today).
bool SetFileTime(File file, std::uint32_t dosDateTime) {
  // A write after the time is set would set it again. Bytes that cannot be
  // written out leave the file incomplete: closing it says so.
  if (TryFlushFile(file) != 0) return false;
  FILETIME when{};
  if (!UtcFileTime(dosDateTime, when)) return false;
  return ::SetFileTime(Native(file), nullptr, &when, &when) != 0;  // access, modification
}

bool TryFileFacts(File file, FileFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Native(file), &info)) return false;
  facts = {};
  facts.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE;
  facts.Attributes = static_cast<std::uint16_t>(info.dwFileAttributes & kKept);
  // Local time as SetFileTime takes it back: by the zone's rule for that
  // day, not by today's offset.
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&info.ftLastWriteTime, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return true;
  }
  const zub::DosDateTime t{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  facts.TimeFits = t.Pack(facts.DosDateTime);
  return true;
}

bool SetFileAttributeBits(File file, std::uint16_t attributes) {
  if (TryFlushFile(file) != 0) return false;
  // Read-only, hidden, system and archive, as stored; none of them: normal.
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE;
  const DWORD bits = attributes & kKept;
  const DWORD native = bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits;
  if (Output* o = OutputOf(Native(file))) {
    // An output file gets them once it stands at its name.
    o->Attributes = native;
    o->HaveAttributes = true;
    return true;
  }
  FILE_BASIC_INFO basic{};  // times of 0: left as they are
  basic.FileAttributes = native;
  return ::SetFileInformationByHandle(Native(file), FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace host::files

namespace host {

void FlushWritesForExit() {
  host::files::buffers::DrainAllForExit();
  for (host::files::Output& o : host::files::gOutputs) {
    // Once: a second way out finds it done.
    if (!o.Ready.exchange(false)) continue;
    host::files::buffers::ReleaseBuffers(host::files::Opaque(o.Handle));
    // Not complete: it never takes the place of what stood at its name.
    host::files::GiveUp(o);
    ::CloseHandle(o.Handle);
    ::CloseHandle(o.DirHandle);
    o.Handle = nullptr;
    o.DirHandle = nullptr;
  }
}

}  // namespace host

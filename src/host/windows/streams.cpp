// Standard streams on Windows: Win32 handles, so that standard output takes
// the bytes as they are (no C runtime text mode in between).
#include "host/streams.h"

#include "windows/host.h"

namespace host::streams {

namespace {

HANDLE Standard(DWORD which) { return ::GetStdHandle(which); }

}  // namespace

// The handle goes on unchecked: a process without standard output gets a File holding 0 or -1.
host::files::File StandardOutput() {
  return host::files::File{reinterpret_cast<std::intptr_t>(Standard(STD_OUTPUT_HANDLE)), -1, -1};
}

host::files::File StandardInput() {
  return host::files::File{reinterpret_cast<std::intptr_t>(Standard(STD_INPUT_HANDLE)), -1, -1};
}

bool StandardOutputIsTerminal() {
  const HANDLE out = Standard(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // NUL and serial ports are character devices too; GetConsoleMode succeeds only for a console.
  return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(out, &mode) != 0;
}

// Each success opens a new handle, which stays open until closed; on failure `file` keeps its old
// value.
bool OpenDiscard(host::files::File& file) {
  const HANDLE h = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  file = host::files::File{reinterpret_cast<std::intptr_t>(h), -1, -1};
  return true;
}

// Empty text still needs a valid handle to give true, though WriteAll then writes nothing.
bool WriteOutput(std::string_view text) {
  const HANDLE out = Standard(STD_OUTPUT_HANDLE);
  return out != nullptr && out != INVALID_HANDLE_VALUE && host::WriteAll(out, text.data(), text.size());
}

int TryWriteOutput(std::string_view text) {
  const HANDLE out = Standard(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return 6;  // an invalid handle
  if (host::WriteAll(out, text.data(), text.size())) return 0;
  // Read before another Win32 call can replace it; after a write that stored nothing it is
  // ERROR_DISK_FULL, set by WriteAll.
  return host::FailureFromWin32(::GetLastError());
}

void WriteError(std::string_view text) {
  const HANDLE err = Standard(STD_ERROR_HANDLE);
  // A failure, even after part of the text went out, is not reported to the caller.
  if (err != nullptr && err != INVALID_HANDLE_VALUE) static_cast<void>(host::WriteAll(err, text.data(), text.size()));
}



}  // namespace host::streams

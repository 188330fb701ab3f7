// Win32 error codes to the old platform's failure numbers. Windows kept the
// old platform's error codes for what both have, so most stay as they are.
#include <array>

#include "host/failure.h"
#include "windows/host.h"

namespace host {

namespace {

// Not in every SDK's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;
constexpr DWORD kPipeNotConnected = 233;

struct ErrorFailure {
  DWORD Error;
  int Failure;
};

// Device faults (19 to 31) are 150 plus their offset from 19, as the old
// platform's critical errors were: 150 write-protected, 151 unknown unit,
// 152 drive not ready, ..., 162 general failure. A full disk is 101 (disk
// write error), a broken pipe 109 (as on every host). Path-shaped failures
// of newer kinds are 3 (path not found).
constexpr std::array<ErrorFailure, 19> kTable = {{
    {ERROR_HANDLE_DISK_FULL, 101},     // 39
    {ERROR_DISK_FULL, 101},            // 112
    {kDiskQuotaExceeded, 101},         // 1295
    {ERROR_FILE_TOO_LARGE, 101},       // 223
    {ERROR_INVALID_NAME, 3},           // 123: a name the file system refuses
    {ERROR_BAD_PATHNAME, 3},           // 161
    {ERROR_FILENAME_EXCED_RANGE, 3},   // 206: a path too long for the host
    {ERROR_DIRECTORY, 3},              // 267: a file where a directory must be
    {ERROR_BAD_NETPATH, 3},            // 53
    {ERROR_BAD_NET_NAME, 3},           // 67
    {ERROR_CANT_RESOLVE_FILENAME, 3},  // 1921: links in a loop
    {ERROR_FILE_EXISTS, 5},            // 80
    {ERROR_ALREADY_EXISTS, 5},         // 183
    {ERROR_DIR_NOT_EMPTY, 5},          // 145
    {ERROR_PRIVILEGE_NOT_HELD, 5},     // 1314
    {ERROR_INVALID_HANDLE, 6},         // 6
    {ERROR_BROKEN_PIPE, 109},          // 109: nobody reads the output any more
    {ERROR_NO_DATA, 109},              // 232: the pipe is being closed
    {kPipeNotConnected, 109},          // 233: no process at the pipe's other end (wine's broken pipe)
}};

}  // namespace

int FailureFromWin32(DWORD error) {
  for (const ErrorFailure& e : kTable) {
    if (e.Error == error) return e.Failure;
  }
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {  // 19..31
    return 150 + static_cast<int>(error - ERROR_WRITE_PROTECT);
  }
  // The old platform's own numbers (file not found, path not found, too many
  // open files, access denied, sharing and lock violations, ...) as they are.
  if (error >= 1 && error <= 99) return static_cast<int>(error);
  return 5;  // anything else: access denied
}

Failure FailureOfSystemError(int systemError) {
  return {FailureFromWin32(static_cast<DWORD>(systemError)), systemError};
}

}  // namespace host

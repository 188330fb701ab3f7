// A failed host operation as a value: what every host call that can fail
// returns instead of ending the program, so that each front end reports it
// its own way (unzub as its runtime failure report, zubtool as a record,
// the Python module as the OSError of the system's own error).
#pragma once

namespace host {

struct Failure {
  // The old platform's failure number (2 file not found, 3 path not found,
  // 4 too many open files, 5 access denied, 101 disk write error, 150 and up
  // device faults); 0 for success.
  int Number = 0;
  // The system's own error code behind it (errno on POSIX hosts, the Win32
  // error code on Windows); 0 where the failure is the program's own finding
  // rather than a system call's.
  int SystemError = 0;

  [[nodiscard]] constexpr bool Ok() const { return Number == 0; }
  [[nodiscard]] constexpr bool operator==(const Failure&) const = default;
};

// The failure of a system call that reported `systemError` (errno, or the
// Win32 error code on Windows), with its old platform's number.
[[nodiscard]] Failure FailureOfSystemError(int systemError);

}  // namespace host

// Restoring an extracted file's time and attributes through its descriptor.
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <ctime>

#include "zub/dos_time.h"
#include "host/files.h"
#include "posix/host.h"

namespace host::files {

// With no TZ, the C library looks at the zone file again at every local time
// conversion to see whether it changed (a stat per extracted file). Naming
// the very file it reads by default makes it read the zone once per run.
void ReadTimeZoneOnce() {
#if defined(__GLIBC__)
  static const bool named = std::getenv("TZ") != nullptr || ::setenv("TZ", ":/etc/localtime", 0) == 0;
  static_cast<void>(named);
#endif
}

bool LocalSeconds(std::uint32_t dosDateTime, std::int64_t& seconds) {
  zub::DosTime t;
  if (!zub::UnpackDosTime(dosDateTime, t)) return false;
  std::tm local{};
  local.tm_year = t.Year - 1900;
  local.tm_mon = t.Month - 1;
  local.tm_mday = t.Day;
  local.tm_hour = t.Hour;
  local.tm_min = t.Minute;
  local.tm_sec = t.Second;
  local.tm_isdst = -1;  // whatever daylight saving time says for that day
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return false;
  seconds = static_cast<std::int64_t>(when);
  return true;
}

bool PackedLocalTime(std::int64_t seconds, std::uint32_t& dosDateTime) {
  const auto when = static_cast<std::time_t>(seconds);
  if (static_cast<std::int64_t>(when) != seconds) return false;
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return false;
  zub::DosDateTime t;
  t.Year = local.tm_year + 1900;
  t.Month = local.tm_mon + 1;
  t.Day = local.tm_mday;
  t.Hour = local.tm_hour;
  t.Minute = local.tm_min;
  // A leap second is the last of its minute.
  t.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return t.Pack(dosDateTime);
}

// The time is local time, applied through the open descriptor.
bool SetFileTime(File file, std::uint32_t dosDateTime) {
  // A write after the time is set would set it again. Bytes that cannot be
  // written out leave the file incomplete: closing it says so.
  if (TryFlushFile(file) != 0) return false;
  std::int64_t seconds = 0;
  if (!LocalSeconds(dosDateTime, seconds)) return false;
  const auto when = static_cast<std::time_t>(seconds);
  const std::array<timespec, 2> times = {{{when, 0}, {when, 0}}};  // access, modification
  return ::futimens(static_cast<int>(file.Handle), times.data()) == 0;
}

bool TryFileFacts(File file, FileFacts& facts) {
  struct stat st {};
  if (::fstat(static_cast<int>(file.Handle), &st) != 0) return false;
  facts = {};
  facts.Size = static_cast<std::int64_t>(st.st_size);
  if ((st.st_mode & S_IWUSR) == 0) facts.Attributes |= 0x01;
  std::tm local{};
  const std::time_t when = st.st_mtime;
  if (::localtime_r(&when, &local) == nullptr) return true;
  const zub::DosDateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour,        local.tm_min,     local.tm_sec};
  facts.TimeFits = t.Pack(facts.DosDateTime);
  return true;
}

bool SetFileAttributeBits(File file, std::uint16_t attributes) {
  if (TryFlushFile(file) != 0) return false;
  constexpr std::uint16_t kReadOnly = 0x01;
  if ((attributes & kReadOnly) == 0) return true;  // hidden, system, archive: no meaning here
  struct stat st {};
  if (::fstat(static_cast<int>(file.Handle), &st) != 0) return false;
  const mode_t mode = st.st_mode & 07777 & static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  if (::fchmod(static_cast<int>(file.Handle), mode) != 0) return false;
  host::NoteReadOnlyOutput(static_cast<int>(file.Handle));
  return true;
}

}  // namespace host::files

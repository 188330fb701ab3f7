// Restoring an extracted file's time and attributes through its descriptor.
#include <sys/stat.h>

#include <array>
#include <ctime>

#include "platform/files.h"

namespace files {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

// Packed MS-DOS date and time:
//
// | bits  | field                  |
// |-------|------------------------|
// | 0-4   | seconds / 2 (0..29)    |
// | 5-10  | minute (0..59)         |
// | 11-15 | hour (0..23)           |
// | 16-20 | day of month (1..31)   |
// | 21-24 | month (1..12)          |
// | 25-31 | year - 1980 (0..127)   |
bool SetFileTime(File file, std::uint32_t dosDateTime) {
  // A write after the time is set would set it again.
  FlushFile(file);
  const int halfSeconds = static_cast<int>(dosDateTime & 0x1F);
  const int minute = static_cast<int>((dosDateTime >> 5) & 0x3F);
  const int hour = static_cast<int>((dosDateTime >> 11) & 0x1F);
  const int day = static_cast<int>((dosDateTime >> 16) & 0x1F);
  const int month = static_cast<int>((dosDateTime >> 21) & 0x0F);
  const int year = 1980 + static_cast<int>((dosDateTime >> 25) & 0x7F);
  if (halfSeconds > 29 || minute > 59 || hour > 23) return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;

  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = halfSeconds * 2;
  local.tm_isdst = -1;  // whatever daylight saving time says for that day
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return false;

  const std::array<timespec, 2> times = {{{when, 0}, {when, 0}}};  // access, modification
  return ::futimens(static_cast<int>(file.Handle), times.data()) == 0;
}

bool SetFileAttributeBits(File file, std::uint16_t attributes) {
  FlushFile(file);
  constexpr std::uint16_t kReadOnly = 0x01;
  if ((attributes & kReadOnly) == 0) return true;  // hidden, system, archive: no meaning here
  struct stat st {};
  if (::fstat(static_cast<int>(file.Handle), &st) != 0) return false;
  const mode_t mode = st.st_mode & 07777 & static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  return ::fchmod(static_cast<int>(file.Handle), mode) == 0;
}

}  // namespace files

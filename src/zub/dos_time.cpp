#include "zub/dos_time.h"

#include <array>
#include <cstddef>

namespace zub {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

bool UnpackDosTime(std::uint32_t dosDateTime, DosTime& time) {
  const int halfSeconds = static_cast<int>(dosDateTime & 0x1F);
  const int minute = static_cast<int>((dosDateTime >> 5) & 0x3F);
  const int hour = static_cast<int>((dosDateTime >> 11) & 0x1F);
  const int day = static_cast<int>((dosDateTime >> 16) & 0x1F);
  const int month = static_cast<int>((dosDateTime >> 21) & 0x0F);
  const int year = 1980 + static_cast<int>((dosDateTime >> 25) & 0x7F);
  if (halfSeconds > 29 || minute > 59 || hour > 23) return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  time = DosTime{year, month, day, hour, minute, halfSeconds * 2};
  return true;
}

}  // namespace zub

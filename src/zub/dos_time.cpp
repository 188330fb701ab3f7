#include "zub/dos_time.h"

#include <array>
#include <cstddef>
#include <cstdio>

namespace zub {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

DosDateTime DosDateTime::Unpack(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFF;
  return {static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 0x0F),
          static_cast<int>(date & 0x1F),        static_cast<int>(time >> 11),
          static_cast<int>((time >> 5) & 0x3F), static_cast<int>((time & 0x1F) * 2)};
}

bool DosDateTime::Valid() const {
  if (Second > 58 || Minute > 59 || Hour > 23) return false;
  return Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(Year, Month);
}

std::string DosDateTime::IsoText() const {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d", Year, Month, Day, Hour, Minute, Second);
  return text.data();
}

std::string DosDateTime::ShortDate() const {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%02d-%02d-%02d", Month % 100, Day % 100, Year % 100);
  return text.data();
}

bool UnpackDosTime(std::uint32_t dosDateTime, DosTime& time) {
  const DosDateTime unpacked = DosDateTime::Unpack(dosDateTime);
  if (!unpacked.Valid()) return false;
  time = unpacked;
  return true;
}

}  // namespace zub

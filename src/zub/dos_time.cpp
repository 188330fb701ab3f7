/*
 * Converts between the packed 32-bit DOS date and time and separate fields, checks the fields
 * against the calendar and writes them as text. Unpack takes any bit pattern without judging it,
 * so Valid has to follow, as it does in UnpackDosTime. Pack makes that check itself.
 */
#include "zub/dos_time.h"

#include <array>
#include <cstddef>

namespace zub {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it becomes the table index; Valid tests the month before it calls
// this.
int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

// The upper half holds year - 1980, month and day in 7, 4 and 5 bits, the lower half hour, minute
// and second / 2 in 5, 6 and 5. So 0x159F6DAF is 1990-12-31T13:45:30.
DosDateTime DosDateTime::Unpack(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFF;
  return {static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 0x0F),
          static_cast<int>(date & 0x1F),        static_cast<int>(time >> 11),
          static_cast<int>((time >> 5) & 0x3F), static_cast<int>((time & 0x1F) * 2)};
}

bool DosDateTime::Valid() const {
  // 58 is the last even second. Negative times are not tested here: Unpack cannot yield them, and
  // Pack turns them down itself.
  if (Second > 58 || Minute > 59 || Hour > 23) return false;
  return Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(Year, Month);
}

bool DosDateTime::Pack(std::uint32_t& packed) const {
  if (Year < 1980 || Year > 2107 || Second < 0 || Minute < 0 || Hour < 0) return false;
  DosDateTime even = *this;
  // An odd second is rounded down, 59 to 58, while 60 and above stay unchanged for Valid to
  // refuse.
  even.Second = Second > 59 ? Second : Second / 2 * 2;
  if (!even.Valid()) return false;
  const auto date = static_cast<std::uint32_t>((Year - 1980) << 9 | Month << 5 | Day);
  const auto time = static_cast<std::uint32_t>(Hour << 11 | Minute << 5 | even.Second / 2);
  packed = date << 16 | time;
  return true;
}

namespace {

// `value` in decimal, at least `width` digits (zeros in front): by hand,
// since a formatted print costs a start-up far more than the digits.
void AppendNumber(std::string& out, int value, int width) {
  std::array<char, 12> digits{};
  int n = 0;
  auto rest = static_cast<unsigned>(value < 0 ? 0 : value);
  do {
    digits[static_cast<std::size_t>(n++)] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  // The digits were collected lowest first: 7 at width 2 gives n = 1, so one zero goes out before
  // the 7.
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[static_cast<std::size_t>(--n)];
}

}  // namespace

std::string DosDateTime::IsoText() const {
  std::string text;
  text.reserve(19);
  AppendNumber(text, Year, 4);
  text += '-';
  AppendNumber(text, Month, 2);
  text += '-';
  AppendNumber(text, Day, 2);
  text += 'T';
  AppendNumber(text, Hour, 2);
  text += ':';
  AppendNumber(text, Minute, 2);
  text += ':';
  AppendNumber(text, Second, 2);
  return text;
}

std::string DosDateTime::ShortDate() const {
  std::string text;
  text.reserve(8);
  AppendNumber(text, Month % 100, 2);
  text += '-';
  AppendNumber(text, Day % 100, 2);
  text += '-';
  // The century is lost: 1990 and 2090 both end in 90.
  AppendNumber(text, Year % 100, 2);
  return text;
}

bool UnpackDosTime(std::uint32_t dosDateTime, DosTime& time) {
  const DosDateTime unpacked = DosDateTime::Unpack(dosDateTime);
  // On false, `time` keeps its earlier value.
  if (!unpacked.Valid()) return false;
  time = unpacked;
  return true;
}

}  // namespace zub

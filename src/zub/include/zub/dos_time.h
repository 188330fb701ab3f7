// The packed MS-DOS date and time of an entry, taken apart:
//
// | bits  | field                  |
// |-------|------------------------|
// | 0-4   | seconds / 2 (0..29)    |
// | 5-10  | minute (0..59)         |
// | 11-15 | hour (0..23)           |
// | 16-20 | day of month (1..31)   |
// | 21-24 | month (1..12)          |
// | 25-31 | year - 1980 (0..127)   |
#pragma once

#include <cstdint>
#include <string>

namespace zub {

// The packed date and time of an entry, its fields as stored (not checked
// against the calendar: a damaged header may hold month 0 or hour 31).
struct DosDateTime {
  int Year = 1980;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  [[nodiscard]] static DosDateTime Unpack(std::uint32_t packed);
  // Whether it names a real moment (no month 0 or 13, no 31 February, no
  // hour 24, ...); only such a time is ever applied to a file.
  [[nodiscard]] bool Valid() const;
  // YYYY-MM-DDTHH:MM:SS, the fields as stored.
  [[nodiscard]] std::string IsoText() const;
  // The listing's date, MM-DD-YY: years from 2000 on show as the year
  // modulo 100, so the text is always 8 characters.
  [[nodiscard]] std::string ShortDate() const;
  // The packed form of the fields (seconds rounded down to an even
  // number). False, and `packed` left alone, for a time the packed form
  // cannot hold: a year before 1980 or after 2107, or a moment that is not
  // a real one (see Valid).
  [[nodiscard]] bool Pack(std::uint32_t& packed) const;
};

// The old form for the hosts: the fields of `dosDateTime` when they name a
// real moment.
using DosTime = DosDateTime;

// The fields of `dosDateTime`; false for a date or time that is not a real
// one (month 0 or 13, 31 February, hour 24, ...), which is never applied.
[[nodiscard]] bool UnpackDosTime(std::uint32_t dosDateTime, DosTime& time);

}  // namespace zub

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

namespace zub {

struct DosTime {
  int Year = 1980;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// The fields of `dosDateTime`; false for a date or time that is not a real
// one (month 0 or 13, 31 February, hour 24, ...), which is never applied.
[[nodiscard]] bool UnpackDosTime(std::uint32_t dosDateTime, DosTime& time);

}  // namespace zub

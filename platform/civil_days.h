// Days between 1970-01-01 and a date of the proleptic Gregorian calendar, the arithmetic
// under every conversion of MS-DOS dates to seconds (the POSIX layer's file stamps and
// the tool's own times), in one place.
#pragma once

#include <cstdint>

namespace platform {

inline int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The most days the month m (1 to 12) has in any year: 29 for February.
inline unsigned MostDaysInMonth(unsigned m) {
  if (m == 2) return 29;
  return (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
}

}  // namespace platform

// Conversions between MS-DOS date and time fields and seconds since 1970, by civil-date
// arithmetic for UTC (independent of the C library's time zone) and by the C library's
// local-time functions for --local-time.
#include "tools/kit/dos_time.h"

#include "platform/civil_days.h"

namespace {

// The date of a day counted from 1970-01-01: the inverse of platform::DaysFromCivil.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

DosDateTime Pack(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second) {
  DosDateTime out;
  if (year < 1980 || year > 2107) return out;
  out.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  out.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return out;
}

// The fields the system's conversion takes, the same test as the platform's file stamp
// (a day past its month's end refused), so that --local-time stamps what the UTC path
// stamps and nothing else.
bool ValidFields(DosDateTime f) {
  const unsigned day = f.date & 31, month = (f.date >> 5) & 15;
  return month >= 1 && month <= 12 && day != 0 && day <= platform::MostDaysInMonth(month) &&
         (f.time >> 11) <= 23 &&
         ((f.time >> 5) & 63) <= 59 && (f.time & 31) <= 29;
}

}  // namespace

bool ToDosDateTime(int64_t seconds, bool localTime, DosDateTime& out) {
  if (localTime) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
#ifdef _WIN32
    if (localtime_s(&parts, &t) != 0) return false;
#else
    if (localtime_r(&t, &parts) == nullptr) return false;
#endif
    out = Pack(parts.tm_year + 1900, static_cast<unsigned>(parts.tm_mon + 1),
               static_cast<unsigned>(parts.tm_mday), static_cast<unsigned>(parts.tm_hour),
               static_cast<unsigned>(parts.tm_min), static_cast<unsigned>(parts.tm_sec % 60));
    return true;
  }
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t inDay = seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  out = Pack(year, month, day, static_cast<unsigned>(inDay / 3600),
             static_cast<unsigned>(inDay / 60 % 60), static_cast<unsigned>(inDay % 60));
  return true;
}

bool DosFieldsHold(int64_t seconds, bool localTime) {
  DosDateTime fields;
  if (!ToDosDateTime(seconds, localTime, fields)) return false;
  const DosDateTime earliestFields;
  if (fields.date != earliestFields.date || fields.time != earliestFields.time) return true;
  int64_t earliest = 0;  // what a time out of range is given too
  return FromDosDateTime(fields, localTime, earliest) && seconds >= earliest && seconds - earliest < 2;
}

bool FromDosDateTime(DosDateTime f, bool localTime, int64_t& seconds) {
  if (!ValidFields(f)) return false;
  const int year = 1980 + (f.date >> 9);
  const unsigned month = (f.date >> 5) & 15, day = f.date & 31;
  const unsigned hour = f.time >> 11, minute = (f.time >> 5) & 63, second = (f.time & 31) * 2;
  if (!localTime) {
    seconds = platform::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = static_cast<int>(month) - 1;
  parts.tm_mday = static_cast<int>(day);
  parts.tm_hour = static_cast<int>(hour);
  parts.tm_min = static_cast<int>(minute);
  parts.tm_sec = static_cast<int>(second);
  parts.tm_isdst = -1;  // let the C library decide whether summer time applies
  const std::time_t t = std::mktime(&parts);
  if (t == static_cast<std::time_t>(-1)) return false;
  seconds = static_cast<int64_t>(t);
  return true;
}

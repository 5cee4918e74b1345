// MS-DOS dates and times (two seconds apart, 1980..2107) and the seconds since 1970 of
// the file system, read either as UTC (the default: the bootstrapper stamps files with
// the packed fields unconverted, as UTC, so a UTC round trip is exact in every time zone)
// or as the local time of this machine (--local-time).
#pragma once

#include <cstdint>
#include <ctime>

struct DosDateTime {
  uint16_t date = (1 << 5) | 1;  // 1980-01-01, the earliest the fields hold
  uint16_t time = 0;
};

// The fields for seconds since 1970; odd seconds are rounded down. Times before 1980 or
// after 2107 become 1980-01-01 00:00:00. False when the time cannot be converted at all.
bool ToDosDateTime(int64_t seconds, bool localTime, DosDateTime& out);
// Whether the fields hold the time (within their two seconds): false for a time before
// 1980 or after 2107, which ToDosDateTime gives as 1980-01-01 00:00:00.
bool DosFieldsHold(int64_t seconds, bool localTime);
// The seconds since 1970 for the fields; false when they are not a date of the calendar
// (day 0, month 13, hour 24 ...) or, in local time, cannot be converted.
bool FromDosDateTime(DosDateTime fields, bool localTime, int64_t& seconds);

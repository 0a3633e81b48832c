// Calendar arithmetic of the recording search: client date-times, civil days
// counted as plain day numbers (no time zone or daylight saving involved), and
// the conversions through the process's local time that the search applies.
#pragma once

#include <time.h>

#include <cstdint>

#include "base/vr_calendar.h"
#include "search/record_search.h"

namespace vr::search {

using vr::CivilDay;
using vr::DayFromNumber;
using vr::DayNumber;
using vr::DaysInMonth;
using vr::kSecondsPerDay;

// A moment as the search works with it: the day and the second within it.
struct DayTime {
    CivilDay day;
    int64_t dayNumber = 0;
    int32_t second = 0;  // 0..86399

    int Hour() const { return second / 3600; }
    int Minute() const { return second / 60 % 60; }
    int Second() const { return second % 60; }
};

// True when every field of a client date-time names a real moment: year
// kMinYear..kMaxYear, a month of the year, a day of that month, a time of day.
inline constexpr int kMinYear = 1970;
inline constexpr int kMaxYear = 9999;
bool ValidDateTime(const VR_PB_DATETIME_S &dt);

// The client date-time as local time (mktime), shifted by shiftSeconds and
// broken down again (localtime). False when the moment is not representable.
bool ShiftLocal(const VR_PB_DATETIME_S &dt, int64_t shiftSeconds, DayTime *out);

// Local midnight of a day as a time stamp (mktime), or -1.
time_t LocalMidnight(const CivilDay &d);

// The day lies too far ahead to hold recordings: its midnight is more than a day
// beyond now plus the camera's zone offset.
bool IsFutureDay(const CivilDay &d, time_t now, int32_t tzInterval);

}  // namespace vr::search

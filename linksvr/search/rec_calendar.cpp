/*
 * Checks client date-times field by field and converts them through the process's local time.
 * mktime turns a date-time or a day into a time stamp, and localtime_r breaks a time stamp back
 * into a day and a second of the day. IsFutureDay builds on LocalMidnight to keep days too far
 * ahead out of a search.
 */
#include "search/rec_calendar.h"

#include <cstring>

namespace vr::search {

bool ValidDateTime(const VR_PB_DATETIME_S &dt)
{
    return dt.u16Year >= kMinYear && dt.u16Year <= kMaxYear && dt.u8Month >= 1 && dt.u8Month <= 12 &&
           dt.u8Day >= 1 && dt.u8Day <= DaysInMonth(dt.u16Year, dt.u8Month) && dt.u8Hour < 24 &&
           dt.u8Minute < 60 && dt.u8Second < 60;
}

bool ShiftLocal(const VR_PB_DATETIME_S &dt, int64_t shiftSeconds, DayTime *out)
{
    struct tm t {};
    t.tm_year = dt.u16Year - 1900;
    t.tm_mon = dt.u8Month - 1;
    t.tm_mday = dt.u8Day;
    t.tm_hour = dt.u8Hour;
    t.tm_min = dt.u8Minute;
    t.tm_sec = dt.u8Second;
    // The value -1 lets mktime decide whether daylight saving applies. mktime also normalises the
    // fields.
    t.tm_isdst = -1;
    const time_t base = mktime(&t);
    if (base == static_cast<time_t>(-1)) {
        return false;
    }
    // The shift can move the moment into another day. For example, 23:30 shifted by +3600 gives
    // 00:30, and dayNumber goes up by one.
    const time_t shifted = base + static_cast<time_t>(shiftSeconds);
    struct tm l {};
    if (localtime_r(&shifted, &l) == nullptr) {
        return false;
    }
    out->day = CivilDay{l.tm_year + 1900, l.tm_mon + 1, l.tm_mday};
    out->dayNumber = DayNumber(out->day);
    // A leap second shows as second 60; it belongs to the same day.
    const int sec = l.tm_sec > 59 ? 59 : l.tm_sec;
    out->second = l.tm_hour * 3600 + l.tm_min * 60 + sec;
    return true;
}

time_t LocalMidnight(const CivilDay &d)
{
    struct tm t {};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_isdst = -1;
    return mktime(&t);
}

bool IsFutureDay(const CivilDay &d, time_t now, int32_t tzInterval)
{
    const time_t midnight = LocalMidnight(d);
    if (midnight == static_cast<time_t>(-1)) {
        return true;  // beyond what the clock can name
    }
    // The comparison is widened to 64 bits, so adding the offset and a day to now cannot overflow
    // a 32-bit time_t.
    return static_cast<int64_t>(midnight) > static_cast<int64_t>(now) + tzInterval + kSecondsPerDay;
}

}  // namespace vr::search

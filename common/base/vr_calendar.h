// Calendar arithmetic of the proleptic Gregorian calendar, with no time zone
// or daylight saving involved: civil days as plain day numbers, month lengths.
#pragma once

#include <cstdint>

namespace vr {

inline constexpr int32_t kSecondsPerDay = 86400;

// A calendar day.
struct CivilDay {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31

    bool operator==(const CivilDay &) const = default;
};

constexpr bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// 28..31, or 0 for a month outside 1..12.
constexpr int DaysInMonth(int64_t year, int month)
{
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// True when the day exists in its month.
constexpr bool IsValidDay(const CivilDay &d) { return d.day >= 1 && d.day <= DaysInMonth(d.year, d.month); }

// Days since 1970-01-01 (negative before it).
int64_t DayNumber(const CivilDay &d);
CivilDay DayFromNumber(int64_t n);
// The day after d.
inline CivilDay NextDay(const CivilDay &d) { return DayFromNumber(DayNumber(d) + 1); }

}  // namespace vr

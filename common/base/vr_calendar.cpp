/*
 * Converts civil dates to and from day counts relative to 1970-01-01. The year is taken to start
 * in March so that the leap day falls at its end, and days are grouped in 400-year eras of 146097
 * days.
 */
#include "base/vr_calendar.h"

namespace vr {

// Day numbers counted in eras of 400 years, which repeat exactly.
int64_t DayNumber(const CivilDay &d)
{
    // Trace for 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, and
    // 4*146097+135080-719468 gives 0.
    const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (d.month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDay DayFromNumber(int64_t n)
{
    n += 719468;
    const int64_t era = (n >= 0 ? n : n - 146096) / 146097;
    const int64_t doe = n - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CivilDay d;
    d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
    return d;
}

}  // namespace vr

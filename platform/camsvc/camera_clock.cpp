/*
 * Converts camera time settings. FindZone looks up a zone by name, and TzLine turns the zone's
 * hour offset into a POSIX TZ string. ParseCameraTime and FormatCameraTime read and write the
 * 32-byte "Y.M.D.h.m.s" field as UTC. CameraClock::Render reparses that field and advances it by
 * the seconds elapsed since setAt_.
 */
#include "camera_clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace camsvc {

namespace {

const Zone kZones[] = {
    {"Pacific/Apia", -11, false},         {"Pacific/Honolulu", -10, false},
    {"America/Anchorage", -9, true},      {"America/Los_Angeles", -8, true},
    {"America/Denver", -7, true},         {"America/Chicago", -6, true},
    {"America/New_York", -5, true},       {"America/Montreal", -4, true},
    {"America/St_Johns", -3.5f, true},    {"America/Thule", -3, true},
    {"Atlantic/South_Georgia", -2, true}, {"Atlantic/Cape_Verde", -1, false},
    {"Europe/Dublin", 0, true},           {"Europe/Brussels", 1, true},
    {"Europe/Athens", 2, true},           {"Asia/Kuwait", 3, false},
    {"Asia/Tehran", 3.5f, true},          {"Asia/Baku", 4, true},
    {"Asia/Kabul", 4.5f, false},          {"Asia/Karachi", 5, false},
    {"Asia/Calcutta", 5.5f, false},       {"Asia/Almaty", 6, false},
    {"Asia/Rangoon", 6.5f, false},        {"Asia/Bangkok", 7, false},
    {"Asia/Hong_Kong", 8, false},         {"Asia/Tokyo", 9, false},
    {"Australia/Adelaide", 9.5f, false},  {"Pacific/Guam", 10, false},
    {"Asia/Magadan", 11, false},          {"Pacific/Auckland", 12, true},
    {"Pacific/Tongatapu", 13, false},     {"Etc/GMT-12", -12, false},
};

}  // namespace

const Zone *FindZone(const uint8_t *name, size_t size)
{
    // The name may fill all size bytes without a NUL. It must match a table name in exact length,
    // so a prefix such as "Asia/Tok" finds nothing.
    const size_t len = strnlen(reinterpret_cast<const char *>(name), size);
    for (const Zone &z : kZones) {
        if (std::strlen(z.name) == len && std::memcmp(z.name, name, len) == 0) {
            return &z;
        }
    }
    return nullptr;
}

std::string TzLine(const Zone &zone, uint32_t dstMode)
{
    // POSIX offsets count west of Greenwich: local time UTC+8 is "STD-8".
    const int minutes = static_cast<int>(std::lround(-zone.hours * 60.0f));
    // Examples: hours 5.5 gives minutes -330, which is "STD-5:30"; hours -3.5 gives 210, which is
    // "STD+3:30"; hours 8 gives "STD-8".
    const int absMin = minutes < 0 ? -minutes : minutes;
    char text[32];
    if (absMin % 60 != 0) {
        (void)std::snprintf(text, sizeof(text), "STD%c%d:%02d", minutes < 0 ? '-' : '+', absMin / 60,
                            absMin % 60);
    } else {
        (void)std::snprintf(text, sizeof(text), "STD%c%d", minutes < 0 ? '-' : '+', absMin / 60);
    }
    std::string line = text;
    // "DST" is appended only when the zone has daylight saving and dstMode is exactly 1.
    if (zone.dst && dstMode == 1) {
        line += "DST";
    }
    return line;
}

bool ParseCameraTime(const uint8_t *text, size_t size, time_t *out)
{
    char buf[33] = {};
    // At most 32 bytes are copied into a 33-byte zeroed buffer, so the text is always terminated.
    std::memcpy(buf, text, size < 32 ? size : 32);
    long v[6] = {};
    const char *p = buf;
    for (int i = 0; i < 6; ++i) {
        // Each number must begin with a digit, which rules out the signs and spaces strtol would
        // otherwise accept.
        if (*p < '0' || *p > '9') {
            return false;
        }
        char *end = nullptr;
        v[i] = std::strtol(p, &end, 10);
        const char want = i < 5 ? '.' : '\0';
        // Each number is at most four characters and must be followed by '.', except the sixth,
        // which must end the text. So "2024.1.2.3.4.5" parses, and a trailing byte makes it fail.
        if (*end != want || end - p > 4) {
            return false;
        }
        p = end + (i < 5 ? 1 : 0);
    }
    // Seconds up to 60 are allowed. The day is checked only against 31, not against the month.
    if (v[0] < 1970 || v[0] > 2100 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 ||
        v[4] > 59 || v[5] > 60) {
        return false;
    }
    tm t{};
    t.tm_year = static_cast<int>(v[0]) - 1900;
    t.tm_mon = static_cast<int>(v[1]) - 1;
    t.tm_mday = static_cast<int>(v[2]);
    t.tm_hour = static_cast<int>(v[3]);
    t.tm_min = static_cast<int>(v[4]);
    t.tm_sec = static_cast<int>(v[5]);
    *out = timegm(&t);
    return true;
}

void FormatCameraTime(time_t t, uint8_t *field)
{
    tm u{};
    gmtime_r(&t, &u);
    char text[32] = {};
    (void)std::snprintf(text, sizeof(text), "%d.%d.%d.%d.%d.%d", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday,
                        u.tm_hour, u.tm_min, u.tm_sec);
    // All 32 bytes are written, with the text zero-padded, so the field must hold at least 32
    // bytes.
    std::memcpy(field, text, sizeof(text));
}

void CameraClock::Render(uint8_t *timeField) const
{
    time_t set = 0;
    if (ParseCameraTime(timeField, 32, &set)) {
        // Example: a field set to "2024.1.1.0.0.0" 90 s after setAt_ renders as "2024.1.1.0.1.30".
        // A field that does not parse is left as it is.
        FormatCameraTime(set + (time(nullptr) - setAt_.load()), timeField);
    }
}

}  // namespace camsvc

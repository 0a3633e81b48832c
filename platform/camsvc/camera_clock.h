// The camera's clock and time zone: the SERVER_TIME_EX record keeps running
// from the moment it was set, and a known zone name is written to the TZ file
// that the servers read.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

namespace camsvc {

struct Zone {
    const char *name;
    float hours;  // local time minus UTC
    bool dst;     // daylight saving may be switched on
};

// The zone of a zone name (a fixed field, possibly without terminator), or null.
const Zone *FindZone(const uint8_t *name, size_t size);

// POSIX TZ text of a zone: "STD-8", "STD+3:30", "STD-1DST" (DST mode 1 in a DST zone).
std::string TzLine(const Zone &zone, uint32_t dstMode);

// Parses "year.month.day.hour.minute.second" as UTC; false when malformed.
bool ParseCameraTime(const uint8_t *text, size_t size, time_t *out);
// Formats t (UTC) as "%d.%d.%d.%d.%d.%d" into a zeroed 32-byte field.
void FormatCameraTime(time_t t, uint8_t *field);

class CameraClock {
public:
    CameraClock() : setAt_(time(nullptr)) {}
    // The stored time text was just written (or loaded).
    void MarkSet() { setAt_ = time(nullptr); }
    // Advances the stored time text of a record by the time since it was set.
    void Render(uint8_t *timeField) const;

private:
    std::atomic<time_t> setAt_;
};

}  // namespace camsvc

// The per-day recording index "recdata.db" on the SD card: 144-byte records in
// the order the recordings were finished (time order), one per recording and day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrrec {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr const char *kIndexFileName = "recdata.db";

// One record, little-endian as stored.
struct RecIndexRecord {
    char szPath[128];   // full path of the recording, NUL-terminated ("avi" or "264")
    uint32_t u32Type;   // event type of the recording
    uint32_t u32Start;  // seconds since the day's midnight
    uint32_t u32End;    // seconds since the day's midnight, exclusive (at most 86400)
    uint32_t u32Size;   // file size in bytes
};
static_assert(sizeof(RecIndexRecord) == 144);

// A calendar date.
struct RecDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31

    bool operator==(const RecDate &) const = default;
};

// "YYYYMMDD", the name of a day directory.
std::string DayDirName(const RecDate &date);
// The day after date (calendar arithmetic, no time zone involved).
RecDate NextDay(const RecDate &date);
// Days in the month (28..31), 0 for an invalid month.
int DaysInMonth(int year, int month);

// Fills a record; false when the path does not fit its 128 bytes.
bool MakeIndexRecord(RecIndexRecord &rec, const std::string &path, uint32_t type, uint32_t start,
                     uint32_t end, uint32_t size);
// Appends one record to dayDir/recdata.db (creating the directory and file) with a
// single append-mode write, so concurrent recorders never interleave records.
// Returns 0 or -1.
int AppendIndexRecord(const std::string &dayDir, const RecIndexRecord &rec);
// All whole records of an index file; a trailing partial record is ignored.
std::vector<RecIndexRecord> ReadIndexFile(const std::string &dbPath);

// mkdir -p; true when the directory exists afterwards.
bool MakeDirs(const std::string &dir);

}  // namespace vrrec

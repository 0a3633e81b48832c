// Reading the per-day recording index "recdata.db": 144-byte little-endian
// records {path[128], event type, start, end, size}, start and end in seconds
// of the day. The file comes from the SD card and is treated as hostile: a
// trailing partial record is ignored, records whose times cannot describe a
// span of the day are skipped, and a stored path is only used after it has
// been checked to name a file inside the SD card directory.
#pragma once

#include <cstdint>
#include <cstdio>

#include "search/rec_calendar.h"

namespace vr::search {

inline constexpr uint32_t kIndexRecordSize = 144;
inline constexpr uint32_t kIndexPathSize = 128;

struct IndexRecord {
    char szPath[kIndexPathSize];  // as stored; not necessarily terminated
    uint32_t u32Type;
    uint32_t u32Start;  // seconds of the day
    uint32_t u32End;    // exclusive
    uint32_t u32Size;
};

// Decodes one stored record (kIndexRecordSize bytes).
IndexRecord DecodeIndexRecord(const unsigned char *raw);
// start < end <= 86400: the record describes a span of its day.
bool RecordTimesValid(const IndexRecord &rec);

// "<SD root>/YYYYMMDD/recdata.db" into out; false when it does not fit.
bool DayIndexPath(const CivilDay &day, char *out, size_t size);
// "<IPC root>/tmpfs/sd" without a trailing slash.
const char *SdRoot();

// Reads the valid records of one day's index, in file order.
class IndexReader {
public:
    IndexReader() = default;
    ~IndexReader();
    IndexReader(const IndexReader &) = delete;
    IndexReader &operator=(const IndexReader &) = delete;

    // Opens the day's index; false when it cannot be opened.
    bool Open(const char *path);
    // The next record with valid times; false at the end of the file.
    bool Next(IndexRecord *rec);
    // Position in the file (counting every stored record, valid or not) of the
    // record Next returned last; after the end, the number of whole records.
    uint64_t Position() const { return read_ == 0 ? 0 : read_ - 1; }
    uint64_t RecordsRead() const { return read_; }
    void Close();

private:
    FILE *file_ = nullptr;
    uint64_t read_ = 0;
};

// Turns a stored path into the path of a recording inside the SD card: the
// stored text must be terminated within its 128 bytes, name a file below the
// SD root (a path under the camera's standard root "/mnt/mtd/ipc" is taken
// relative to the IPC root in use) and, with symbolic links resolved, still
// lie inside the SD root. On success the (mapped, unresolved) path is written
// to out (128 bytes) and true returned.
bool ResolveRecordingPath(const char *stored, char *out);

// A stored path for the log: at most 128 bytes, up to its terminator, with
// control bytes shown as "?".
struct LogPath {
    explicit LogPath(const char *stored);
    char text[kIndexPathSize + 1];
};

}  // namespace vr::search

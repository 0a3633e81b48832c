// The per-day recording index "recdata.db" that the camera's recorder keeps in
// every day directory of the SD card: 144-byte little-endian records
// {path[128], event type, start, end, size}, start and end in seconds of the
// day, in the order the recordings were finished. The recorder appends them;
// the servers only read them.
//
// An index comes from the SD card and is treated as hostile: it is opened only
// as a regular file and never through a symbolic link, a trailing partial
// record is ignored, at most kMaxIndexRecords records are read, records whose
// times cannot describe a span of the day are skipped, and a scan ends as soon
// as its owner's stop check says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/unique_fd.h"

namespace vrrec {

inline constexpr uint32_t kIndexRecordSize = 144;
inline constexpr uint32_t kIndexPathSize = 128;
inline constexpr char kIndexFileName[] = "recdata.db";
inline constexpr uint32_t kSecondsPerDay = 86400;
// A recording of every second of the day, twice over (main and sub stream).
inline constexpr uint64_t kMaxIndexRecords = 2 * uint64_t{kSecondsPerDay};

struct IndexRecord {
    char szPath[kIndexPathSize];  // as stored; terminated when it was written right
    uint32_t u32Type;             // event type
    uint32_t u32Start;            // seconds of the day
    uint32_t u32End;              // exclusive, at most 86400
    uint32_t u32Size;             // file size in bytes
};

IndexRecord DecodeIndexRecord(const uint8_t *raw);
void EncodeIndexRecord(const IndexRecord &rec, uint8_t *raw);
// start < end <= 86400: the record describes a span of its day.
bool RecordTimesValid(const IndexRecord &rec);

// Reads one day's index front to back.
class IndexReader {
public:
    // Asked between blocks of records; true ends the scan.
    using StopCheck = std::function<bool()>;

    IndexReader() = default;
    explicit IndexReader(StopCheck stop) : stop_(std::move(stop)) {}
    IndexReader(const IndexReader &) = delete;
    IndexReader &operator=(const IndexReader &) = delete;

    // Opens the index at path: a regular file, not through a symbolic link
    // (O_NOFOLLOW), without waiting on a special file (O_NONBLOCK). False when
    // it cannot be opened or is no regular file.
    bool Open(const char *path);
    // Takes an index already open for reading (checked the same way).
    bool Open(vr::UniqueFd fd);

    // The next record with valid times; false at the end, at the bound or when stopped.
    bool Next(IndexRecord *rec);
    // The next whole record as stored, whatever its times.
    bool NextStored(IndexRecord *rec);

    // Position in the file (counting every stored record, valid or not) of the
    // record returned last; after the end, the number of whole records read.
    uint64_t Position() const { return read_ == 0 ? 0 : read_ - 1; }
    uint64_t RecordsRead() const { return read_; }
    // The last scan ended because the stop check said so.
    bool Stopped() const { return stopped_; }

    void Close();

private:
    bool Fill();

    static constexpr size_t kBlockRecords = 64;

    vr::UniqueFd fd_;
    StopCheck stop_;
    uint64_t read_ = 0;
    bool stopped_ = false;
    uint8_t block_[kBlockRecords * kIndexRecordSize] = {};
    size_t blockLen_ = 0;  // whole records in block_, in bytes
    size_t blockPos_ = 0;
};

}  // namespace vrrec

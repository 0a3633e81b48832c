/*
 * Decodes and scans the per-day index. IndexReader fetches whole 144-byte records in blocks of up
 * to 64 with positioned reads. NextStored hands them out one at a time, refilling when a block is
 * used up, and Next skips records whose times fail RecordTimesValid. read_ counts every record
 * handed out; it sets the file offset of the next block and enforces kMaxIndexRecords. Close
 * resets read_, so each Open starts at record 0.
 */
#include "record/rec_index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/vr_le.h"

namespace vrrec {

IndexRecord DecodeIndexRecord(const uint8_t *raw)
{
    IndexRecord rec;
    // The path is copied as stored, and no terminator is added.
    std::memcpy(rec.szPath, raw, kIndexPathSize);
    // The numeric fields follow the path at 128, 132, 136 and 140, all little-endian.
    rec.u32Type = vr::GetLe32(raw + 128);
    rec.u32Start = vr::GetLe32(raw + 132);
    rec.u32End = vr::GetLe32(raw + 136);
    rec.u32Size = vr::GetLe32(raw + 140);
    return rec;
}

void EncodeIndexRecord(const IndexRecord &rec, uint8_t *raw)
{
    std::memcpy(raw, rec.szPath, kIndexPathSize);
    vr::PutLe32(raw + 128, rec.u32Type);
    vr::PutLe32(raw + 132, rec.u32Start);
    vr::PutLe32(raw + 136, rec.u32End);
    vr::PutLe32(raw + 140, rec.u32Size);
}

bool RecordTimesValid(const IndexRecord &rec)
{
    // For example, 3600 to 7200 passes, while start equal to end, or an end of 86401, fails.
    return rec.u32Start < rec.u32End && rec.u32End <= kSecondsPerDay;
}

bool IndexReader::Open(const char *path)
{
    Close();
    if (path == nullptr) {
        return false;
    }
    return Open(vr::UniqueFd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)));
}

bool IndexReader::Open(vr::UniqueFd fd)
{
    Close();
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    fd_ = std::move(fd);
    return true;
}

void IndexReader::Close()
{
    fd_.Reset();
    read_ = 0;
    stopped_ = false;
    blockLen_ = 0;
    blockPos_ = 0;
}

// Reads the next block of whole records; a partial record at the end of the
// file is left unread.
bool IndexReader::Fill()
{
    if (!fd_ || read_ >= kMaxIndexRecords) {
        return false;
    }
    // The stop check runs only when a new block is needed, so up to 64 records can pass between
    // checks.
    if (stop_ && stop_()) {
        stopped_ = true;
        return false;
    }
    const uint64_t left = kMaxIndexRecords - read_;
    // The last block is trimmed so read_ never passes the bound: with 10 records left, only 10 are
    // requested.
    const size_t records = left < kBlockRecords ? static_cast<size_t>(left) : kBlockRecords;
    const size_t want = records * kIndexRecordSize;
    // Positioned reads of whole records: a record the recorder is still
    // appending is read again whole next time, never half.
    const auto offset = static_cast<off_t>(read_ * kIndexRecordSize);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd_.Get(), block_ + got, want - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file (0) or any other error ends the loop, keeping what was read so far.
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    // For example, 300 bytes read gives 288, which is two records. The 12 leftover bytes are read
    // again whole by the next Fill, which starts at read_ x 144.
    blockLen_ = got - got % kIndexRecordSize;
    blockPos_ = 0;
    return blockLen_ > 0;
}

bool IndexReader::NextStored(IndexRecord *rec)
{
    if (blockPos_ >= blockLen_ && !Fill()) {
        return false;
    }
    *rec = DecodeIndexRecord(block_ + blockPos_);
    blockPos_ += kIndexRecordSize;
    ++read_;
    return true;
}

bool IndexReader::Next(IndexRecord *rec)
{
    // Invalid records still advance read_, so Position and RecordsRead count them too.
    while (NextStored(rec)) {
        if (RecordTimesValid(*rec)) {
            return true;
        }
    }
    return false;
}

}  // namespace vrrec

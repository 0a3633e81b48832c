/*
 * Supports the per-day index: naming a day directory, filling a fixed-size record, creating
 * directories, appending one encoded record and reading a file back. AppendIndexRecord first
 * ensures the directory with MakeDirs, then opens the index in append mode and writes one
 * kIndexRecordSize buffer. ReadIndexFile collects every record that IndexReader yields.
 */
#include "rec_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

namespace vrrec {

std::string DayDirName(const RecDate &date)
{
    char name[32];
    // For example, 2026-01-05 gives "20260105"; %4d pads a year below 1000 with spaces, not zeros.
    std::snprintf(name, sizeof name, "%4d%02d%02d", date.year, date.month, date.day);
    return name;
}

bool MakeIndexRecord(RecIndexRecord &rec, const std::string &path, uint32_t type, uint32_t start,
                     uint32_t end, uint32_t size)
{
    std::memset(&rec, 0, sizeof rec);
    // The path needs one spare byte, so at most 127 characters fit; the memset above supplies the
    // terminating zero.
    if (path.size() >= sizeof rec.szPath) {
        return false;
    }
    std::memcpy(rec.szPath, path.c_str(), path.size());
    rec.u32Type = type;
    rec.u32Start = start;
    rec.u32End = end;
    rec.u32Size = size;
    return true;
}

bool MakeDirs(const std::string &dir)
{
    if (dir.empty()) {
        return false;
    }
    // Each prefix that ends before a '/' is created, then the full path. Starting at 1 skips the
    // leading "/" of an absolute path, and EEXIST is accepted even for a plain file, which the
    // final stat rejects.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            const std::string part = dir.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int AppendIndexRecord(const std::string &dayDir, const RecIndexRecord &rec)
{
    if (!MakeDirs(dayDir)) {
        return -1;
    }
    const std::string db = dayDir + "/" + kIndexFileName;
    vr::UniqueFd fd(::open(db.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) {
        return -1;
    }
    uint8_t raw[kIndexRecordSize];
    EncodeIndexRecord(rec, raw);
    // A short write counts as failure.
    return ::write(fd.Get(), raw, sizeof raw) == static_cast<ssize_t>(sizeof raw) ? 0 : -1;
}

std::vector<RecIndexRecord> ReadIndexFile(const std::string &dbPath)
{
    std::vector<RecIndexRecord> records;
    IndexReader reader;
    if (!reader.Open(dbPath.c_str())) {
        return records;
    }
    RecIndexRecord rec{};
    while (reader.NextStored(&rec)) {
        // Forces a terminating zero so that szPath is always a C string.
        rec.szPath[sizeof rec.szPath - 1] = '\0';
        records.push_back(rec);
    }
    return records;
}

}  // namespace vrrec

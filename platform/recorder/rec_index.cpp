#include "rec_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vrrec {

std::string DayDirName(const RecDate &date)
{
    char name[32];
    std::snprintf(name, sizeof name, "%4d%02d%02d", date.year, date.month, date.day);
    return name;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

RecDate NextDay(const RecDate &date)
{
    RecDate next = date;
    if (++next.day > DaysInMonth(next.year, next.month)) {
        next.day = 1;
        if (++next.month > 12) {
            next.month = 1;
            ++next.year;
        }
    }
    return next;
}

bool MakeIndexRecord(RecIndexRecord &rec, const std::string &path, uint32_t type, uint32_t start,
                     uint32_t end, uint32_t size)
{
    std::memset(&rec, 0, sizeof rec);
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
    const int fd = ::open(db.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    const ssize_t n = ::write(fd, &rec, sizeof rec);
    const bool closed = ::close(fd) == 0;
    return n == static_cast<ssize_t>(sizeof rec) && closed ? 0 : -1;
}

std::vector<RecIndexRecord> ReadIndexFile(const std::string &dbPath)
{
    std::vector<RecIndexRecord> records;
    FILE *f = std::fopen(dbPath.c_str(), "rb");
    if (f == nullptr) {
        return records;
    }
    RecIndexRecord rec{};
    while (std::fread(&rec, sizeof rec, 1, f) == 1) {
        rec.szPath[sizeof rec.szPath - 1] = '\0';
        records.push_back(rec);
    }
    std::fclose(f);
    return records;
}

}  // namespace vrrec

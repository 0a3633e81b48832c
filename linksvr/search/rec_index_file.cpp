/*
 * Decodes the 144-byte records of a day index and reads them in sequence through IndexReader. The
 * calls go Open, then Next until it returns false, with Position giving the file position of the
 * last record returned. Records whose times are invalid are skipped, but they are still counted in
 * read_. Paths are built from the SD root, which is computed once. ResolveRecordingPath maps a
 * stored path, then checks it both by text and with links resolved before it copies the path out.
 */
#include "search/rec_index_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "base/vr_path.h"

namespace vr::search {

namespace {

constexpr char kCameraRoot[] = "/mnt/mtd/ipc/";
constexpr size_t kCameraRootLen = sizeof(kCameraRoot) - 1;

// Decodes little-endian byte by byte, whatever the host's byte order.
uint32_t Le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string MakeSdRoot()
{
    char path[PATH_MAX];
    return VR_MakePath(path, sizeof(path), "tmpfs/sd") == 0 ? std::string(path) : std::string();
}

}  // namespace

// Record layout: the path in bytes 0..127, then type at 128, start at 132, end at 136 and size at
// 140.
IndexRecord DecodeIndexRecord(const unsigned char *raw)
{
    IndexRecord rec;
    std::memcpy(rec.szPath, raw, kIndexPathSize);
    rec.u32Type = Le32(raw + 128);
    rec.u32Start = Le32(raw + 132);
    rec.u32End = Le32(raw + 136);
    rec.u32Size = Le32(raw + 140);
    return rec;
}

bool RecordTimesValid(const IndexRecord &rec)
{
    // For example, start 100 with end 100 is rejected, while end 86400 is accepted.
    return rec.u32Start < rec.u32End && rec.u32End <= static_cast<uint32_t>(kSecondsPerDay);
}

const char *SdRoot()
{
    // The local static is initialised only once, even when several list threads call this at the
    // same time.
    static const std::string root = MakeSdRoot();
    return root.c_str();
}

bool DayIndexPath(const CivilDay &day, char *out, size_t size)
{
    const int n =
        std::snprintf(out, size, "%s/%4d%02d%02d/recdata.db", SdRoot(), day.year, day.month, day.day);
    // n of size or more means the output was truncated.
    return n > 0 && static_cast<size_t>(n) < size;
}

IndexReader::~IndexReader()
{
    Close();
}

bool IndexReader::Open(const char *path)
{
    Close();
    // read_ is reset so that positions count from the start of the new file.
    read_ = 0;
    file_ = std::fopen(path, "rb");
    return file_ != nullptr;
}

bool IndexReader::Next(IndexRecord *rec)
{
    if (file_ == nullptr) {
        return false;
    }
    unsigned char raw[kIndexRecordSize];
    // A trailing partial record makes fread return less, which ends the loop.
    while (std::fread(raw, 1, sizeof(raw), file_) == sizeof(raw)) {
        ++read_;
        *rec = DecodeIndexRecord(raw);
        if (RecordTimesValid(*rec)) {
            return true;
        }
    }
    return false;
}

void IndexReader::Close()
{
    if (file_ != nullptr) {
        (void)std::fclose(file_);  // read only: nothing is lost when closing fails
        file_ = nullptr;
    }
}

bool ResolveRecordingPath(const char *stored, char *out)
{
    const size_t len = strnlen(stored, kIndexPathSize);
    // A length of 128 means there is no terminator within the stored bytes.
    if (len == 0 || len == kIndexPathSize) {
        return false;
    }
    std::string path(stored, len);
    const std::string root = VR_IpcRoot();
    // Remapping happens only when the IPC root in use differs from the camera's standard root.
    if (path.compare(0, kCameraRootLen, kCameraRoot) == 0 && root + "/" != kCameraRoot) {
        path = root + "/" + path.substr(kCameraRootLen);
    }
    // The path must leave room for a terminator in the 128-byte output.
    if (path.size() >= kIndexPathSize) {
        return false;
    }
    const std::string sdRoot = SdRoot();
    // Comparing against the root plus "/" keeps a sibling directory with the same prefix from
    // matching.
    if (sdRoot.empty() || path.compare(0, sdRoot.size() + 1, sdRoot + "/") != 0) {
        return false;
    }

    // The lexical prefix is not enough: ".." components or links may lead out.
    char realSd[PATH_MAX];
    char realFile[PATH_MAX];
    if (realpath(sdRoot.c_str(), realSd) == nullptr || realpath(path.c_str(), realFile) == nullptr) {
        return false;
    }
    const size_t sdLen = std::strlen(realSd);
    // The character after the prefix must be '/'. This rejects the root itself and any directory
    // that only shares its name prefix.
    if (std::strncmp(realFile, realSd, sdLen) != 0 || realFile[sdLen] != '/') {
        return false;
    }
    struct stat st {};
    if (stat(realFile, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // out is zero-filled first, so the path written into it is always terminated.
    std::memset(out, 0, kIndexPathSize);
    std::memcpy(out, path.c_str(), path.size());
    return true;
}

LogPath::LogPath(const char *stored)
{
    const size_t len = strnlen(stored, kIndexPathSize);
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(stored[i]);
        text[i] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    text[len] = '\0';
}

}  // namespace vr::search

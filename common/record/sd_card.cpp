/*
 * Maps index paths stored by the recorder onto the SD card below the IPC root in use and opens the
 * recordings they name. Resolve does the shared work for ResolveRecordingPath and OpenRecording:
 * it bounds the stored text, rewrites the camera's standard root and requires both the lexical and
 * the real path to lie inside SdRoot. SdRoot is computed once, on first use.
 */
#include "record/sd_card.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/vr_path.h"

namespace vrrec {

namespace {

constexpr char kCameraRoot[] = "/mnt/mtd/ipc/";
// The length without the terminator, 13 bytes.
constexpr size_t kCameraRootLen = sizeof(kCameraRoot) - 1;

std::string MakeSdRoot()
{
    char path[PATH_MAX];
    // An empty root on failure makes Resolve refuse every path.
    return VR_MakePath(path, sizeof(path), "tmpfs/sd") == 0 ? std::string(path) : std::string();
}

// The stored path mapped to the IPC root in use, and its resolved form inside
// the resolved SD root. False when it is unusable.
bool Resolve(const char *stored, std::string *mapped, std::string *resolved)
{
    const size_t len = strnlen(stored, kIndexPathSize);
    // A length of kIndexPathSize means no terminator within the stored bytes.
    if (len == 0 || len == kIndexPathSize) {
        return false;
    }
    std::string path(stored, len);
    const std::string root = VR_IpcRoot();
    // For example, with the IPC root "/opt/ipc", "/mnt/mtd/ipc/tmpfs/sd/a.264" becomes
    // "/opt/ipc/tmpfs/sd/a.264". When the root in use is the camera root, the path stays as it is.
    if (path.compare(0, kCameraRootLen, kCameraRoot) == 0 && root + "/" != kCameraRoot) {
        path = root + "/" + path.substr(kCameraRootLen);
    }
    // The mapped path must fit CopyOut's kIndexPathSize bytes together with its terminator.
    if (path.size() >= kIndexPathSize) {
        return false;
    }
    const std::string sdRoot = SdRoot();
    // The trailing slash rejects the root itself and siblings such as "/opt/ipc/tmpfs/sd2/x".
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
    // Requiring '/' right after the prefix applies the same sibling rule to the resolved paths.
    if (std::strncmp(realFile, realSd, sdLen) != 0 || realFile[sdLen] != '/') {
        return false;
    }
    *mapped = std::move(path);
    *resolved = realFile;
    return true;
}

void CopyOut(const std::string &path, char *out)
{
    // Zero-filling first leaves the rest terminated, since Resolve keeps the path below
    // kIndexPathSize.
    std::memset(out, 0, kIndexPathSize);
    std::memcpy(out, path.c_str(), path.size());
}

}  // namespace

const char *SdRoot()
{
    // A function-local static is initialized once, even with concurrent first calls.
    static const std::string root = MakeSdRoot();
    return root.c_str();
}

bool DayIndexPath(const vr::CivilDay &day, char *out, size_t size)
{
    const int n = std::snprintf(out, size, "%s/%4d%02d%02d/%s", SdRoot(), day.year, day.month, day.day,
                                kIndexFileName);
    // snprintf returns the length the text would have needed; a value of size or more means it was
    // cut.
    return n > 0 && static_cast<size_t>(n) < size;
}

bool ResolveRecordingPath(const char *stored, char *out)
{
    std::string mapped;
    std::string resolved;
    struct stat st {};
    // stat on the resolved path checks the file that realpath found, not a link.
    if (!Resolve(stored, &mapped, &resolved) || stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    CopyOut(mapped, out);
    return true;
}

bool OpenRecording(const char *stored, RecordingFile *out)
{
    std::string mapped;
    std::string resolved;
    if (!Resolve(stored, &mapped, &resolved)) {
        return false;
    }
    // O_NOFOLLOW refuses a link put in place of the resolved file after the check.
    vr::UniqueFd fd(open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // Reads of a regular file never wait anyway; the flag only kept the open
    // from waiting on a special file.
    const int flags = fcntl(fd.Get(), F_GETFL);
    // Clearing O_NONBLOCK restores normal blocking reads on the fd.
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return false;
    }
    out->fd = std::move(fd);
    CopyOut(mapped, out->szPath);
    // The size comes from fstat on the same fd the reads use.
    out->u64Size = static_cast<uint64_t>(st.st_size);
    return true;
}

LogPath::LogPath(const char *stored)
{
    const size_t len = strnlen(stored, kIndexPathSize);
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(stored[i]);
        // Control bytes such as newline or escape are replaced, so one path stays on one log line.
        text[i] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    // text holds kIndexPathSize + 1 bytes, so even a full 128-byte path has room for this
    // terminator.
    text[len] = '\0';
}

}  // namespace vrrec

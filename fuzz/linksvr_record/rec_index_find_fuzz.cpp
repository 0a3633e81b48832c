// Arbitrary bytes as a day's "recdata.db" and as the moment looked up in it.
// The lookup must never read outside the records, and whatever it returns must
// be a terminated path of a regular file inside the SD card directory; a
// recording it opens must be such a file too.
//
// Input: 8 bytes of client date-time (only the time of day is used; the date is
// fixed so that the index is found), then the index file.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/vr_le.h"
#include "search/record_search.h"

namespace {

std::string g_sd;
std::string g_index;

// True when real (a resolved path) names a regular file inside the card.
bool InsideCard(const char *real)
{
    char realSd[PATH_MAX];
    struct stat st {};
    return realpath(g_sd.c_str(), realSd) != nullptr && std::strncmp(real, realSd, std::strlen(realSd)) == 0 &&
           real[std::strlen(realSd)] == '/' && stat(real, &st) == 0 && S_ISREG(st.st_mode);
}

void WriteAll(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        abort();
    }
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/fuzz_rec_index_XXXXXX";
    const char *root = mkdtemp(tmpl);
    if (root == nullptr) {
        abort();
    }
    // Set before the first lookup: the IPC root is read once.
    setenv("IPC_ROOT", root, 1);
    const std::string base = root;
    g_sd = base + "/tmpfs/sd";
    mkdir((base + "/tmpfs").c_str(), 0755);
    mkdir(g_sd.c_str(), 0755);
    mkdir((g_sd + "/20200303").c_str(), 0755);
    g_index = g_sd + "/20200303/recdata.db";
    // Files the index may name: inside the card, outside it, and a link out.
    const uint8_t one = 1;
    WriteAll(g_sd + "/20200303/a.avi", &one, 1);
    WriteAll(base + "/outside.avi", &one, 1);
    symlink((base + "/outside.avi").c_str(), (g_sd + "/20200303/link.avi").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8) {
        return 0;
    }
    WriteAll(g_index, data + 8, size - 8);
    const uint32_t dateWord = 2020u | 3u << 16 | 3u << 24;
    const uint32_t timeWord = vr::GetLe32(data + 4);
    char path[VR_PB_PATH_SIZE];
    std::memset(path, 0x5a, sizeof(path));
    uint32_t recSize = 0;
    if (VR_ORB_Platform_FindFile(dateWord, timeWord, path, &recSize) == 0) {
        const size_t len = strnlen(path, sizeof(path));
        if (len == sizeof(path)) {
            abort();  // not terminated
        }
        char real[PATH_MAX];
        if (realpath(path, real) == nullptr || !InsideCard(real)) {
            abort();  // a file outside the card
        }
    }
    vrrec::RecordingFile file;
    if (VR_PB_FindRecording(dateWord, timeWord, &file, &recSize) == 0) {
        // What was opened, by the descriptor itself.
        char link[64];
        char real[PATH_MAX] = {};
        std::snprintf(link, sizeof(link), "/proc/self/fd/%d", file.fd.Get());
        if (readlink(link, real, sizeof(real) - 1) <= 0 || !InsideCard(real) ||
            strnlen(file.szPath, sizeof(file.szPath)) == sizeof(file.szPath)) {
            abort();
        }
    }
    // The month map only looks at which days have an index.
    unsigned char map[VR_PB_MONTH_MAP_SIZE];
    if (VR_Device_PB_MonthQuery(2020, 3, map) != 0 || map[2] != 1) {
        abort();
    }
    return 0;
}

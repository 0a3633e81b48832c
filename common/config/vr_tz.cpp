// The time-zone file: its first line is a POSIX TZ string whose standard-time
// name is STD; the offset after it gives local time minus UTC.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/config_files.h"
#include "config/vr_config.h"

using namespace vr::config;

namespace {

constexpr size_t kTZLineMax = 100;  // first line, at most 99 characters
// Zone offsets are at most 24:59:59 from UTC; anything beyond is garbage.
constexpr int64_t kOffsetMax = 24 * 3600 + 59 * 60 + 59;
// Bigger numbers saturate here, far outside any valid offset yet free of overflow.
constexpr int64_t kFieldCap = 1000000000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// hours[:minutes[:seconds]] in seconds, each field a signed decimal number with
// optional leading blanks; missing trailing fields count 0.
int64_t ParseHms(const char *s)
{
    static constexpr int64_t kScale[3] = {3600, 60, 1};
    int64_t total = 0;
    for (int field = 0; field < 3; ++field) {
        if (field > 0) {
            if (*s != ':') {
                break;
            }
            ++s;
        }
        while (IsSpace(*s)) {
            ++s;
        }
        bool negative = false;
        if (*s == '+' || *s == '-') {
            negative = *s == '-';
            ++s;
        }
        if (!IsDigit(*s)) {
            break;
        }
        int64_t v = 0;
        for (; IsDigit(*s); ++s) {
            v = v * 10 + (*s - '0');
            if (v > kFieldCap) {
                v = kFieldCap;
            }
        }
        total += (negative ? -v : v) * kScale[field];
    }
    return total;
}

// The line for the log: without its line end and with control bytes shown as "?".
void Printable(char *line)
{
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) {
        line[--len] = '\0';
    }
    for (char *p = line; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
            *p = '?';
        }
    }
}

}  // namespace

extern "C" int32_t VR_INI_ParseTZLine(const char *line)
{
    if (line == nullptr) {
        return 0;
    }
    int64_t offset = 0;
    if (const char *p = std::strstr(line, "STD+"); p != nullptr) {
        offset = -ParseHms(p + 4);
    }
    // East of UTC wins when a line carries both.
    if (const char *p = std::strstr(line, "STD-"); p != nullptr) {
        offset = ParseHms(p + 4);
    }
    if (offset > kOffsetMax || offset < -kOffsetMax) {
        return 0;
    }
    return static_cast<int32_t>(offset);
}

extern "C" int VR_INI_ReadTZFile(const char *path, const char *logPrefix, int32_t *ps32Interval)
{
    if (path == nullptr || ps32Interval == nullptr) {
        return -1;
    }
    const char *prefix = logPrefix != nullptr ? logPrefix : "";
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        std::printf("%sopen TZ file(%s) failed!\n", prefix, path);
        return -1;
    }
    char line[kTZLineMax] = "";
    if (std::fgets(line, sizeof(line), f) == nullptr) {
        line[0] = '\0';
    }
    std::fclose(f);

    *ps32Interval = VR_INI_ParseTZLine(line);
    Printable(line);
    std::printf("%sTZ: %s\n", prefix, line);
    std::printf("%sTZInterval: %d\n", prefix, static_cast<int>(*ps32Interval));
    return 0;
}

extern "C" int VR_INI_GetTZ(void)
{
    char path[kPathMax];
    if (!ConfPath(path, sizeof(path), kTZFile)) {
        std::printf("VR_INI_GetTZ: path of %s too long!\n", kTZFile);
        return -1;
    }
    return VR_INI_ReadTZFile(path, "VR_INI_GetTZ: ", &g_s32TZInterval);
}

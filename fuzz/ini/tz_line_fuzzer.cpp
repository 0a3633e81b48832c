// The time-zone line parser against a plain strstr/sscanf reading of the same
// line: they must agree wherever the numbers are small enough for sscanf to be
// well defined, and the result must always be a valid zone offset.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/vr_config.h"

namespace {

constexpr int64_t kOffsetMax = 24 * 3600 + 59 * 60 + 59;

int64_t Reference(const char *line)
{
    int64_t offset = 0;
    if (const char *p = std::strstr(line, "STD+"); p != nullptr) {
        int h = 0, m = 0, s = 0;
        std::sscanf(p + 4, "%d:%d:%d", &h, &m, &s);
        offset = -(static_cast<int64_t>(h) * 3600 + m * 60 + s);
    }
    if (const char *p = std::strstr(line, "STD-"); p != nullptr) {
        int h = 0, m = 0, s = 0;
        std::sscanf(p + 4, "%d:%d:%d", &h, &m, &s);
        offset = static_cast<int64_t>(h) * 3600 + m * 60 + s;
    }
    return offset > kOffsetMax || offset < -kOffsetMax ? 0 : offset;
}

// True when no run of digits is longer than six, so that no %d overflows.
bool SmallNumbers(const std::string &s)
{
    size_t run = 0;
    for (const char c : s) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > 6) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The file's first line as read: at most 99 bytes, a C string.
    const std::string line(reinterpret_cast<const char *>(data), std::min<size_t>(size, 99));
    const int32_t offset = VR_INI_ParseTZLine(line.c_str());
    if (offset > kOffsetMax || offset < -kOffsetMax) {
        std::abort();
    }
    if (SmallNumbers(line) && offset != Reference(line.c_str())) {
        std::fprintf(stderr, "tz: %d, sscanf reading %lld\n", offset, static_cast<long long>(Reference(line.c_str())));
        std::abort();
    }
    return 0;
}

#include <strings.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "playback/pb_internal.h"

namespace vr::playback {

KindCheck KindOfPath(const char *path, RecKind *kind)
{
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr) {
        return KindCheck::kNoExtension;
    }
    if (strcasecmp(dot + 1, "avi") == 0) {
        *kind = RecKind::kAvi;
        return KindCheck::kOk;
    }
    if (strcasecmp(dot + 1, "264") == 0) {
        *kind = RecKind::kH264;
        return KindCheck::kOk;
    }
    return KindCheck::kUnsupported;
}

void SleepUnless(uint32_t ms, const std::atomic<uint32_t> &flag)
{
    constexpr uint32_t kStepMs = 10;
    while (ms > 0 && flag.load() == 0) {
        const uint32_t step = ms < kStepMs ? ms : kStepMs;
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
        ms -= step;
    }
}

}  // namespace vr::playback

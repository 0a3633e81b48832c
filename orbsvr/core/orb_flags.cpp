/*
 * Defines the three process control words, the global mutex and sleep helpers.
 * VR_ORB_SleepUnlessStopping re-reads the stop words at each step, so a long wait ends soon after
 * a signal or the stop sequence; VR_ORB_SleepMs sleeps for the full time.
 */
#include "core/orb_flags.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

std::atomic<int> s32SignalFlag{0};
std::atomic<int> s32RestartFlag{0};
std::atomic<int> s32ExitFlag{0};

namespace {
constexpr unsigned kStepMs = 50;
}

std::mutex &VR_ORB_GlobalMutex()
{
    // Never destroyed: detached threads may still take it while the process ends.
    static auto *mutex = new std::mutex();
    return *mutex;
}

bool VR_ORB_Stopping()
{
    // A restart request alone does not count as stopping.
    return s32SignalFlag != 0 || s32ExitFlag != 0;
}

void VR_ORB_SleepMs(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool VR_ORB_SleepUnlessStopping(unsigned ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (VR_ORB_Stopping()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return true;
        }
        // Each step sleeps at most 50 ms, so a 1000 ms wait makes about 20 checks and sees a stop
        // within one step. A wait of 0 returns true at once unless stopping.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(kStepMs)));
    }
}

void VR_ORB_PrintTime(const char *what)
{
    // localtime_r is not required to call tzset, so it is called here to pick up the current time
    // zone.
    tzset();
    const time_t now = time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    printf("orb: %s: %4d-%02d-%02d %02d:%02d:%02d\n", what, lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
           lt.tm_hour, lt.tm_min, lt.tm_sec);
}

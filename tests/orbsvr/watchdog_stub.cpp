// The watchdog around a stand-in server child. STUB_MODE tells the child what
// to do: "serve" (until a stop signal), "fail" (a failed start-up), "restart"
// (a restart request after 200 ms) or "fault" (a real memory fault).
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/orb_flags.h"
#include "core/watchdog.h"

namespace {

long long NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int Serve()
{
    const char *mode = std::getenv("STUB_MODE");
    const std::string m = mode != nullptr ? mode : "serve";
    printf("stub: start %d %lld\n", static_cast<int>(getpid()), NowMs());
    if (m == "fail") {
        return kOrbExitStartFailed;
    }
    if (m == "restart") {
        VR_ORB_SleepMs(200);
        return kOrbExitRestart;
    }
    if (m == "fault") {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    }
    while (s32SignalFlag == 0) {
        VR_ORB_SleepMs(10);
    }
    printf("stub: exit. signal %d\n", s32SignalFlag.load());
    return kOrbExitStopped;
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return VR_ORB_Watchdog(Serve);
}

/*
 * Keeps the device registered and accepts sessions. thread_ORBListen starts thread_DeviceLogin on
 * a service worker, then gives each session from ORB_Listen a thread of its own. Meanwhile the
 * login retries every 5 s and records its state in the flag file.
 */
#include <cstdio>

#include "base/unique_fd.h"
#include "base/vr_path.h"
#include "core/orb_config.h"
#include "core/orb_flags.h"
#include "core/orb_workers.h"
#include "orbav.h"
#include "session/sessions.h"

namespace {

constexpr uint32_t kListenMs = 10000;
constexpr unsigned kLoginRetryMs = 5000;
constexpr unsigned kErrorPauseMs = 100;

void WriteFlag(const char *text)
{
    char path[512];
    // A failed path build counts as an open failure. "w+" truncates, so the file holds only the
    // latest text, and UniqueFile closes it on return.
    vr::UniqueFile f(VR_MakePath(path, sizeof(path), "tmpfs/orbflag") == 0 ? fopen(path, "w+") : nullptr);
    if (!f) {
        puts("file open failure");
        return;
    }
    fputs(text, f.get());
}

}  // namespace

void thread_DeviceLogin()
{
    // Written first, so a "good" left from an earlier run reads "error" until this login succeeds.
    WriteFlag("error");
    while (s32ExitFlag == 0) {
        const int ret = ORB_Device_Login(stOrbCfg.szUID, nullptr, nullptr);
        printf("orb: ORB_Device_Login(%d), UID=%s\n", ret, stOrbCfg.szUID);
        if (ret == 0) {
            // Only a device that is registered says so: a stop before that leaves "error".
            WriteFlag("good");
            return;
        }
        if (!VR_ORB_SleepUnlessStopping(kLoginRetryMs)) {
            return;
        }
    }
}

void thread_ORBListen()
{
    // Without the login thread the listener does not start at all.
    if (VR_ORB_ServiceWorkers().Spawn(thread_DeviceLogin) != 0) {
        return;
    }
    puts("orb: VR_ORB_Platform_Init: going to ORB_Listen...");
    while (s32ExitFlag == 0) {
        // The 10 s wait bounds how long a stop goes unnoticed.
        const int sid = ORB_Listen(kListenMs);
        if (sid < 0) {
            // Errors other than a timeout pause 100 ms, so a failing listen does not spin.
            if (sid != ORB_ER_TIMEOUT) {
                VR_ORB_SleepUnlessStopping(kErrorPauseMs);
            }
            continue;
        }
        if (VR_ORB_SessionWorkers().Spawn([sid] { thread_AVSessionServe(sid); }) != 0) {
            // This session cannot be served; the listener goes on with the next.
            printf("orb: thread_ORBListen: no thread for session(SID=%d)!\n", sid);
            ORB_CloseSession(sid);
            VR_ORB_SleepUnlessStopping(kErrorPauseMs);
        }
    }
}

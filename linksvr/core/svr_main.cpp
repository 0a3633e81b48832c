/*
 * Runs the server's life cycle on one thread. thread_SvrMain does a full start, then polls once a
 * second until the signal handler stores a nonzero exit_flag or s32SvrRestartFlag reads 2. A
 * restart flag of 1 triggers a partial stop and a partial start (bFull 0). That keeps the P2P
 * listener and alarm state and redoes only the configuration, camera-service logins, shared data
 * and user-check thread. A failed partial start sets the flag back to 1, so the next pass stops
 * and retries. Every exit path ends in VR_Svr_Stop(1), which also stops the listener and waits for
 * session and list threads.
 */
#include "core/svr_main.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "config/vr_config.h"
#include "core/platform.h"
#include "device/device_sdk.h"
#include "device/device_state.h"
#include "libdevnet.h"
#include "libp2papi.h"
#include "live/frame_fanout.h"
#include "live/live_client.h"
#include "playback/pb_client.h"
#include "registry/client_registry.h"
#include "search/record_search.h"
#include "session/session.h"
#include "talk/talk.h"

std::atomic<int> exit_flag{0};
std::atomic<int> sAlarmExitFlag{0};
static std::atomic<unsigned> uAlarmPushHandle{0};

namespace {

// Together these bound the wait for closing sessions at 300 × 200 ms = 60 s.
constexpr int kCloseChecks = 300;
constexpr int kCloseCheckMs = 200;

void SleepMs(unsigned ms) { usleep(ms * 1000); }

// Clears the camera-service record before a start and loads the configuration.
int VR_INI_InitDevInfo()
{
    // The reset comes first so values from a previous run do not survive into the new load.
    VR_Device_ResetInfo();
    return VR_INI_LoadAll();
}

// Start step 3: every owner resets its part of the platform record (locks are
// kept), and the frames of the camera's streams go to the live fan-out.
void VR_Platform_InitAllShareData()
{
    // Runs before the camera logins, so the frame sink is installed before any stream callback can
    // deliver a frame.
    VR_Platform_InitShareData();
    VR_Live_InitShareData();
    VR_PB_InitShareData();
    VR_Platform_TalkShutdown();
    VR_Device_SetFrameSink(VR_Platform_FrameFanOut);
}

}  // namespace

void VR_Svr_SignalHandler(int sig)
{
    // The main loop polls this value; any nonzero signal number ends it.
    exit_flag = sig;
    // Formatted by hand: only async-signal-safe calls may run here.
    char line[40] = "varo:signal handler=";
    size_t n = std::strlen(line);
    char digits[12];
    size_t d = 0;
    // Example: signal 15 leaves '5','1' in digits, and the reverse copy appends "15". An unsigned
    // has at most 10 digits, so the 20-character prefix, the digits and the newline fit in 40
    // bytes.
    unsigned v = sig < 0 ? 0u : static_cast<unsigned>(sig);
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && d < sizeof(digits));
    while (d > 0) {
        line[n++] = digits[--d];
    }
    line[n++] = '\n';
    const ssize_t written = write(STDOUT_FILENO, line, n);
    (void)written;
}

int VR_Platform_CloseAllSession(void)
{
    // Raised before any handle is closed, so it is already visible while the sessions end.
    g_sPlatformExitFlag = 1;
    for (const VR_AV_CLIENT_S &c : all_info.sAVClient) {
        const int handle = c.s32Handle;
        if (handle != -1) {
            VR_P2P_CloseSession(handle, 0);
        }
    }
    // Waits until every client slot's handle reads -1 or the 60 s bound passes; the result is 0
    // either way.
    for (int i = 0; i < kCloseChecks; ++i) {
        bool allFree = true;
        for (const VR_AV_CLIENT_S &c : all_info.sAVClient) {
            allFree = allFree && c.s32Handle == -1;
        }
        if (allFree) {
            break;
        }
        SleepMs(kCloseCheckMs);
    }
    return 0;
}

int VR_Platform_Start(void)
{
    VR_P2P_SDK_INFO_S info{};
    VR_P2P_GetSDKInfo(&info);
    // Forces termination in case the SDK filled the whole buffer.
    info.szVersion[sizeof(info.szVersion) - 1] = '\0';
    printf("Ver: %s \n", info.szVersion);

    int failed = 0;
    VR_P2P_INIT_PARAM_S init{};
    (void)std::snprintf(init.szSvrAddr, sizeof(init.szSvrAddr), "%s", g_sGLCfg.szSvrAddr);
    init.u32Flag = 1;
    int ret = VR_P2P_Init(&init);
    if (ret != 0) {
        printf("VR_P2P_Init failed(%d)\n", ret);
        failed = 1;
    }
    static int scratch = 0;
    // Each step runs only if all earlier ones succeeded, so the first failure is the one logged.
    if (failed == 0) {
        ret = VR_P2P_SetSessionCallBack(VR_P2P_OnSessCallback, &scratch);
        if (ret != 0) {
            printf("VR_P2P_SetSessionCallBack failed(%d)\n", ret);
            failed = 1;
        }
    }
    if (failed == 0) {
        VR_P2P_LISTEN_PARAM_S listen{};
        (void)std::snprintf(listen.szUID, sizeof(listen.szUID), "%s", g_sGLCfg.szUID);
        listen.u16Zero = 0;
        (void)std::snprintf(listen.szCrcKey, sizeof(listen.szCrcKey), "%s", g_sGLCfg.szCrcKet);
        ret = VR_P2P_SessionListenStart(&listen, 4);
        if (ret != 0) {
            printf("VR_P2P_SessionListenStart failed(%d)\n", ret);
            failed = 1;
        }
    }
    if (failed) {
        // A value of 2 makes thread_SvrMain's loop leave and do the final stop instead of
        // retrying.
        s32SvrRestartFlag = 2;
        return -1;
    }
    return 0;
}

int VR_Platform_Alarm_Init(void)
{
    uAlarmPushHandle = 0;
    // The alarm push client is not part of this build yet: alarms are not pushed.
    sAlarmExitFlag = 0;
    printf("uAlarmPushHandle=%d, sAlarmExitFlag=%d\n", uAlarmPushHandle.load(), sAlarmExitFlag.load());
    return 0;
}

int VR_Platform_Alarm_DeInit(void)
{
    // VR_Platform_Alarm_Init leaves the flag at 0, so after it this returns without waiting.
    if (sAlarmExitFlag == 1) {
        sAlarmExitFlag = 0;
        SleepMs(200);
    }
    return 0;
}

int VR_VaroLink_Svr_Start(int bFull)
{
    puts("VR_VaroLink_Svr_Start");
    // Order matters: configuration before the SDK, shared data before the logins, and logins
    // before GetDevData reads their handles. An early return leaves the earlier steps in place for
    // the caller's VR_Svr_Stop to undo.
    if (VR_INI_InitDevInfo() != 0) {
        puts("varo: init ini devinfo failed!");
        return -1;
    }
    if (VR_NET_DEV_Init() != 0) {
        puts("varo: init sdk failed!");
        return -1;
    }
    VR_Platform_InitAllShareData();
    if (VR_Device_SDK_Login() != 0) {
        puts("varo: sdk login failed!");
        return -1;
    }
    if (VR_Device_SDK_GetDevData() != 0) {
        puts("varo: init get dev data failed!");
        return -1;
    }
    // With bFull 0 (a restart) the P2P listener and alarm state from the first start stay as they
    // are.
    if (bFull && VR_Platform_Start() != 0) {
        puts("varo: start platform failed!");
        return -1;
    }
    if (bFull && VR_Platform_Alarm_Init() != 0) {
        puts("varo: Alarm INit failed!");
        return -1;
    }
    if (VR_Platform_CheckUser_Phtread() != 0) {
        puts("varo: VR_Platform_CheckUser_Phtread failed!");
        return -1;
    }
    return 0;
}

int VR_Svr_Stop(int bFinal)
{
    puts("VR_Svr_Stop");
    // Sessions close first, before the camera logins and the SDK they stream from go away.
    VR_Platform_CloseAllSession();
    VR_Platform_TalkShutdown();
    VR_Device_SDK_Logout();
    VR_NET_DEV_DeInit();
    // Only the final stop tears down the P2P layer; a restart leaves the listener running.
    if (bFinal) {
        VR_Platform_Alarm_DeInit();
        VR_P2P_SessionListenStop();
        VR_P2P_DeInit();
        // Session and list threads outlive their slot briefly; let them finish
        // before the process ends.
        VR_Session_WaitAllThreads(6000);
        VR_PB_WaitListThreads(3000);
    }
    return 0;
}

void *thread_SvrMain(void * /*arg*/)
{
    (void)signal(SIGCHLD, SIG_IGN);
    (void)signal(SIGPIPE, SIG_IGN);
    tzset();
    const time_t now = time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    printf("varo: start: %4d-%02d-%02d %02d:%02d:%02d\n", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
           lt.tm_hour, lt.tm_min, lt.tm_sec);

    if (VR_VaroLink_Svr_Start(1) != 0) {
        puts("varo: VR_Svr_Start failed");
        VR_Svr_Stop(1);
        return nullptr;
    }
    // The restart flag is read once per pass, so a value set during the sleep takes effect within
    // about one second.
    while (exit_flag == 0) {
        const int restart = s32SvrRestartFlag;
        if (restart == 2) {
            break;
        }
        if (restart == 1) {
            VR_Svr_Stop(0);
            s32SvrRestartFlag = 0;
            // On failure the flag goes back to 1, so the next pass stops again and retries after
            // about two seconds of sleep.
            if (VR_VaroLink_Svr_Start(0) != 0) {
                s32SvrRestartFlag = 1;
                SleepMs(1000);
            }
        }
        SleepMs(1000);
    }
    printf("exit_flag = %d\n", exit_flag.load());
    VR_Svr_Stop(1);
    return nullptr;
}

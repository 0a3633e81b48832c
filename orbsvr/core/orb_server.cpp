/*
 * Runs the server child from start to end. It runs each step of kStartSteps in order and ends at
 * the first that fails, then idles in 1 s steps until a signal or a restart request. It then stops
 * the platform and returns the exit code the watchdog uses to choose between reforking and
 * exiting.
 */
#include "core/orb_server.h"

#include <signal.h>

#include <cstdio>

#include "core/orb_config.h"
#include "core/orb_flags.h"
#include "core/platform.h"
#include "core/watchdog.h"
#include "device/devif.h"

namespace {

constexpr unsigned kIdleMs = 1000;

struct StartStep {
    int (*run)();
    const char *failure;
};

// These wrappers give the device calls the int() shape of StartStep.run.
int SdkInit()
{
    return VR_ORB_Devif_SDK_Init();
}
int SdkLogin()
{
    return VR_ORB_Devif_SDK_Login();
}
int SdkDevInfo()
{
    return VR_ORB_Devif_SDK_GetDevInfo();
}

constexpr StartStep kStartSteps[] = {
    {VR_ORB_Ini_DevInfo, "orb: init ini devinfo failed!"},
    {SdkInit, "orb: init sdk failed!"},
    {VR_ORB_Platform_Init, "orb: init platform failed!"},
    {SdkLogin, "orb: sdk login failed!"},
    {SdkDevInfo, "orb: get sdk devinfo failed!"},
    {VR_ORB_Platform_Start, "orb: start platform failed!"},
};

}  // namespace

int VR_ORB_Server()
{
    (void)signal(SIGCHLD, SIG_IGN);
    (void)signal(SIGPIPE, SIG_IGN);
    VR_ORB_PrintTime("start");

    for (const StartStep &step : kStartSteps) {
        if (step.run() != 0) {
            puts(step.failure);
            // A start-up cut short by a stop request ends the watchdog too.
            return s32SignalFlag != 0 ? kOrbExitStopped : kOrbExitStartFailed;
        }
    }
    // The restart flag is read once per idle step, so a restart may wait up to 1 s, while a signal
    // cuts the sleep short.
    while (s32SignalFlag == 0) {
        if (s32RestartFlag != 0) {
            puts("\r\n orb:***********set restart **********\r");
            break;
        }
        VR_ORB_SleepUnlessStopping(kIdleMs);
    }
    VR_ORB_Platform_Stop();
    puts("orb: exit.");
    return s32SignalFlag != 0 ? kOrbExitStopped : kOrbExitRestart;
}

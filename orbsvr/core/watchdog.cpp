#include "core/watchdog.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "core/orb_flags.h"

namespace {

// The signals the watchdog handles, in the order they are installed (9 and 19
// cannot be caught; asking for them has no effect).
constexpr int kHandled[] = {SIGTERM, SIGINT,  SIGKILL, SIGQUIT, SIGSTOP, SIGTSTP, SIGABRT, SIGBUS,  SIGFPE,
                            SIGILL,  SIGABRT, SIGSEGV, SIGSYS,  SIGTRAP, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2};
// Signals a fault raises. A handler that only returns would run the faulting
// instruction again for ever: in the parent the handler is used once (a
// fault sent with kill stops the watchdog in order; a real fault's second
// delivery takes the default action), in the child not at all.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

constexpr unsigned kPollMs = 100;
constexpr unsigned kReforkMs = 500;
// A child told to stop gets this long (its grace period, the wait for its
// threads and the logouts) before it is killed.
constexpr auto kChildStopTime = std::chrono::seconds(30);

bool IsFault(int sig)
{
    for (const int f : kFaults) {
        if (f == sig) {
            return true;
        }
    }
    return false;
}

void OnSignal(int sig)
{
    s32SignalFlag = sig;
}

void InstallHandlers()
{
    for (const int sig : kHandled) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = IsFault(sig) ? SA_RESETHAND : 0;
        (void)sigaction(sig, &sa, nullptr);
    }
}

// Passes the stop on to the child and waits for it, killing it when it takes too long.
void StopChild(pid_t child)
{
    // A fault signal sent to the watchdog asks for a stop; in the child it would kill.
    const int sig = s32SignalFlag;
    (void)kill(child, sig > 0 && !IsFault(sig) ? sig : SIGTERM);
    const auto end = std::chrono::steady_clock::now() + kChildStopTime;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            (void)kill(child, SIGKILL);
            (void)waitpid(child, &status, 0);
            break;
        }
        VR_ORB_SleepMs(kPollMs);
    }
    VR_ORB_PrintTime("stop");
}

}  // namespace

void VR_ORB_ChildSignals()
{
    for (const int sig : kFaults) {
        (void)signal(sig, SIG_DFL);
    }
}

int VR_ORB_Watchdog(int (*serve)())
{
    InstallHandlers();
    for (;;) {
        if (s32SignalFlag != 0) {
            return 0;
        }
        fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            perror("fork()");
            // Not at once, as a full process table would make this spin.
            VR_ORB_SleepMs(kPollMs);
            continue;
        }
        if (child == 0) {
            VR_ORB_ChildSignals();
            const int status = serve();
            fflush(stdout);
            // Leaves without the parent's exit handlers, which the fork copied.
            _exit(status);
        }
        bool stopped = false;
        while (s32SignalFlag == 0) {
            int status = 0;
            const pid_t r = waitpid(child, &status, WNOHANG);
            if (r < 0) {
                puts("orb: Error: waitpid()<0");
                break;
            }
            if (r == child) {
                VR_ORB_PrintTime("stop");
                stopped = WIFEXITED(status) && WEXITSTATUS(status) == kOrbExitStopped;
                break;
            }
            VR_ORB_SleepMs(kPollMs);
        }
        if (s32SignalFlag != 0) {
            StopChild(child);
            return 0;
        }
        if (stopped) {
            return 0;
        }
        VR_ORB_SleepMs(kReforkMs);
    }
}

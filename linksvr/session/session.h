// P2P sessions: the session callback, one command thread per session with the
// login-first rule, the login check and the watch thread.
#pragma once

#include <atomic>

// 1 while the server core is stopped or being stopped (sessions are refused
// and end at their next request), 0 while it runs. Set by the stop
// (VR_Platform_CloseAllSession), cleared by the last step of a start.
extern std::atomic<int> g_sPlatformExitFlag;

// Called by the session library for every new session, on its own thread.
extern "C" int VR_P2P_OnSessCallback(int handle, void *user);
// The command thread of one session; arg is a heap block holding the session
// handle, freed at once. Exported by name.
extern "C" void *VR_P2P_CmdProcess(void *arg);

// Clears g_sPlatformExitFlag and starts the watch thread. 0, or -1 when the
// thread cannot be created.
int VR_Platform_CheckUser_Phtread(void);

// Waits (bounded) until every session command thread and the watch thread
// have ended; true when none is left.
bool VR_Session_WaitAllThreads(int maxWaitMs);

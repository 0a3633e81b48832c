// P2P sessions: the session callback, one command thread per session with the
// login-first rule, the login check and the watch thread.
#pragma once

#include <cstdint>

extern "C" {
int VR_P2P_OnSessCallback(int handle, void *user);
void *VR_P2P_CmdProcess(void *arg);
int VR_Platform_CheckUser_Phtread(void);
}

// 0 when the login body's user index and Base64 "name:password" match the user cache, else -1.
int VR_Platform_UserPasswd_Check(const unsigned char *body, uint32_t len);

// Waits (bounded) until every session command thread has ended; true when none is left.
bool VR_Session_WaitAllThreads(int maxWaitMs);

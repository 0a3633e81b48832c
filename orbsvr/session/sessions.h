// Sessions of orbsvr: the device's registration with the master servers, the
// listener for new sessions and one thread per session.
#pragma once

// Started by the platform start: starts the device login, then hands every
// new session to a thread of its own until the server stops.
void thread_ORBListen();
// Registers the device (UID of the configuration) every 5 s until it works;
// the flag file says "error" until then and "good" after.
void thread_DeviceLogin();
// Serves one session: the client's AV start with its password check, a client
// slot, then its io-control messages until the session or the server ends.
void thread_AVSessionServe(int s32SID);

// The password check of a starting client: 1 accepts, 0 refuses. The user
// name is not compared; an administrator (level 15) with an empty password
// accepts any password.
extern "C" int AuthCallBack(const char *pszName, const char *pszPassword);

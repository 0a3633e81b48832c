// Process control words of the ORB server and its global lock.
//
// The words are written by one side and polled by the others. The global lock
// guards the online count and the taking and freeing of client slots, the
// stream table's started flags, the talk state and s32RestartFlag; it is never
// held together with a slot lock.
#pragma once

#include <atomic>
#include <mutex>

// 0 until a caught signal stores its number (watchdog parent and server child).
extern std::atomic<int> s32SignalFlag;
// 0, or -1 once a restart is requested.
extern std::atomic<int> s32RestartFlag;
// 0 while the server runs; -1 from the start of the stop sequence on.
extern std::atomic<int> s32ExitFlag;

std::mutex &VR_ORB_GlobalMutex();

// True once the server is told to stop: a caught signal or the stop sequence.
bool VR_ORB_Stopping();
// Sleeps ms milliseconds in short steps; false, at once, when the server is
// stopping (before or during the sleep).
bool VR_ORB_SleepUnlessStopping(unsigned ms);
// Sleeps ms milliseconds (a signal does not cut it short).
void VR_ORB_SleepMs(unsigned ms);

// Prints "orb: <what>: YYYY-MM-DD hh:mm:ss" with the local time.
void VR_ORB_PrintTime(const char *what);

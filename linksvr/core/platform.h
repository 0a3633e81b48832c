// The server frame's own process control words. The rest of the platform
// record has its owners: the client table and the restart request in
// registry/platform_record.h, the camera-service logins in
// device/device_state.h, the live view in live/live_client.h, playback and
// upload in playback/pb_client.h, the talk fields in talk/talk.h, and
// g_sPlatformExitFlag in session/session.h.
#pragma once

#include <atomic>

// 0 = keep running; otherwise the signal that asked the process to end.
extern std::atomic<int> exit_flag;
// 1 while the alarm push client is initialised.
extern std::atomic<int> sAlarmExitFlag;

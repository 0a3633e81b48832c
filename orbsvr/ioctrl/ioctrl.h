// The io-control messages a client sends on its AV channel.
#pragma once

#include <cstdint>

// Size of the buffer a session reads each message into; a longer message is
// not delivered whole.
inline constexpr int kOrbIoCtrlBuffer = 1024;

// Handles one message (len payload bytes at pBuf, the rest of the buffer
// zero) on the session's thread. The result is not used.
int handle_ioctrl_cmd(int s32SID, int s32AvIndex, const char *pBuf, int s32Len, uint32_t u32IoType);

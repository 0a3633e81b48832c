// Client registry and live streaming: eight client slots, live registration
// per login entry, the frame fan-out into each viewer's ring buffer and one
// sender thread per viewer.
#pragma once

#include <cstdint>

#include "ring/vr_ring.h"

extern "C" {
int VR_Handle_Channel_Get(int handle);
int VR_Platform_Register_client(int handle);
int VR_Platform_UnRegister_client(int handle);
int VR_Platform_Register_Live(int handle, int type, int s32ChnIndex);
int VR_Platform_Register_Stream(int handle, int s32ChnIndex);
int VR_Platform_UnRegister_Stream(int handle);
int VR_Platform_UnRegister_Live(int handle);
int VR_Platform_Register_Audio(int handle);
int VR_Platform_UnRegister_Audio(int handle);
int VR_Platform_AVStop(int s32ChnIndex);
void VR_Platform_FrameFanOut(int entry, const unsigned char *frame, uint32_t len);
int VR_Platform_PushAVData(VR_RING_BUF_S *ring, const unsigned char *frame, uint32_t len, int handle);
}

// Resets a slot's fields to their reset values; full = 0 keeps the session handle.
void VR_Platform_ResetClient(int slot, int full);
// Resets every slot to free and the counters to 0 (server start).
void VR_Platform_InitShareData();

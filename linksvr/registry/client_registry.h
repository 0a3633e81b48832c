// Client registry: eight client slots taken by sessions in slot order, found
// by their session handle, counted in s32TotalOnlineNum.
#pragma once

#include "registry/platform_record.h"

// Slot index of the session handle, or -1 after "VR_Handle_Channel_Get failed(i=8)".
int VR_Handle_Channel_Get(int handle);
// The same without a log line, for callers that print their own.
int VR_Platform_SlotOf(int handle);
// Takes the first free slot for the handle. 0, or -1 for a negative handle or a full table.
int VR_Platform_Register_client(int handle);
// Frees the handle's slot; every area has let go of the slot by then (the
// session's tear-down order). 0 or -1.
int VR_Platform_UnRegister_client(int handle);

// Resets the registry's fields of a slot; full = 0 keeps the session handle.
void VR_Platform_ResetClient(int slot, int full);
// Every slot free, the counters 0 (server start).
void VR_Platform_InitShareData();

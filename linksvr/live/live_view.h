// Live view of a client: attaching it to a login entry's stream (ring buffer,
// sender, the first viewer starts the SDK stream), detaching it (the last viewer
// stops the stream and puts back changed parameters), audio on and off, and the
// stream parameters the live-start command answers with.
#pragma once

// All take a session handle; 0, or -1 for a handle without a slot.
// type: 1 video, 2 audio, 3 video and audio.
int VR_Platform_Register_Live(int handle, int type, int s32ChnIndex);
int VR_Platform_Register_Stream(int handle, int s32ChnIndex);
int VR_Platform_UnRegister_Stream(int handle);
int VR_Platform_UnRegister_Live(int handle);
int VR_Platform_Register_Audio(int handle);
int VR_Platform_UnRegister_Audio(int handle);
// Stops a login entry's SDK stream when nobody watches it any more. 0 or an error.
int VR_Platform_AVStop(int s32ChnIndex);

// The video (36-byte) and audio (16-byte) parameter records of the stream the
// client watches (the main stream's entry for a client without live view).
int VR_Get_Audio_Parameter(int handle, void *record16);
int VR_Get_Video_Parameter(int handle, void *record36);

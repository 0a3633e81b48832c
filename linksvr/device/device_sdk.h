// The camera-service side of linksvr: the four logins, stream start and stop,
// key frames and the setting wrappers. Frames and alarm events leave this
// layer only through the sinks that the server core installs.
#pragma once

#include <cstdint>

int VR_Device_SDK_Login(void);
int VR_Device_SDK_GetDevData(void);
int VR_Device_SDK_Logout(void);
int VR_Device_SDK_AVStart(int s32ChnIndex);
int VR_Device_SDK_AVStop(int s32ChnIndex);
int VR_Device_SDK_EnforceIframe(int s32ChnIndex);
int VR_Device_SDK_GetConfig(int s32ChnIndex, int cmd, void *buf, int size);
int VR_Device_SDK_SetConfig(int s32ChnIndex, int cmd, const void *buf, int size);
int VR_Device_AutoUpGrade(int s32ChnIndex);

// Registered with the camera SDK, which calls them on its own threads.
extern "C" {
int VR_Device_StreamCallBack(int handle, int type, unsigned char *data, int len, void *user);
int VR_Device_DataCallBack(int handle, int type, void *user);
int VR_Device_EventCallBack(int handle, int event, void *user);
}

// Where the frames of the three stream logins go: entry index, the frame as the
// camera service delivers it (16-byte header and payload) and its length.
// Runs on the SDK's callback thread; must neither block nor allocate.
using VR_FrameSink = void (*)(int entry, const unsigned char *frame, uint32_t len);
void VR_Device_SetFrameSink(VR_FrameSink sink);

// Where alarm events of types 0, 1, 4 and 5 go; none until alarm push exists.
using VR_AlarmEventHook = void (*)(int type);
void VR_Device_SetAlarmHook(VR_AlarmEventHook hook);

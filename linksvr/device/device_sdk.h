// The camera-service side of linksvr: the four logins, stream start and stop,
// key frames, the setting wrappers and the parameter queries.
#pragma once

#include <cstdint>

extern "C" {
int VR_Device_SDK_Login(void);
int VR_Device_SDK_GetDevData(void);
int VR_Device_SDK_Logout(void);
int VR_Device_SDK_AVStart(int s32ChnIndex);
int VR_Device_SDK_AVStop(int s32ChnIndex);
int VR_Device_SDK_EnforceIframe(int s32ChnIndex);
int VR_Device_SDK_GetConfig(int s32ChnIndex, int cmd, void *buf, int size);
int VR_Device_SDK_SetConfig(int s32ChnIndex, int cmd, const void *buf, int size);
int VR_Device_AutoUpGrade(int s32ChnIndex);
int VR_Get_Audio_Parameter(int handle, void *record16);
int VR_Get_Video_Parameter(int handle, void *record36);
int VR_Device_StreamCallBack(int handle, int type, unsigned char *data, int len, void *user);
int VR_Device_DataCallBack(int handle, int type, void *user);
int VR_Device_EventCallBack(int handle, int event, void *user);
}

// Hook for the alarm dispatch (types 0, 1, 4, 5); none until alarm push exists.
using VR_AlarmEventHook = void (*)(int type);
void VR_Device_SetAlarmHook(VR_AlarmEventHook hook);

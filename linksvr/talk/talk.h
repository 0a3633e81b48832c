// Two-way talk: one client at a time speaks through the camera's speaker.
#pragma once

extern "C" {
int VR_Platform_RegisterSpecker(int handle, int type);
int VR_Platform_UnRegisterSpecker(int handle);
int VR_Device_Receive_AudioData(const unsigned char *data, int len);
int VR_Device_SDK_TalkStart(void);
int VR_Device_SDK_TalkStop(void);
int VR_Device_SDK_PushTalkData(const unsigned char *packet, int len);
}

// Ends a talk thread that is left (final stop of the server).
void VR_Platform_TalkShutdown();

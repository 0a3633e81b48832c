// The camera-service side of orbsvr: the user table, the three stream logins
// and the alarm login, the stream table, the settings wrappers and what the
// camera tells about itself at start-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "config/vr_config.h"
#include "config/vr_orb_config.h"

#define VR_ORB_AVCHN_NUM 3

// One entry per AV channel 0, 1, 2 (camera streams 1, 0, 2).
struct VR_ORB_STREAM_S {
    std::atomic<int> bStarted{0};        // 1 while the camera stream runs (changed under the global lock)
    std::atomic<int> s32LoginHandle{0};  // the libdevnet login of this channel, 0 = none
    int s32FrameRate = 0;                // read at start-up
    std::atomic<int> s32Users{0};        // client slots attached to this channel
};
extern VR_ORB_STREAM_S stStreamTable[VR_ORB_AVCHN_NUM];
// The fourth login, which carries only the alarm data stream.
extern std::atomic<int> s32AlarmHandle;

// Camera stream of an AV channel: 1, 0, 2 for channels 0, 1, 2.
uint32_t VR_ORB_CameraStreamOf(int avChn);

// What the camera told at start-up: per AV channel the picture words 7 and 8
// (width, height) of its video record; the product names of the device-type
// file; the camera service's product/vendor record and system information.
struct VR_ORB_DEVINFO_S {
    uint32_t au32PicWords[VR_ORB_AVCHN_NUM][2];
    VR_CUSTOM_CFG_S stCustom;
    char szProductVendor[64];
    uint8_t au8SystemInfo[196];
};
extern VR_ORB_DEVINFO_S g_stOrbDevInfo;

// The user table: entries 0..2 of config_user.ini, guarded by a lock of its own.
int VR_ORB_Users_Load(const char *path);
// A copy of the table.
void VR_ORB_Users_Get(VR_USER_INFO_S out[VR_USER_NUM]);
// The first entry of level 15; false when there is none.
bool VR_ORB_Users_Admin(VR_USER_INFO_S *out);
// Port of the camera service's login (127.0.0.1).
extern uint16_t u16OrbWebPort;

extern "C" {
int VR_ORB_Devif_SDK_Init(void);
int VR_ORB_Devif_SDK_Login(void);
int VR_ORB_Devif_SDK_Logout(void);
int VR_ORB_Devif_SDK_GetDevInfo(void);
// Settings through the login of stream entry u32Chn (0..2).
int VR_ORB_Devif_SDK_GetConfig(uint32_t u32Chn, int cmd, void *buf, int size);
int VR_ORB_Devif_SDK_SetConfig(uint32_t u32Chn, int cmd, const void *buf, int size);
// Stops the camera stream of an AV channel when it runs: 0, or the camera service's result.
int VR_ORB_Devif_SDK_AVStop(int s32Chn);
// The alarm login's data callback.
int VR_ORB_OnAlarmData(int handle, int type, void *user);
}

// Receiver of the camera's alarms (types 0, 1, 4, 5); none until alarm events are served.
using VR_ORB_AlarmHook = void (*)(int type);
void VR_ORB_SetAlarmHook(VR_ORB_AlarmHook hook);

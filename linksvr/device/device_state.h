// What the camera-service link keeps: the three stream logins (one per
// client-visible stream) with their viewer counts, the parameter cache filled
// at start, the alarm login and the time of the last frame. Reset by
// VR_Device_ResetInfo at every start; the login handles are written only while
// no session exists (start and stop).
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int VR_MAX_LOGIN_ENTRY = 3;

// One camera-service login per client-visible stream (index = the live
// request's stream number; SDK stream number and key-frame channel differ).
// bMediaOnline and u32OnlineNum change under the locks of the client registry.
struct VR_LOGIN_ENTRY_S {
    std::atomic<uint32_t> bMediaOnline{0};
    std::atomic<int32_t> s32LoginHandle{0};
    std::atomic<int32_t> s32CtrlHandle{-1};
    std::atomic<uint32_t> u32OnlineNum{0};
    std::atomic<uint32_t> u32StreamFlag{0};
};

// Cached words of each entry's video (2, 3, 4, 7, 8) and audio (3) records.
struct VR_DEV_PARAM_CACHE_S {
    uint32_t u32BitRate;
    uint32_t u32FrameRate;
    uint32_t u32IFrameInterval;
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32AudioType;
};

struct VR_DEVICE_INFO_S {
    std::atomic<uint32_t> u32LastFrameTime{0};  // seconds since 1970 of the last frame with payload; 0 = none
    VR_LOGIN_ENTRY_S sLoginEntry[VR_MAX_LOGIN_ENTRY];
    VR_DEV_PARAM_CACHE_S sDevParamCache[VR_MAX_LOGIN_ENTRY]{};
    std::atomic<int32_t> s32AlarmHandle{0};
};

extern VR_DEVICE_INFO_S g_sDevInfo;

// Clears the record before a start.
void VR_Device_ResetInfo();

// SDK stream number and key-frame channel of a login entry.
inline int VR_SdkStreamOfEntry(int entry) { return entry == 0 ? 1 : entry == 1 ? 0 : 2; }
inline int VR_KeyFrameChnOfEntry(int entry) { return 11 + VR_SdkStreamOfEntry(entry); }
inline bool VR_ValidEntry(int entry) { return entry >= 0 && entry < VR_MAX_LOGIN_ENTRY; }

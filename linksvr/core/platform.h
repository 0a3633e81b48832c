// The platform record of linksvr: camera-service login entries, client slots,
// talk fields and counters, plus the process control words. One static
// instance per process; a start clears and refills it, a stop releases it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ring/vr_ring.h"

inline constexpr int VR_MAX_CLIENT = 8;
inline constexpr int VR_MAX_LOGIN_ENTRY = 3;

// One camera-service login per client-visible stream (index = the live
// request's stream number; SDK stream number and key-frame channel differ).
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

// One client slot; free while s32Handle is -1. Fields the frame fan-out and
// the sender thread read without the slot lock are atomics.
struct VR_AV_CLIENT_S {
    std::thread hSendThread;
    std::mutex mutex;  // the slot lock
    std::atomic<uint32_t> bVideoOn{0};
    std::atomic<uint32_t> bAudioOn{0};
    std::atomic<uint32_t> bSendExit{1};
    std::atomic<uint32_t> bStreamIdle{1};
    std::atomic<VR_RING_BUF_S *> pRingBuf{nullptr};
    std::atomic<uint32_t> bWaitIFrame{1};
    std::atomic<int32_t> s32StreamType{-1};
    std::atomic<int32_t> s32avChnIndex{-1};
    std::atomic<uint32_t> u32LastNotifyTime{0};
    std::atomic<uint32_t> bSearchStop{0};

    // Recording playback and upload (playback/playback.h). Every write happens
    // under the slot lock; the two worker threads poll the flags without it.
    // The thread handles and the paths are only touched under the slot lock.
    std::atomic<uint32_t> bPbStop{1};   // 1 asks thread_PlayBack to end; 1 once it has ended
    std::atomic<uint32_t> bPbPause{0};  // 1 while playback is paused
    std::atomic<uint32_t> bPbIdle{1};   // 1 while no playback is prepared or running
    char szPbPath[128]{};               // file being played
    std::atomic<int32_t> s32PbPos{0};   // pending position request, 0 = none
    std::thread hPbThread;
    std::atomic<uint32_t> bUpStop{1};   // 1 asks thread_RecUpload to end; 1 while no upload runs
    std::atomic<uint32_t> bUpPause{0};  // 1 while upload is paused
    char szUpPath[128]{};               // file being uploaded
    std::thread hUpThread;

    std::atomic<int32_t> s32Handle{-1};
};

struct VR_PLATFORM_INFO_S {
    std::atomic<uint32_t> u32LastFrameTime{0};
    VR_LOGIN_ENTRY_S sLoginEntry[VR_MAX_LOGIN_ENTRY];
    VR_DEV_PARAM_CACHE_S sDevParamCache[VR_MAX_LOGIN_ENTRY]{};
    std::atomic<int32_t> s32AlarmHandle{0};

    // Registry lock: slot allocation, the online count, talk fields, alarm-log flag.
    // Created once per process so that threads outliving a restart (the alarm
    // thread) always find a valid lock.
    std::mutex mutex;
    std::atomic<int32_t> s32TotalOnlineNum{0};
    VR_AV_CLIENT_S sAVClient[VR_MAX_CLIENT];

    // Two-way talk.
    std::atomic<uint32_t> bTalkRunning{0};
    std::atomic<int32_t> s32TalkClientIndex{-1};
    std::atomic<int32_t> s32TalkChnIndex{-1};
    std::atomic<uint32_t> u32TalkAudioType{0};
    std::atomic<uint32_t> u32TalkStopFailed{0};
    std::thread hTalkThread;

    std::atomic<uint32_t> u32LastPushTime{0};
    std::atomic<uint32_t> bAlarmLogCleared{0};
};

extern VR_PLATFORM_INFO_S all_info;

// Process control words, polled by their readers.
extern std::atomic<int> exit_flag;
extern std::atomic<int> s32SvrRestartFlag;
extern std::atomic<int> g_sPlatformExitFlag;
extern std::atomic<int> sAlarmExitFlag;

// SDK stream number and key-frame channel of a login entry.
inline int VR_SdkStreamOfEntry(int entry) { return entry == 0 ? 1 : entry == 1 ? 0 : 2; }
inline int VR_KeyFrameChnOfEntry(int entry) { return 11 + VR_SdkStreamOfEntry(entry); }

// Two-way talk: one client at a time speaks through the camera's speaker.
#pragma once

#include <atomic>
#include <cstdint>

#include "thread/slot_worker.h"

// The talk fields, guarded by the registry lock (all_info.mutex).
struct VR_TALK_INFO_S {
    std::atomic<uint32_t> bTalkRunning{0};         // 1 while a client holds the speaker
    std::atomic<int32_t> s32TalkClientIndex{-1};   // slot of that client, -1 none
    std::atomic<int32_t> s32TalkChnIndex{-1};      // login entry the voice calls go through
    std::atomic<uint32_t> u32TalkAudioType{0};     // 1 G.711, 4 G.726, 0 none
    std::atomic<uint32_t> u32TalkStopFailed{0};    // the last voice stop failed: stop again first
    vr::SlotWorker hTalkThread;                    // thread_TalkerStart
};

extern VR_TALK_INFO_S g_sTalk;

int VR_Platform_RegisterSpecker(int handle, int type);
int VR_Platform_UnRegisterSpecker(int handle);
int VR_Device_Receive_AudioData(const unsigned char *data, int len);
int VR_Device_SDK_TalkStart(void);
int VR_Device_SDK_TalkStop(void);
int VR_Device_SDK_PushTalkData(const unsigned char *packet, int len);

// Ends a talk thread that is left and clears the talk fields (every start and stop).
void VR_Platform_TalkShutdown();

// The platform record of linksvr, all_info: the client table (one slot per
// session), the registry lock and the counters, and the restart request that
// any part of the server may raise. The per-slot state of the areas above the
// registry is kept by those areas, indexed by the same slot number and guarded
// by the same slot lock: the live view in live/, playback and upload in
// playback/, the list stop in search/; the talk fields in talk/ are guarded by
// the registry lock. The camera-service logins are the device layer's
// (device/device_state.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

inline constexpr int VR_MAX_CLIENT = 8;

// One client slot; free while s32Handle is -1.
struct VR_AV_CLIENT_S {
    std::mutex mutex;                            // the slot lock
    std::atomic<uint32_t> u32LastNotifyTime{0};  // last alarm notice to this client
    std::atomic<int32_t> s32Handle{-1};          // session handle
};

struct VR_PLATFORM_INFO_S {
    // Registry lock: slot allocation, the online count, the talk fields, the
    // alarm-log flag. May be held while a slot lock is taken, never the reverse.
    // Created once per process so that threads outliving a restart (the alarm
    // thread) always find a valid lock.
    std::mutex mutex;
    std::atomic<int32_t> s32TotalOnlineNum{0};
    VR_AV_CLIENT_S sAVClient[VR_MAX_CLIENT];
    std::atomic<uint32_t> u32LastPushTime{0};
    std::atomic<uint32_t> bAlarmLogCleared{0};
};

extern VR_PLATFORM_INFO_S all_info;

// 0 = nothing asked; 1 = restart the server core; 2 = leave the main loop and
// end. Written by whoever asks (a command after its reply, the watch thread,
// a failed platform start), polled once a second by the server main thread.
extern std::atomic<int> s32SvrRestartFlag;

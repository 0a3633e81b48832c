// Playback and upload state of each client slot. Indexed by the registry's
// slot number; written under that slot's lock (the worker threads poll the
// flags without it). Only the session's command thread starts, stops and
// joins the two workers of a slot.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/unique_fd.h"
#include "registry/platform_record.h"
#include "thread/slot_worker.h"

struct VR_PB_CLIENT_S {
    // Playback (thread_PlayBack). Stopping the worker asks the thread to end.
    vr::SlotWorker hPbThread;
    std::atomic<uint32_t> bPbPause{0};  // 1 while playback is paused
    std::atomic<uint32_t> bPbIdle{1};   // 1 while no playback is prepared or running
    char szPbPath[128]{};               // file being played
    vr::UniqueFile pPbFile;             // that file, opened by the preparation, until the thread takes it
    std::atomic<int32_t> s32PbPos{0};   // pending position request, 0 = none

    // Upload (thread_RecUpload).
    vr::SlotWorker hUpThread;
    std::atomic<uint32_t> bUpStop{1};   // 1 while no upload is prepared or running
    std::atomic<uint32_t> bUpPause{0};  // 1 while upload is paused
    char szUpPath[128]{};               // file being uploaded
    vr::UniqueFile pUpFile;             // that file, until the thread takes it
};

extern VR_PB_CLIENT_S g_sPbClient[VR_MAX_CLIENT];

// Stops every playback and upload and leaves every slot idle (server start).
void VR_PB_InitShareData();

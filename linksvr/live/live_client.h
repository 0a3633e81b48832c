// The live view of each client slot: which login entry it watches, what it
// wants (video, audio), its ring buffer and its sender thread. Indexed by the
// registry's slot number and changed under that slot's lock; the frame fan-out
// (on the camera's callback thread) and the sender read the atomics without it.
#pragma once

#include <atomic>
#include <cstdint>

#include "registry/platform_record.h"
#include "ring/vr_ring.h"
#include "thread/slot_worker.h"

struct VR_LIVE_CLIENT_S {
    vr::SlotWorker hSendThread;            // thread_realStreamSend; stopping it asks it to end
    std::atomic<uint32_t> bVideoOn{0};     // send video frames
    std::atomic<uint32_t> bAudioOn{0};     // send audio frames
    std::atomic<uint32_t> bStreamIdle{1};  // the fan-out has seen s32StreamType -1 and leaves the ring alone
    std::atomic<VR_RING_BUF_S *> pRingBuf{nullptr};
    std::atomic<uint32_t> bWaitIFrame{1};     // drop frames until a sequence parameter set
    std::atomic<int32_t> s32StreamType{-1};   // -1 none, 0 video, 1 audio, 2 video and audio
    std::atomic<int32_t> s32avChnIndex{-1};   // login entry watched, -1 none
};

extern VR_LIVE_CLIENT_S g_sLiveClient[VR_MAX_CLIENT];

// Every slot without live view (server start).
void VR_Live_InitShareData();
// The login entry the slot's live view uses, -1 for none or a bad slot.
int VR_Live_EntryOfSlot(int slot);

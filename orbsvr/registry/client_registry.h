// The ten client slots of orbsvr. A slot is taken by a session's AV index
// and holds what the client uses: its live video (ring buffer, sender thread,
// AV channel, quality level), its audio switch and its playback flags.
//
// Locks: the global lock guards taking and freeing slots and the online
// count; each slot's own lock guards its sender, ring buffer, channel and
// flags. The two are never held together. The stream callback writes a slot's
// ring buffer without a lock; before the ring buffer is freed, video is
// switched off and the callback's acknowledgement (idle seen) is awaited.
#pragma once

#include <atomic>
#include <mutex>

#include "ring/vr_ring.h"
#include "thread/slot_worker.h"

#define VR_ORB_CLIENT_NUM 10
#define VR_ORB_QUALITY_DEFAULT 3

struct VR_ORB_CLIENT_S {
    std::atomic<int> bVideoOn{0};   // frames are written for the slot only while 1
    std::atomic<int> bAudioOn{0};   // between the client's audio start and stop
    std::atomic<int> bStop{0};      // ends the slot's sender
    std::atomic<int> bIdleSeen{0};  // the stream callback met the slot with video off
    vr::SlotWorker sender;          // the slot's sender, when there is one
    std::mutex mutex;
    std::atomic<int> bPlaybackStop{0};
    std::atomic<int> bPlaybackPause{0};
    std::atomic<int> s32AvIndex{-1};  // -1: free
    std::atomic<int> s32Channel{-1};  // AV channel (0..2) whose stream feeds the slot, -1 none
    int s32QualityLevel = VR_ORB_QUALITY_DEFAULT;
    int s32LastEventTime = 0;
    std::atomic<VR_RING_BUF_S *> pRing{nullptr};
    char szPlaybackPath[260] = {};
};

extern VR_ORB_CLIENT_S stClientSlot[VR_ORB_CLIENT_NUM];
// Taken slots; never below 0.
extern std::atomic<int> s32OnlineNum;

// Every slot free, with its defaults.
void VR_ORB_Registry_Init();
// The slot of an AV index (the first in slot order), or -1.
int VR_ORB_FindSlot(int s32AvIndex);
// Sets the slot's audio switch; nothing for an unknown AV index.
void VR_ORB_SetAudioOn(int s32AvIndex, int bOn);

// Takes the first free slot: 0, or -1 when all ten are taken.
int register_to_client(int s32AvIndex);
// Frees the slot: 0, or -1 when no slot has the AV index.
int unregister_to_client(int s32AvIndex);
// Ends the client's live video and stops camera streams nobody uses any more: 0.
int unregister_client_from_video(int s32AvIndex);
// Ends every client's live video (before a restart); the slots stay taken.
void unregister_all_client();

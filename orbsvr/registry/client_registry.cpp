/*
 * Manages the ten client slots. register_to_client takes the first free slot under the global
 * lock. unregister_to_client resets the slot's fields under the slot lock and only then marks it
 * free under the global lock. Video teardown switches the slot's video off, waits for the stream
 * callback to report idle, then ends the sender, frees the ring buffer and drops the channel's
 * user count. After that, every camera stream left with no users is stopped.
 */
#include "registry/client_registry.h"

#include <cstdio>

#include "core/orb_flags.h"
#include "device/devif.h"

// Indexed by slot number; a slot's s32AvIndex of -1 marks it free.
VR_ORB_CLIENT_S stClientSlot[VR_ORB_CLIENT_NUM];
std::atomic<int> s32OnlineNum{0};

namespace {

// Ten steps of 500 ms: a wait of at most 5 s.
constexpr int kIdleWaitSteps = 10;
constexpr unsigned kIdleWaitMs = 500;

// Waits for the stream callback to acknowledge that video is off, at most
// *steps more steps of 500 ms; only a slot with a ring buffer can be written.
void AwaitIdle(VR_ORB_CLIENT_S &s, int *steps)
{
    // Returns at once when the slot has no ring buffer or idle was already seen. The step budget
    // is shared through the pointer, so several slots waited on in turn spend one 5 s budget
    // together.
    while (s.pRing.load() != nullptr && s.bIdleSeen == 0 && *steps > 0) {
        VR_ORB_SleepMs(kIdleWaitMs);
        --*steps;
    }
}

// Ends the sender, frees the ring buffer and leaves the channel (slot lock held).
void DetachVideoLocked(VR_ORB_CLIENT_S &s, int slot, const char *who)
{
    // bStop is raised before Stop is called, because the flag is what ends the sender.
    if (s.sender.Held()) {
        s.bStop = 1;
        s.sender.Stop();
    }
    // The exchange hands the ring buffer to exactly one caller; a second detach of the same slot
    // finds null and does not deinit it again.
    if (VR_RING_BUF_S *ring = s.pRing.exchange(nullptr); ring != nullptr) {
        VR_RING_BufferDeInit(ring);
        printf("orb: %s: ringbuff deinit(cntindex=%d,avindex=%d).\n", who, slot, s.s32AvIndex.load());
    }
    // Taking the channel with exchange(-1) lets the user count drop once per attachment; -1 and
    // out-of-range values skip the decrement.
    const int chn = s.s32Channel.exchange(-1);
    if (chn >= 0 && chn < VR_ORB_AVCHN_NUM) {
        --stStreamTable[chn].s32Users;
    }
}

// Stops the camera streams that no slot uses.
void StopUnusedStreams()
{
    // The global lock is taken per channel, and only after the slot lock has been released.
    for (int c = 0; c < VR_ORB_AVCHN_NUM; ++c) {
        std::lock_guard<std::mutex> lk(VR_ORB_GlobalMutex());
        // bStarted is cleared only when the stop returns 0, so a stream whose stop failed stays
        // marked started and is tried again on the next call.
        if (stStreamTable[c].s32Users <= 0 && VR_ORB_Devif_SDK_AVStop(c) == 0) {
            stStreamTable[c].bStarted = 0;
        }
    }
}

// Leaves s32AvIndex and the playback fields alone, so it can run on a slot that is still taken. It
// sets pRing to null without deinit.
void ResetSlot(VR_ORB_CLIENT_S &s)
{
    s.pRing = nullptr;
    s.s32LastEventTime = 0;
    s.s32Channel = -1;
    s.s32QualityLevel = VR_ORB_QUALITY_DEFAULT;
    s.bVideoOn = 0;
    s.bAudioOn = 0;
    s.bStop = 0;
    s.bIdleSeen = 0;
}

}  // namespace

void VR_ORB_Registry_Init()
{
    std::lock_guard<std::mutex> lk(VR_ORB_GlobalMutex());
    for (VR_ORB_CLIENT_S &s : stClientSlot) {
        std::lock_guard<std::mutex> slk(s.mutex);
        ResetSlot(s);
        s.s32AvIndex = -1;
        s.bPlaybackStop = 0;
        s.bPlaybackPause = 0;
        s.szPlaybackPath[0] = '\0';
    }
    s32OnlineNum = 0;
}

// Free slots hold -1, so a negative index is rejected up front rather than matching the first free
// slot.
int VR_ORB_FindSlot(int s32AvIndex)
{
    if (s32AvIndex < 0) {
        return -1;
    }
    for (int i = 0; i < VR_ORB_CLIENT_NUM; ++i) {
        if (stClientSlot[i].s32AvIndex == s32AvIndex) {
            return i;
        }
    }
    return -1;
}

void VR_ORB_SetAudioOn(int s32AvIndex, int bOn)
{
    const int i = VR_ORB_FindSlot(s32AvIndex);
    if (i >= 0) {
        std::lock_guard<std::mutex> slk(stClientSlot[i].mutex);
        stClientSlot[i].bAudioOn = bOn != 0 ? 1 : 0;
    }
}

int register_to_client(int s32AvIndex)
{
    std::lock_guard<std::mutex> lk(VR_ORB_GlobalMutex());
    for (VR_ORB_CLIENT_S &s : stClientSlot) {
        if (s.s32AvIndex == -1) {
            s.s32AvIndex = s32AvIndex;
            // The printed count is the one after this slot was taken.
            printf("orb: register_to_client(onlinenum=%d)\n", ++s32OnlineNum);
            return 0;
        }
    }
    printf("orb: register_to_client: failed, max user(avIndex=%d)\n", s32AvIndex);
    return -1;
}

int unregister_to_client(int s32AvIndex)
{
    const int i = VR_ORB_FindSlot(s32AvIndex);
    if (i < 0) {
        printf("orb: unregister_to_client: failed, no avIndex=%d\n", s32AvIndex);
        return -1;
    }
    VR_ORB_CLIENT_S &s = stClientSlot[i];
    {
        std::lock_guard<std::mutex> slk(s.mutex);
        ResetSlot(s);
    }
    // The slot is free for others only now, with its fields reset.
    std::lock_guard<std::mutex> lk(VR_ORB_GlobalMutex());
    // Frees the slot only if it still holds this AV index.
    if (s.s32AvIndex == s32AvIndex) {
        s.s32AvIndex = -1;
    }
    // The count is kept from going below 0.
    const int online = s32OnlineNum > 0 ? --s32OnlineNum : 0;
    printf("orb: unregister_to_client(onlinenum=%d)\n", online);
    return 0;
}

int unregister_client_from_video(int s32AvIndex)
{
    const int i = VR_ORB_FindSlot(s32AvIndex);
    if (i >= 0) {
        VR_ORB_CLIENT_S &s = stClientSlot[i];
        std::lock_guard<std::mutex> slk(s.mutex);
        s.bAudioOn = 0;
        s.bVideoOn = 0;
        int steps = kIdleWaitSteps;
        AwaitIdle(s, &steps);
        DetachVideoLocked(s, i, "unregister_client_from_video");
    }
    // Runs even for an unknown AV index, so unused streams are stopped in any case.
    StopUnusedStreams();
    return 0;
}

void unregister_all_client()
{
    // One 5 s budget covers the waits of all slots; once it is spent, the remaining slots are
    // detached without waiting.
    int steps = kIdleWaitSteps;  // for the ten slots together
    for (int i = 0; i < VR_ORB_CLIENT_NUM; ++i) {
        VR_ORB_CLIENT_S &s = stClientSlot[i];
        std::lock_guard<std::mutex> slk(s.mutex);
        s.bVideoOn = 0;
        s.bAudioOn = 0;
        AwaitIdle(s, &steps);
        DetachVideoLocked(s, i, "unregister_all_client");
    }
    StopUnusedStreams();
}

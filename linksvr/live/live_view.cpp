/*
 * Manages each client slot's live view. Registering builds a ring sized for the login entry,
 * publishes it, starts the slot's sender, counts the viewer on the entry and starts the SDK
 * stream. Unregistering first makes the fan-out let go of the ring, then stops the sender, frees
 * the ring and drops the viewer count; the SDK stream stops once the entry's count is zero. Slot
 * state in g_sLiveClient changes under all_info.sAVClient[slot].mutex, while the fan-out and the
 * sender read its atomics without that lock.
 */
#include "live/live_view.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "config/vr_config.h"
#include "device/device_sdk.h"
#include "device/device_state.h"
#include "libdevnet.h"
#include "live/live_client.h"
#include "live/stream_sender.h"
#include "registry/client_registry.h"

// One element per registry slot, indexed by the slot that VR_Handle_Channel_Get returns for a
// session handle.
VR_LIVE_CLIENT_S g_sLiveClient[VR_MAX_CLIENT];

namespace {

// Together with kIdleCheckPeriod this bounds WaitStreamIdle to 100 × 50 ms, about five seconds.
constexpr int kIdleChecks = 100;
constexpr auto kIdleCheckPeriod = std::chrono::milliseconds(50);

// Ring buffer per login entry (entry 2 never streams live).
uint32_t RingSizeOfEntry(int entry) { return entry == 1 ? 409600 : 204800; }

// Lowers the entry's viewer count with a compare-exchange loop that stops at zero, so a count of 0
// stays 0 instead of wrapping to UINT32_MAX.
void DecrementOnline(int entry)
{
    if (!VR_ValidEntry(entry)) {
        return;
    }
    std::atomic<uint32_t> &n = g_sDevInfo.sLoginEntry[entry].u32OnlineNum;
    uint32_t cur = n.load();
    while (cur > 0 && !n.compare_exchange_weak(cur, cur - 1)) {
    }
}

// Asks the fan-out to leave the slot's ring alone and waits (bounded) until it
// has seen the request. Called with the slot lock held.
void WaitStreamIdle(VR_LIVE_CLIENT_S &c)
{
    // Writing -1 makes the fan-out set bStreamIdle on its next frame for this slot. If no frame
    // arrives, the loop ends at its bound and the caller goes on either way.
    c.s32StreamType = -1;
    for (int i = 0; i < kIdleChecks && c.bStreamIdle == 0; ++i) {
        std::this_thread::sleep_for(kIdleCheckPeriod);
    }
}

// Ends the sender thread and frees the ring. Called with the slot lock held
// (the sender never takes it).
void StopSenderAndRing(VR_LIVE_CLIENT_S &c)
{
    // The sender is stopped first because it reads from this ring. The exchange clears the
    // pointer, so a repeated call finds null and frees nothing.
    c.hSendThread.Stop();
    VR_RING_BUF_S *ring = c.pRingBuf.exchange(nullptr);
    if (ring != nullptr) {
        VR_RING_BufferDeInit(ring);
    }
}

// Back to no live view; the sender and the ring are gone already.
void ResetLiveSlot(VR_LIVE_CLIENT_S &c)
{
    c.bVideoOn = 0;
    c.bAudioOn = 0;
    c.bStreamIdle = 1;
    c.pRingBuf = nullptr;
    c.bWaitIFrame = 1;
    c.s32StreamType = -1;
    c.s32avChnIndex = -1;
}

// Only switches bAudioOn. The fan-out and the sender both read it on every frame, so the change
// takes effect from the next audio frame without touching the ring or the sender.
int SetAudioFlag(int handle, uint32_t on)
{
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(all_info.sAVClient[slot].mutex);
    g_sLiveClient[slot].bAudioOn = on;
    return 0;
}

// Puts the origin video parameters back when a client changed them.
int RestoreOriginStream(int i)
{
    // Nine-word records. Word 1 selects the entry's SDK stream for each query, and the whole
    // records are compared to find a change made by a client.
    uint32_t cur[9] = {};
    uint32_t origin[9] = {};
    cur[1] = origin[1] = VR_SdkStreamOfEntry(i);
    int ret = VR_Device_SDK_GetConfig(1, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, cur, sizeof(cur));
    if (ret != 0) {
        printf("Get VR_NET_DEV_CMD_VIDEO_PARAM_EXT failed(%x)!\n", ret);
        return ret;
    }
    ret = VR_Device_SDK_GetConfig(1, VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM, origin, sizeof(origin));
    if (ret != 0) {
        printf("Get VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM failed(%x)!\n", ret);
        return ret;
    }
    if (std::memcmp(cur, origin, sizeof(cur)) != 0) {
        printf("varo: restore stream %d\n", VR_SdkStreamOfEntry(i));
        ret = VR_Device_SDK_SetConfig(1, VR_NET_DEV_CMD_P2P_STREAM_PARAM, origin, sizeof(origin));
        if (ret != 0) {
            printf("Set VR_NET_DEV_CMD_P2P_STREAM_PARAM failed(%x)!\n", ret);
            return ret;
        }
    }
    return 0;
}

int GetStreamRecord(int handle, const char *who, int cmd, uint32_t *record, int size)
{
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        return -1;
    }
    const int index = g_sLiveClient[slot].s32avChnIndex;
    printf("%s: u32Stream = %d\n", who, index);
    // Zeroed so that the stream selector in word 1 is the only nonzero input to the query.
    std::memset(record, 0, size);
    // A client without live view has index -1; its records come from the main stream's entry.
    record[1] = VR_SdkStreamOfEntry(VR_ValidEntry(index) ? index : 1);
    return VR_Device_SDK_GetConfig(1, cmd, record, size);
}

}  // namespace

// Resets every slot, including idle ones; StopSenderAndRing accepts a null ring.
void VR_Live_InitShareData()
{
    for (VR_LIVE_CLIENT_S &c : g_sLiveClient) {
        StopSenderAndRing(c);
        ResetLiveSlot(c);
    }
}

int VR_Live_EntryOfSlot(int slot)
{
    // The slot is range-checked here, and the atomic index is read without the slot lock.
    return slot >= 0 && slot < VR_MAX_CLIENT ? g_sLiveClient[slot].s32avChnIndex.load() : -1;
}

// Settles the stream type under the slot lock and then calls VR_Platform_Register_Stream after the
// lock is released. That call takes the same non-recursive mutex.
int VR_Platform_Register_Live(int handle, int type, int s32ChnIndex)
{
    puts("VR_Platform_Register_Live");
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        printf("VR_Platform_Register_Live: s32Handle=%d failed\n", handle);
        return -1;
    }
    VR_LIVE_CLIENT_S &c = g_sLiveClient[slot];
    {
        std::lock_guard<std::mutex> lock(all_info.sAVClient[slot].mutex);
        const int st = c.s32StreamType;
        // Example: with an existing type 0 and a type-2 request, bAudioOn is set and the call
        // returns 0 without re-registering. With an existing type 1, it falls through and
        // registers the stream again.
        switch (type) {
            case 1:
                if (st == -1) {
                    c.s32StreamType = 0;
                    c.bVideoOn = 1;
                } else if (st == 0) {
                    c.bVideoOn = 1;
                }
                break;
            case 2:
                if (st == -1) {
                    c.s32StreamType = 1;
                    c.bAudioOn = 1;
                } else {
                    c.bAudioOn = 1;
                    if (st == 0 || st == 2) {
                        return 0;  // the stream already runs; only audio is added
                    }
                }
                break;
            case 3:
                if (st == -1) {
                    c.s32StreamType = 2;
                    c.bVideoOn = 1;
                    c.bAudioOn = 1;
                } else if (st == 2) {
                    c.bVideoOn = 1;
                    c.bAudioOn = 1;
                }
                break;
            default:
                break;
        }
        // Reached only when the slot had no stream type and the requested type was outside 1–3.
        if (c.s32StreamType == -1) {
            printf("VR_Platform_Register_Live: all_info.sAVClient[%d].s32StreamType is -1\n", slot);
            return -1;
        }
    }
    if (VR_Platform_Register_Stream(handle, s32ChnIndex) != 0) {
        puts("VR_Platform_Register_Stream failed");
        return -1;
    }
    return 0;
}

int VR_Platform_Register_Stream(int handle, int i)
{
    puts("VR_Platform_Register_Stream");
    if (handle < 0 || i < 0 || i > 2) {
        return -1;
    }
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        printf("VR_Platform_RegisterClientVideo s32Handle=%d failed\n", handle);
        return -1;
    }
    VR_LIVE_CLIENT_S &c = g_sLiveClient[slot];
    {
        std::lock_guard<std::mutex> lock(all_info.sAVClient[slot].mutex);
        // A ring or a held sender means the slot is already registered. The old entry's viewer
        // count is taken back, and the previous stream type is restored after WaitStreamIdle has
        // overwritten it.
        if (c.pRingBuf.load() != nullptr || c.hSendThread.Held()) {
            printf("%s: s32Handle=%d registd again,exit first\n", "VR_Platform_Register_Stream", handle);
            const int32_t type = c.s32StreamType;
            WaitStreamIdle(c);
            DecrementOnline(c.s32avChnIndex);
            c.s32StreamType = type;
        }
        // Runs on every registration; for a first one the ring is null and nothing is freed.
        StopSenderAndRing(c);

        printf("VR_Platform_Register_Stream:  stream(%d) = %d\n", slot, i);
        VR_RING_BUF_S *ring = nullptr;
        // Entry 1 gets a 409600-byte ring and the others 204800.
        if (VR_RING_BufferInit(&ring, RingSizeOfEntry(i)) != 0) {
            puts("VR_Platform_RegisterClientVideo: VR_RING_BufferInit() failed!");
            return -1;
        }
        printf("VR_Platform_RegisterClientVideo: VR_RING_BufferInit() success %d!\n", slot);

        // The index and flags are written before the ring pointer is published, so a fan-out that
        // sees the ring also sees this entry.
        c.s32avChnIndex = i;
        g_sDevInfo.sLoginEntry[i].u32OnlineNum++;
        c.bStreamIdle = 0;
        c.bWaitIFrame = 1;
        c.pRingBuf = ring;
        // VR_Live_StartSender reads pRingBuf, so the ring must be published before this call.
        const int err = VR_Live_StartSender(slot);
        if (err != 0) {
            printf("VR_Platform_RegisterClientVideo: create thread_realStreamSend(ret=0x%X) failed!\n",
                   static_cast<unsigned>(err));
            return -1;
        }
    }
    // Runs outside the slot lock. If it fails, the ring, the sender and the viewer count stay in
    // place.
    const int ret = VR_Device_SDK_AVStart(i);
    if (ret != 0) {
        return ret;
    }
    printf("VR_Platform_RegisterClientVideo:VR_Device_SDK_AVStart, s32ChnIndex=%x\n", i);
    // bMediaOnline is written under the global all_info lock, not the slot lock.
    std::lock_guard<std::mutex> lock(all_info.mutex);
    g_sDevInfo.sLoginEntry[i].bMediaOnline = 1;
    return 0;
}

int VR_Platform_UnRegister_Stream(int handle)
{
    if (handle < 0) {
        return -1;
    }
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        printf("VR_Platform_UnRegisterClientVideo s32Handle=%d failed\n", handle);
        return -1;
    }
    VR_LIVE_CLIENT_S &c = g_sLiveClient[slot];
    int entry = -1;
    {
        std::lock_guard<std::mutex> lock(all_info.sAVClient[slot].mutex);
        // A slot the fan-out has already released (bStreamIdle 1) skips the bounded wait.
        if (c.bStreamIdle == 0) {
            WaitStreamIdle(c);
        }
        // Needed when no wait ran, so the fan-out skips the slot before its ring is freed.
        c.s32StreamType = -1;
        StopSenderAndRing(c);
        // Read before ResetLiveSlot sets it to -1, so the entry's stream can still be stopped
        // below.
        entry = c.s32avChnIndex;
        if (VR_ValidEntry(entry)) {
            g_sDevInfo.sLoginEntry[entry].s32CtrlHandle = -1;
            DecrementOnline(entry);
        }
        ResetLiveSlot(c);
        VR_Platform_ResetClient(slot, 0);
    }
    if (VR_ValidEntry(entry)) {
        // Called outside the slot lock, because VR_Platform_AVStop locks
        // all_info.sAVClient[entry].mutex, which is this slot's lock whenever slot equals entry.
        VR_Platform_AVStop(entry);
    }
    puts("VR_Platform_UnRegister_Stream");
    return 0;
}

int VR_Platform_UnRegister_Live(int handle)
{
    if (VR_Platform_UnRegister_Stream(handle) != 0) {
        puts("VR_Platform_UnRegister_Stream failed");
        return -1;
    }
    puts("VR_Platform_UnRegister_Live");
    return 0;
}

int VR_Platform_Register_Audio(int handle)
{
    puts("VR_Platform_Register_Audio");
    return SetAudioFlag(handle, 1);
}

int VR_Platform_UnRegister_Audio(int handle)
{
    puts("VR_Platform_UnRegister_Audio");
    return SetAudioFlag(handle, 0);
}

int VR_Platform_AVStop(int i)
{
    if (i < 0 || i > 2) {
        printf("VR_Platform_AVStop: param error(%d)\n", i);
        return -1;
    }
    VR_LOGIN_ENTRY_S &entry = g_sDevInfo.sLoginEntry[i];
    printf("%d, u32OnlineNum=%d, u32StreamFlag = %d\n", i, entry.u32OnlineNum.load(), entry.u32StreamFlag.load());
    // The SDK stream is left alone while viewers remain. With u32StreamCtrl 1, the origin video
    // parameters are restored first, and a failure there returns before the stream is stopped.
    if (entry.u32OnlineNum == 0) {
        if (g_sGLCfg.u32StreamCtrl == 1) {
            const int ret = RestoreOriginStream(i);
            if (ret != 0) {
                return ret;
            }
        }
        const int ret = VR_Device_SDK_AVStop(i);
        if (ret != 0) {
            printf("VR_Device_SDK_AVStop failed(%x)\n", ret);
            return ret;
        }
        {
            std::lock_guard<std::mutex> lock(all_info.sAVClient[i].mutex);
            entry.u32StreamFlag = 0;
            entry.bMediaOnline = 0;
        }
        printf("VR_Platform_AVStop: VR_Device_SDK_AVStop chn=%d\n", i);
    }
    bool anyViewer = false;
    // u32LastFrameTime is cleared only when no login entry at all has a viewer, not just entry i.
    for (const VR_LOGIN_ENTRY_S &e : g_sDevInfo.sLoginEntry) {
        anyViewer = anyViewer || e.u32OnlineNum != 0;
    }
    if (!anyViewer) {
        g_sDevInfo.u32LastFrameTime = 0;
    }
    return 0;
}

int VR_Get_Video_Parameter(int handle, void *record36)
{
    if (record36 == nullptr) {
        return -1;
    }
    // GetStreamRecord zeroes VR_NET_DEV_VIDEO_PARAM_SIZE bytes of record36 before the query, so
    // the buffer must hold that many.
    const int ret = GetStreamRecord(handle, "VR_Get_Video_Parameter", VR_NET_DEV_CMD_VIDEO_PARAM_EXT,
                                    static_cast<uint32_t *>(record36), VR_NET_DEV_VIDEO_PARAM_SIZE);
    if (ret != 0) {
        printf("sdk get videoinfo failed(%d)!\n", ret);
    }
    return ret;
}

int VR_Get_Audio_Parameter(int handle, void *record16)
{
    if (record16 == nullptr) {
        return -1;
    }
    // Same path as the video query, with VR_NET_DEV_AUDIO_PARAM_SIZE bytes zeroed in record16.
    const int ret = GetStreamRecord(handle, "VR_Get_Audio_Parameter", VR_NET_DEV_CMD_AUDIO_PARAM_EXT,
                                    static_cast<uint32_t *>(record16), VR_NET_DEV_AUDIO_PARAM_SIZE);
    if (ret != 0) {
        printf("Get VR_NET_DEV_CMD_AUDIO_PARAM_EXT failed(%x)!\n", ret);
    }
    return ret;
}

#include "registry/client_registry.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/vr_config.h"
#include "core/platform.h"
#include "device/device_sdk.h"
#include "libdevnet.h"
#include "libp2papi.h"

namespace {

constexpr uint32_t kFrameHeadSize = sizeof(VR_FRAME_HEAD_S);
constexpr int kIdleChecks = 100;
constexpr auto kIdleCheckPeriod = std::chrono::milliseconds(50);

// Ring buffer and sender payload limit per login entry (entry 2 never streams live).
uint32_t RingSizeOfEntry(int entry) { return entry == 1 ? 409600 : 204800; }
uint32_t PayloadLimitOfEntry(int entry) { return entry == 1 ? 0x60000 : 204800; }

bool ValidEntry(int i) { return i >= 0 && i < VR_MAX_LOGIN_ENTRY; }

void DecrementOnline(int entry)
{
    if (!ValidEntry(entry)) {
        return;
    }
    std::atomic<uint32_t> &n = all_info.sLoginEntry[entry].u32OnlineNum;
    uint32_t cur = n.load();
    while (cur > 0 && !n.compare_exchange_weak(cur, cur - 1)) {
    }
}

// Asks the fan-out to leave the slot's ring alone and waits (bounded) until it
// has seen the request. Called with the slot lock held.
void WaitStreamIdle(VR_AV_CLIENT_S &c)
{
    c.s32StreamType = -1;
    for (int i = 0; i < kIdleChecks && c.bStreamIdle == 0; ++i) {
        std::this_thread::sleep_for(kIdleCheckPeriod);
    }
}

// Ends the sender thread and frees the ring. Called with the slot lock held.
void StopSenderAndRing(VR_AV_CLIENT_S &c)
{
    if (c.hSendThread.joinable()) {
        c.bSendExit = 1;
        c.hSendThread.join();
    }
    VR_RING_BUF_S *ring = c.pRingBuf.exchange(nullptr);
    if (ring != nullptr) {
        VR_RING_BufferDeInit(ring);
    }
}

bool IsVideo(const VR_FRAME_HEAD_S &h) { return h.u32Magic == VR_FRAME_MAGIC_VIDEO; }
bool IsAudio(const VR_FRAME_HEAD_S &h) { return h.u32Magic == VR_FRAME_MAGIC_AUDIO; }

void thread_realStreamSend(int cntIndex)
{
    if (cntIndex < 0 || cntIndex >= VR_MAX_CLIENT) {
        return;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[cntIndex];
    VR_RING_BUF_S *ring = c.pRingBuf.load();
    if (ring == nullptr) {
        return;
    }
    const int handle = c.s32Handle;
    printf("thread_realStreamSend entry(cntIndex=%d,u32ClientTag=%d)...\n", cntIndex, handle);

    const uint32_t limit = PayloadLimitOfEntry(c.s32avChnIndex);
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kFrameHeadSize + limit]);
    if (!buf) {
        puts("thread_realStreamSend malloc error");
        return;
    }

    VR_FRAME_HEAD_S head{};
    bool headPending = false;
    while (c.bSendExit == 0) {
        if (!headPending) {
            const int ret = VR_RING_BufferGet(ring, reinterpret_cast<unsigned char *>(&head), kFrameHeadSize);
            if (ret == 17) {
                usleep(1000);
                continue;
            }
            if (ret != 0) {
                printf("thread_realStreamSend: read ringbuff(hdr) failed(ret=%d,cntindex=%d)!\n", ret, cntIndex);
                break;
            }
            if (head.u32Len > limit) {
                printf("thread_realStreamSend: Big frame(%d)***\n", head.u32Len);
                break;
            }
            headPending = true;
        }
        unsigned char *payload = buf.get() + kFrameHeadSize;
        if (head.u32Len > 0) {
            const int ret = VR_RING_BufferGet(ring, payload, head.u32Len);
            if (ret == 17) {
                usleep(1000);
                continue;
            }
            if (ret != 0) {
                printf("thread_SendMediaData: read ringbuff(data) failed(ret=%d,cntindex=%d)!\n", ret, cntIndex);
                break;
            }
        }
        headPending = false;

        const bool video = IsVideo(head);
        if ((video && c.bVideoOn == 0) || (IsAudio(head) && c.bAudioOn == 0)) {
            continue;
        }
        if (c.bWaitIFrame == 1) {
            // Start (or resume after a loss) only at a sequence parameter set.
            if (!video || head.u32Len < 5 || (payload[4] & 0x1f) != 7) {
                continue;
            }
            c.bWaitIFrame = 0;
        }

        unsigned char *out = buf.get();
        uint32_t outLen = kFrameHeadSize + head.u32Len;
        if (!video) {
            // Audio and other frames lose the 4-byte camera packet header.
            if (head.u32Len < 4) {
                continue;
            }
            head.u32Len -= 4;
            out = buf.get() + 4;
            outLen = kFrameHeadSize + head.u32Len;
        }
        std::memcpy(out, &head, kFrameHeadSize);
        const int ret = VR_P2P_WriteFrame(handle, VR_P2P_CHN_LIVE, out, outLen);
        if (ret == 0) {
            continue;
        }
        if (ret == VR_P2P_ERR_BUFFER_FULL) {
            printf("VR_P2P_WriteFrame: (%d)\n", ret);
            c.bWaitIFrame = 1;
            continue;
        }
        printf("thread_realStreamSend: VR_P2P_WriteFrame failed(s32Ret=%d)\n", ret);
        break;
    }
    puts("thread_realStreamSend exit");
}

}  // namespace

void VR_Platform_ResetClient(int slot, int full)
{
    if (slot < 0 || slot >= VR_MAX_CLIENT) {
        return;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    if (c.hSendThread.joinable()) {
        c.bSendExit = 1;
        c.hSendThread.join();
    }
    c.bVideoOn = 0;
    c.bAudioOn = 0;
    c.bSendExit = 1;
    c.bStreamIdle = 1;
    c.pRingBuf = nullptr;
    c.bWaitIFrame = 1;
    c.s32StreamType = -1;
    c.s32avChnIndex = -1;
    c.u32LastNotifyTime = 0;
    c.bSearchStop = 0;
    // Playback and upload threads are stopped and joined by their owner
    // (VR_Device_PB_Ctrl, VR_Device_RecUpload_Ctrl) before the slot is freed; a
    // reset while one is still attached (the end of a live view) leaves it alone.
    if (!c.hPbThread.joinable()) {
        c.bPbStop = 1;
        c.bPbPause = 0;
        c.bPbIdle = 1;
        std::memset(c.szPbPath, 0, sizeof(c.szPbPath));
        c.s32PbPos = 0;
    }
    if (!c.hUpThread.joinable()) {
        c.bUpStop = 1;
        c.bUpPause = 0;
        std::memset(c.szUpPath, 0, sizeof(c.szUpPath));
    }
    if (full) {
        c.s32Handle = -1;
    }
}

void VR_Platform_InitShareData()
{
    for (int i = 0; i < VR_MAX_CLIENT; ++i) {
        VR_Platform_ResetClient(i, 1);
    }
    all_info.u32LastFrameTime = 0;
    all_info.u32LastPushTime = 0;
    all_info.s32TotalOnlineNum = 0;
    all_info.bTalkRunning = 0;
    all_info.s32TalkClientIndex = -1;
    all_info.s32TalkChnIndex = -1;
    all_info.u32TalkAudioType = 0;
}

extern "C" int VR_Handle_Channel_Get(int handle)
{
    for (int i = 0; i < VR_MAX_CLIENT; ++i) {
        if (all_info.sAVClient[i].s32Handle == handle) {
            return i;
        }
    }
    printf("VR_Handle_Channel_Get failed(i=%d)\n", VR_MAX_CLIENT);
    return -1;
}

extern "C" int VR_Platform_Register_client(int handle)
{
    if (handle < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(all_info.mutex);
    for (int i = 0; i < VR_MAX_CLIENT; ++i) {
        VR_AV_CLIENT_S &c = all_info.sAVClient[i];
        if (c.s32Handle == -1) {
            c.s32Handle = handle;
            const int total = ++all_info.s32TotalOnlineNum;
            printf("s32TotalOnlineNum = %d\n", total);
            return 0;
        }
    }
    return -1;
}

extern "C" int VR_Platform_UnRegister_client(int handle)
{
    if (handle < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(all_info.mutex);
    int slot = -1;
    for (int i = 0; i < VR_MAX_CLIENT; ++i) {
        if (all_info.sAVClient[i].s32Handle == handle) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        return -1;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    {
        // Normally the live view is already gone; a slot that still has one is
        // detached from the fan-out before its ring is freed.
        std::lock_guard<std::mutex> slotLock(c.mutex);
        if (c.bStreamIdle == 0) {
            WaitStreamIdle(c);
        }
        StopSenderAndRing(c);
    }
    const int entry = c.s32avChnIndex;
    if (entry != -1) {
        printf("VR_Platform_UnRegister_client (s32avChnIndex=%d)\n", entry);
        if (ValidEntry(entry)) {
            all_info.sLoginEntry[entry].s32CtrlHandle = -1;
            DecrementOnline(entry);
            VR_Platform_AVStop(entry);
        }
    }
    int total = --all_info.s32TotalOnlineNum;
    if (total < 0) {
        total = 0;
        all_info.s32TotalOnlineNum = 0;
    }
    printf("s32TotalOnlineNum = %d\n", total);
    {
        std::lock_guard<std::mutex> slotLock(c.mutex);
        VR_Platform_ResetClient(slot, 1);
    }
    return 0;
}

extern "C" int VR_Platform_Register_Live(int handle, int type, int s32ChnIndex)
{
    puts("VR_Platform_Register_Live");
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        printf("VR_Platform_Register_Live: s32Handle=%d failed\n", handle);
        return -1;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        const int st = c.s32StreamType;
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

extern "C" int VR_Platform_Register_Stream(int handle, int i)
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
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    {
        std::unique_lock<std::mutex> lock(c.mutex);
        if (c.pRingBuf.load() != nullptr || c.bSendExit == 0) {
            printf("%s: s32Handle=%d registd again,exit first\n", "VR_Platform_Register_Stream", handle);
            const int32_t type = c.s32StreamType;
            WaitStreamIdle(c);
            DecrementOnline(c.s32avChnIndex);
            c.s32StreamType = type;
        }
        StopSenderAndRing(c);

        printf("VR_Platform_Register_Stream:  stream(%d) = %d\n", slot, i);
        VR_RING_BUF_S *ring = nullptr;
        if (VR_RING_BufferInit(&ring, RingSizeOfEntry(i)) != 0) {
            puts("VR_Platform_RegisterClientVideo: VR_RING_BufferInit() failed!");
            return -1;
        }
        printf("VR_Platform_RegisterClientVideo: VR_RING_BufferInit() success %d!\n", slot);

        c.s32avChnIndex = i;
        all_info.sLoginEntry[i].u32OnlineNum++;
        c.bStreamIdle = 0;
        c.bSendExit = 0;
        c.bWaitIFrame = 1;
        c.pRingBuf = ring;
        try {
            c.hSendThread = std::thread(thread_realStreamSend, slot);
        } catch (const std::system_error &e) {
            printf("VR_Platform_RegisterClientVideo: create thread_realStreamSend(ret=0x%X) failed!\n",
                   static_cast<unsigned>(e.code().value()));
            c.bSendExit = 1;
            return -1;
        }
    }
    const int ret = VR_Device_SDK_AVStart(i);
    if (ret != 0) {
        return ret;
    }
    printf("VR_Platform_RegisterClientVideo:VR_Device_SDK_AVStart, s32ChnIndex=%x\n", i);
    std::lock_guard<std::mutex> lock(all_info.mutex);
    all_info.sLoginEntry[i].bMediaOnline = 1;
    return 0;
}

extern "C" int VR_Platform_UnRegister_Stream(int handle)
{
    if (handle < 0) {
        return -1;
    }
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        printf("VR_Platform_UnRegisterClientVideo s32Handle=%d failed\n", handle);
        return -1;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    int entry = -1;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.bStreamIdle == 0) {
            WaitStreamIdle(c);
        }
        c.s32StreamType = -1;
        StopSenderAndRing(c);
        entry = c.s32avChnIndex;
        if (ValidEntry(entry)) {
            all_info.sLoginEntry[entry].s32CtrlHandle = -1;
            DecrementOnline(entry);
        }
        VR_Platform_ResetClient(slot, 0);
    }
    if (ValidEntry(entry)) {
        VR_Platform_AVStop(entry);
    }
    puts("VR_Platform_UnRegister_Stream");
    return 0;
}

extern "C" int VR_Platform_UnRegister_Live(int handle)
{
    if (VR_Platform_UnRegister_Stream(handle) != 0) {
        puts("VR_Platform_UnRegister_Stream failed");
        return -1;
    }
    puts("VR_Platform_UnRegister_Live");
    return 0;
}

static int SetAudioFlag(int handle, uint32_t on)
{
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        return -1;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    std::lock_guard<std::mutex> lock(c.mutex);
    c.bAudioOn = on;
    return 0;
}

extern "C" int VR_Platform_Register_Audio(int handle)
{
    puts("VR_Platform_Register_Audio");
    return SetAudioFlag(handle, 1);
}

extern "C" int VR_Platform_UnRegister_Audio(int handle)
{
    puts("VR_Platform_UnRegister_Audio");
    return SetAudioFlag(handle, 0);
}

// Puts the origin video parameters back when a client changed them.
static int RestoreOriginStream(int i)
{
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

extern "C" int VR_Platform_AVStop(int i)
{
    if (i < 0 || i > 2) {
        printf("VR_Platform_AVStop: param error(%d)\n", i);
        return -1;
    }
    VR_LOGIN_ENTRY_S &entry = all_info.sLoginEntry[i];
    printf("%d, u32OnlineNum=%d, u32StreamFlag = %d\n", i, entry.u32OnlineNum.load(), entry.u32StreamFlag.load());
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
    for (const VR_LOGIN_ENTRY_S &e : all_info.sLoginEntry) {
        anyViewer = anyViewer || e.u32OnlineNum != 0;
    }
    if (!anyViewer) {
        all_info.u32LastFrameTime = 0;
    }
    return 0;
}

extern "C" int VR_Platform_PushAVData(VR_RING_BUF_S *ring, const unsigned char *frame, uint32_t len, int handle)
{
    const int freeSize = VR_RING_BufferFreeSize(ring);
    if (freeSize > 0 && len < static_cast<uint32_t>(freeSize)) {
        return VR_RING_BufferPut(ring, frame, len);
    }
    printf("VR_Platform_PushAVData big stream, leftlen =%d\n", freeSize);
    VR_P2P_CloseSession(handle, 0);
    return -1;
}

extern "C" void VR_Platform_FrameFanOut(int e, const unsigned char *frame, uint32_t len)
{
    if (frame == nullptr || len < kFrameHeadSize) {
        return;
    }
    if (len > kFrameHeadSize) {
        all_info.u32LastFrameTime = static_cast<uint32_t>(time(nullptr));
    }
    VR_FRAME_HEAD_S head;
    std::memcpy(&head, frame, kFrameHeadSize);
    for (VR_AV_CLIENT_S &c : all_info.sAVClient) {
        if (c.s32avChnIndex != e) {
            continue;
        }
        const int handle = c.s32Handle;
        VR_RING_BUF_S *ring = c.pRingBuf.load();
        if (handle == -1 || ring == nullptr) {
            continue;
        }
        if (c.s32StreamType == -1) {
            c.bStreamIdle = 1;
            continue;
        }
        if ((IsVideo(head) && c.bVideoOn != 0) || (IsAudio(head) && c.bAudioOn != 0) ||
            (!IsVideo(head) && !IsAudio(head))) {
            VR_Platform_PushAVData(ring, frame, len, handle);
        }
    }
}

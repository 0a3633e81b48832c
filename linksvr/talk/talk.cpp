/*
 * Carries one client's voice at a time to the camera; g_sTalk records who holds the speaker and
 * the login entry and codec the voice goes through. VR_Platform_RegisterSpecker opens the client's
 * talk channel, starts the camera's voice and starts a talk thread. That thread reads frames from
 * the channel and hands their payload to VR_Device_Receive_AudioData, which cuts it into camera
 * packets. g_talkControl serialises taking and releasing the speaker, and the thread stops the
 * camera's voice itself when it ends.
 */
#include "talk/talk.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "device/device_state.h"
#include "libdevnet.h"
#include "libp2papi.h"
#include "live/live_client.h"
#include "registry/client_registry.h"

// Shared by the control calls and the talk thread: the control calls change fields under
// all_info.mutex, while the talk thread reads and writes them without that lock.
VR_TALK_INFO_S g_sTalk;

namespace {

constexpr int kTalkReadTimeoutMs = 3000;
constexpr uint32_t kTalkFrameHead = 16;
constexpr size_t kTalkBufSize = 1616;

// Serialises taking and releasing the speaker, so that a release that is still
// joining the old talk thread never clears the fields of a talk started meanwhile.
// It is held across the join; the talk thread never takes it.
std::mutex g_talkControl;

// Payload bytes per voice packet of a camera codec (0: no codec).
uint32_t PacketPayloadOf(uint32_t audioType) { return audioType == 1 ? 160 : audioType == 4 ? 40 : 0; }

// Login handle the voice calls go through, or 0 when the talk entry is not usable.
int TalkLoginHandle()
{
    // The voice calls below return -1 without reaching the camera when this gives 0.
    const int index = g_sTalk.s32TalkChnIndex;
    return VR_ValidEntry(index) ? g_sDevInfo.sLoginEntry[index].s32LoginHandle.load() : 0;
}

// Stops the talk thread (if any) and waits for it. The registry lock is never held across the join.
void JoinTalkThread()
{
    {
        std::lock_guard<std::mutex> lock(all_info.mutex);
        g_sTalk.bTalkRunning = 0;
    }
    g_sTalk.hTalkThread.Stop();
}

void ClearTalker()
{
    std::lock_guard<std::mutex> lock(all_info.mutex);
    g_sTalk.u32TalkAudioType = 0;
    g_sTalk.s32TalkClientIndex = -1;
}

void thread_TalkerStart(int handle, std::stop_token stop)
{
    puts("thread_TalkerStart");
    unsigned char buf[kTalkBufSize] = {};
    uint32_t size = 0;
    while (g_sTalk.bTalkRunning == 1 && !stop.stop_requested()) {
        // The frame size is the 16-byte frame head plus the codec's packet payload: 176 for codec
        // 1 and 56 for codec 4. For any other codec the size keeps its value from the previous
        // pass, which is 0 on the first pass.
        const uint32_t type = g_sTalk.u32TalkAudioType;
        if (type == 1) {
            size = 176;
        } else if (type == 4) {
            size = 56;
        }
        if (size <= kTalkFrameHead) {
            break;  // no codec has ever been chosen: nothing sensible to read
        }
        const int ret = VR_P2P_ReadFrame(handle, VR_P2P_CHN_TALK, buf, size, kTalkReadTimeoutMs);
        // A release may clear the flag during the read, which can last up to 3 s; the frame is
        // then not passed on.
        if (g_sTalk.bTalkRunning == 0) {
            break;
        }
        if (ret == VR_P2P_ERR_TIMEOUT) {
            puts("VR_P2P_ReadFrame Error count > 10");
            vr::SleepUnlessStopped(stop, std::chrono::milliseconds(10));
            continue;
        }
        if (ret <= 0) {
            printf("VR_P2P_ReadFrame failed(%d)\n", ret);
            break;
        }
        if (VR_Device_Receive_AudioData(buf + kTalkFrameHead, static_cast<int>(size - kTalkFrameHead)) != 0) {
            break;
        }
    }
    // A failed stop is remembered, so the next register or a later audio delivery retries it.
    const int ret = VR_Device_SDK_TalkStop();
    if (ret == 0) {
        puts("VR_Device_SDK_TalkStop");
        g_sTalk.u32TalkStopFailed = 0;
    } else {
        printf("VR_Device_SDK_TalkStop failed(0x%X)\n", ret);
        g_sTalk.u32TalkStopFailed = 1;
    }
    g_sTalk.u32TalkAudioType = 0;
    VR_P2P_StopChannel(handle, VR_P2P_CHN_TALK);
    printf("thread_TalkerStart exit(s32Handle=%d)\n", handle);
}

}  // namespace

int VR_Device_SDK_TalkStart(void)
{
    const int handle = TalkLoginHandle();
    if (handle == 0) {
        return -1;
    }
    return VR_NET_DEV_StartVoice(handle, static_cast<int>(g_sTalk.u32TalkAudioType.load()));
}

int VR_Device_SDK_TalkStop(void)
{
    const int handle = TalkLoginHandle();
    if (handle == 0) {
        return -1;
    }
    return VR_NET_DEV_StopVoice(handle);
}

int VR_Device_SDK_PushTalkData(const unsigned char *packet, int len)
{
    const int handle = TalkLoginHandle();
    if (handle == 0) {
        return -1;
    }
    return VR_NET_DEV_SendVoiceData(handle, packet, len, 0, 0, 0);
}

int VR_Platform_RegisterSpecker(int handle, int type)
{
    std::lock_guard<std::mutex> control(g_talkControl);
    const int slot = VR_Platform_SlotOf(handle);
    if (slot < 0) {
        printf("the specker client ID %d is not exist\n", handle);
        return -1;
    }
    // The same client registering again is accepted without restarting anything; any other client
    // is refused while the talk runs.
    if (g_sTalk.bTalkRunning == 1) {
        if (slot == g_sTalk.s32TalkClientIndex) {
            puts("the specker funtion has been registed");
            return 0;
        }
        puts("the specker funtion has been userd,please wait");
        return -1;
    }
    // An old thread that has already ended is still joined here before its fields are overwritten,
    // so at most one talk thread exists.
    JoinTalkThread();
    if (g_sTalk.u32TalkStopFailed == 1) {
        puts("VR_Device_SDK_TalkStop stop failed prev, stop again");
        const int ret = VR_Device_SDK_TalkStop();
        if (ret != 0) {
            printf("VR_Platform_RegisterSpecker: VR_Device_SDK_TalkStop(ret=0x%X) failed!\n", ret);
            return -1;
        }
    }
    {
        std::lock_guard<std::mutex> lock(all_info.mutex);
        g_sTalk.s32TalkClientIndex = slot;
        // A client without live view talks through the settings entry (1).
        const int index = VR_Live_EntryOfSlot(slot);
        g_sTalk.s32TalkChnIndex = VR_ValidEntry(index) ? index : 1;
        g_sTalk.u32TalkStopFailed = 0;
        g_sTalk.bTalkRunning = 1;
        // Client type 0 selects codec 1 and type 1 selects codec 4. Any other type leaves the
        // codec unchanged, and when that is 0 the talk thread ends on its first pass.
        if (type == 0) {
            g_sTalk.u32TalkAudioType = 1;
        } else if (type == 1) {
            g_sTalk.u32TalkAudioType = 4;
        }
    }
    VR_P2P_StartChannel(handle, VR_P2P_CHN_TALK, nullptr, 0);
    const int ret = VR_Device_SDK_TalkStart();
    if (ret != 0) {
        // Clearing the flag lets a later register go ahead; the client index set above stays until
        // a release.
        g_sTalk.bTalkRunning = 0;
        printf("VR_Device_SDK_TalkStart: s32TalkChnIndex=%d failed(ret=0x%X)\n", g_sTalk.s32TalkChnIndex.load(), ret);
        return -1;
    }
    if (g_sTalk.hTalkThread.Start([handle](std::stop_token stop) { thread_TalkerStart(handle, stop); }) != 0) {
        puts("VR_PthreadCreate: thread_TalkerStart failed");
        return -1;
    }
    return 0;
}

int VR_Platform_UnRegisterSpecker(int handle)
{
    std::lock_guard<std::mutex> control(g_talkControl);
    const int slot = VR_Platform_SlotOf(handle);
    if (slot < 0) {
        printf("the client s32Handle=%d is not start specker\n", handle);
        return -1;
    }
    // Only the client holding the speaker stops the talk; for any other client with a slot this
    // returns 0 without effect.
    if (slot == g_sTalk.s32TalkClientIndex) {
        JoinTalkThread();
        ClearTalker();
    }
    puts("VR_Platform_UnRegisterSpecker");
    return 0;
}

void VR_Platform_TalkShutdown()
{
    std::lock_guard<std::mutex> control(g_talkControl);
    JoinTalkThread();
    ClearTalker();
    std::lock_guard<std::mutex> lock(all_info.mutex);
    g_sTalk.s32TalkChnIndex = -1;
}

int VR_Device_Receive_AudioData(const unsigned char *data, int len)
{
    if (data == nullptr) {
        return -1;
    }
    // Data arriving after the talk was switched off is dropped without error, after retrying a
    // camera voice stop that failed earlier.
    if (g_sTalk.bTalkRunning == 0) {
        puts("Specker had been switch down");
        if (g_sTalk.u32TalkStopFailed == 1) {
            puts("VR_Device_Receive_AudioData error stop");
            const int ret = VR_Device_SDK_TalkStop();
            if (ret != 0) {
                printf("VR_Device_Receive_AudioData: VR_Device_SDK_TalkStop(ret=0x%X) failed!\n", ret);
                return -1;
            }
        }
        return 0;
    }
    const uint32_t packetSize = PacketPayloadOf(g_sTalk.u32TalkAudioType);
    if (packetSize == 0) {
        return -1;
    }
    unsigned char packet[4 + 160];
    int pos = 0;
    // Whole packets only: a remainder shorter than a packet is dropped.
    while (len - pos >= static_cast<int>(packetSize)) {
        // Each packet is a 4-byte head, whose third byte is half the payload size, followed by the
        // payload. For example, 160 bytes of codec 1 give one 164-byte packet with 80 in that
        // byte, and 160 bytes of codec 4 give four 44-byte packets with 20.
        std::memset(packet, 0, sizeof(packet));
        packet[0] = 0x00;
        packet[1] = 0x01;
        packet[2] = static_cast<unsigned char>(packetSize / 2);
        packet[3] = 0x00;
        std::memcpy(packet + 4, data + pos, packetSize);
        const int ret = VR_Device_SDK_PushTalkData(packet, static_cast<int>(packetSize + 4));
        if (ret != 0) {
            printf("VR_Device_SDK_PushTalkData(ret=0x%X) failed!\n", ret);
            return -1;
        }
        pos += static_cast<int>(packetSize);
    }
    return 0;
}

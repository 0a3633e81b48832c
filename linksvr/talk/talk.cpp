#include "talk/talk.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/platform.h"
#include "libdevnet.h"
#include "libp2papi.h"

namespace {

constexpr int kTalkReadTimeoutMs = 3000;
constexpr uint32_t kTalkFrameHead = 16;
constexpr size_t kTalkBufSize = 1616;

// Serialises taking and releasing the speaker, so that a release that is still
// joining the old talk thread never clears the fields of a talk started meanwhile.
// It is held across the join; the talk thread never takes it.
std::mutex g_talkControl;

int SlotOfHandle(int handle)
{
    for (int i = 0; i < VR_MAX_CLIENT; ++i) {
        if (all_info.sAVClient[i].s32Handle == handle) {
            return i;
        }
    }
    return -1;
}

// Payload bytes per voice packet of a camera codec (0: no codec).
uint32_t PacketPayloadOf(uint32_t audioType) { return audioType == 1 ? 160 : audioType == 4 ? 40 : 0; }

// Login handle the voice calls go through, or 0 when the talk entry is not usable.
int TalkLoginHandle()
{
    const int index = all_info.s32TalkChnIndex;
    if (index < 0 || index >= VR_MAX_LOGIN_ENTRY) {
        return 0;
    }
    return all_info.sLoginEntry[index].s32LoginHandle;
}

// Stops the talk thread (if any) and waits for it. The registry lock is never held across the join.
void JoinTalkThread()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(all_info.mutex);
        all_info.bTalkRunning = 0;
        t = std::move(all_info.hTalkThread);
    }
    if (t.joinable()) {
        t.join();
    }
}

void thread_TalkerStart(int handle)
{
    puts("thread_TalkerStart");
    unsigned char buf[kTalkBufSize] = {};
    uint32_t size = 0;
    while (all_info.bTalkRunning == 1) {
        const uint32_t type = all_info.u32TalkAudioType;
        if (type == 1) {
            size = 176;
        } else if (type == 4) {
            size = 56;
        }
        if (size <= kTalkFrameHead) {
            break;  // no codec has ever been chosen: nothing sensible to read
        }
        const int ret = VR_P2P_ReadFrame(handle, VR_P2P_CHN_TALK, buf, size, kTalkReadTimeoutMs);
        if (all_info.bTalkRunning == 0) {
            break;
        }
        if (ret == VR_P2P_ERR_TIMEOUT) {
            puts("VR_P2P_ReadFrame Error count > 10");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    const int ret = VR_Device_SDK_TalkStop();
    if (ret == 0) {
        puts("VR_Device_SDK_TalkStop");
        all_info.u32TalkStopFailed = 0;
    } else {
        printf("VR_Device_SDK_TalkStop failed(0x%X)\n", ret);
        all_info.u32TalkStopFailed = 1;
    }
    all_info.u32TalkAudioType = 0;
    VR_P2P_StopChannel(handle, VR_P2P_CHN_TALK);
    printf("thread_TalkerStart exit(s32Handle=%d)\n", handle);
}

}  // namespace

extern "C" int VR_Device_SDK_TalkStart(void)
{
    const int handle = TalkLoginHandle();
    if (handle == 0) {
        return -1;
    }
    return VR_NET_DEV_StartVoice(handle, static_cast<int>(all_info.u32TalkAudioType.load()));
}

extern "C" int VR_Device_SDK_TalkStop(void)
{
    const int handle = TalkLoginHandle();
    if (handle == 0) {
        return -1;
    }
    return VR_NET_DEV_StopVoice(handle);
}

extern "C" int VR_Device_SDK_PushTalkData(const unsigned char *packet, int len)
{
    const int handle = TalkLoginHandle();
    if (handle == 0) {
        return -1;
    }
    return VR_NET_DEV_SendVoiceData(handle, packet, len, 0, 0, 0);
}

extern "C" int VR_Platform_RegisterSpecker(int handle, int type)
{
    std::lock_guard<std::mutex> control(g_talkControl);
    const int slot = SlotOfHandle(handle);
    if (slot < 0) {
        printf("the specker client ID %d is not exist\n", handle);
        return -1;
    }
    if (all_info.bTalkRunning == 1) {
        if (slot == all_info.s32TalkClientIndex) {
            puts("the specker funtion has been registed");
            return 0;
        }
        puts("the specker funtion has been userd,please wait");
        return -1;
    }
    JoinTalkThread();
    if (all_info.u32TalkStopFailed == 1) {
        puts("VR_Device_SDK_TalkStop stop failed prev, stop again");
        const int ret = VR_Device_SDK_TalkStop();
        if (ret != 0) {
            printf("VR_Platform_RegisterSpecker: VR_Device_SDK_TalkStop(ret=0x%X) failed!\n", ret);
            return -1;
        }
    }
    {
        std::lock_guard<std::mutex> lock(all_info.mutex);
        all_info.s32TalkClientIndex = slot;
        // A client without live view talks through the settings entry (1).
        const int index = all_info.sAVClient[slot].s32avChnIndex;
        all_info.s32TalkChnIndex = (index >= 0 && index < VR_MAX_LOGIN_ENTRY) ? index : 1;
        all_info.u32TalkStopFailed = 0;
        all_info.bTalkRunning = 1;
        if (type == 0) {
            all_info.u32TalkAudioType = 1;
        } else if (type == 1) {
            all_info.u32TalkAudioType = 4;
        }
    }
    VR_P2P_StartChannel(handle, VR_P2P_CHN_TALK, nullptr, 0);
    const int ret = VR_Device_SDK_TalkStart();
    if (ret != 0) {
        all_info.bTalkRunning = 0;
        printf("VR_Device_SDK_TalkStart: s32TalkChnIndex=%d failed(ret=0x%X)\n", all_info.s32TalkChnIndex.load(), ret);
        return -1;
    }
    std::lock_guard<std::mutex> lock(all_info.mutex);
    try {
        all_info.hTalkThread = std::thread(thread_TalkerStart, handle);
    } catch (const std::system_error &) {
        puts("VR_PthreadCreate: thread_TalkerStart failed");
        return -1;
    }
    return 0;
}

extern "C" int VR_Platform_UnRegisterSpecker(int handle)
{
    std::lock_guard<std::mutex> control(g_talkControl);
    const int slot = SlotOfHandle(handle);
    if (slot < 0) {
        printf("the client s32Handle=%d is not start specker\n", handle);
        return -1;
    }
    if (slot == all_info.s32TalkClientIndex) {
        JoinTalkThread();
        std::lock_guard<std::mutex> lock(all_info.mutex);
        all_info.u32TalkAudioType = 0;
        all_info.s32TalkClientIndex = -1;
    }
    puts("VR_Platform_UnRegisterSpecker");
    return 0;
}

void VR_Platform_TalkShutdown()
{
    std::lock_guard<std::mutex> control(g_talkControl);
    JoinTalkThread();
    std::lock_guard<std::mutex> lock(all_info.mutex);
    all_info.u32TalkAudioType = 0;
    all_info.s32TalkClientIndex = -1;
}

extern "C" int VR_Device_Receive_AudioData(const unsigned char *data, int len)
{
    if (data == nullptr) {
        return -1;
    }
    if (all_info.bTalkRunning == 0) {
        puts("Specker had been switch down");
        if (all_info.u32TalkStopFailed == 1) {
            puts("VR_Device_Receive_AudioData error stop");
            const int ret = VR_Device_SDK_TalkStop();
            if (ret != 0) {
                printf("VR_Device_Receive_AudioData: VR_Device_SDK_TalkStop(ret=0x%X) failed!\n", ret);
                return -1;
            }
        }
        return 0;
    }
    const uint32_t packetSize = PacketPayloadOf(all_info.u32TalkAudioType);
    if (packetSize == 0) {
        return -1;
    }
    unsigned char packet[4 + 160];
    int pos = 0;
    // Whole packets only: a remainder shorter than a packet is dropped.
    while (len - pos >= static_cast<int>(packetSize)) {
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

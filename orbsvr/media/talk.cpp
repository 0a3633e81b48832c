/*
 * Keeps the speaker's owner in stTalkState, under the global mutex. Each function copies the state
 * under that lock and calls libdevnet only after the lock is released.
 * unregister_client_from_speaker stops the voice on the owner's channel and then resets the state.
 */
#include "media/talk.h"

#include <cstdio>
#include <mutex>

#include "core/orb_flags.h"
#include "device/devif.h"
#include "libdevnet.h"

VR_ORB_TALK_S stTalkState;

void VR_ORB_Talk_Init()
{
    std::lock_guard<std::mutex> lk(VR_ORB_GlobalMutex());
    stTalkState = VR_ORB_TALK_S{};
}

extern "C" int VR_ORB_Devif_SDK_TalkStop(void)
{
    // The lock is held only for the read, so StopVoice never runs with the global mutex held.
    int chn = -1;
    {
        std::lock_guard<std::mutex> lk(VR_ORB_GlobalMutex());
        chn = stTalkState.s32TalkChnIndex;
    }
    // With no holder the channel is -1, so the result is -1.
    if (chn < 0 || chn >= VR_ORB_AVCHN_NUM) {
        return -1;
    }
    const int handle = stStreamTable[chn].s32LoginHandle;
    return handle != 0 ? VR_NET_DEV_StopVoice(handle) : -1;
}

int unregister_client_from_speaker(int s32AvIndex)
{
    VR_ORB_TALK_S talk;
    {
        std::lock_guard<std::mutex> lk(VR_ORB_GlobalMutex());
        talk = stTalkState;
    }
    // A negative index is rejected first, so the idle state, whose owner index is -1, never
    // matches.
    if (s32AvIndex < 0 || talk.s32TalkAvIndex != s32AvIndex) {
        return -1;
    }
    const int ret = VR_ORB_Devif_SDK_TalkStop();
    if (ret != 0) {
        printf("orb: unregister_client_from_speaker: VR_ORB_Devif_SDK_TalkStop(ret=0x%X) failed!\n",
               static_cast<unsigned>(ret));
    }
    printf("orb: unregister_client_from_speaker: avIndex=%d,TalkavIndex=%d,TalkChnIndex=%d\n", s32AvIndex,
           talk.s32TalkAvIndex, talk.s32TalkChnIndex);
    // The state is reset even when TalkStop failed, so the speaker becomes free either way.
    std::lock_guard<std::mutex> lk(VR_ORB_GlobalMutex());
    stTalkState = VR_ORB_TALK_S{};
    return 0;
}

// The camera's speaker: held by one client at a time.
#pragma once

// Guarded by the global lock.
struct VR_ORB_TALK_S {
    int bTalking = 0;          // 1 while a client holds the speaker
    int s32TalkAvIndex = -1;   // its AV index
    int s32TalkChnIndex = -1;  // the AV channel of its slot, whose login carries the voice
};
extern VR_ORB_TALK_S stTalkState;

void VR_ORB_Talk_Init();
// Gives the speaker back when this AV index holds it: 0, or -1 when it does not.
int unregister_client_from_speaker(int s32AvIndex);

extern "C" int VR_ORB_Devif_SDK_TalkStop(void);

// Login, live view, audio and talk commands.
#include <cstdio>
#include <cstring>

#include "command/dispatcher.h"
#include "device/device_sdk.h"
#include "libp2papi.h"
#include "live/live_view.h"
#include "registry/client_login.h"
#include "talk/talk.h"

namespace {

void CmdLogin(VR_CMD_CTX_S &ctx)
{
    ctx.s32Status = VR_Platform_UserPasswd_Check(ctx.pBody, ctx.u32BodyLen);
    if (ctx.s32Status == 0) {
        puts("Login Success");
    } else {
        puts("VR_Platform_UserPasswd_Check failed");
    }
}

void CmdLiveStart(VR_CMD_CTX_S &ctx)
{
    const uint32_t stream = vr::GetLe32(ctx.pBody);
    const uint32_t type = vr::GetLe32(ctx.pBody + 4);
    const uint32_t chn = ctx.u32BodyLen >= 12 ? vr::GetLe32(ctx.pBody + 8) : 0;
    printf("live req: chn =%d stream=%d type=%x\n", chn, stream, type);
    if (stream >= 2) {
        puts("Camera SoC don't have Stream 3");
        ctx.s32Status = -1;
        return;
    }
    uint32_t replyWord = 0;
    int ret = VR_P2P_StartChannel(ctx.s32Handle, VR_P2P_CHN_LIVE, &replyWord, stream);
    if (ret != 0) {
        printf("VR_P2P_StartChannel failed(%x)\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    printf("pRespond->u32Stream = %d\n", stream);
    ret = VR_Platform_Register_Live(ctx.s32Handle, static_cast<int>(type), static_cast<int>(stream));
    if (ret != 0) {
        puts("VR_Platform_Register_Live failed");
        ctx.s32Status = ret;
        return;
    }
    uint32_t audio[4] = {};
    ret = VR_Get_Audio_Parameter(ctx.s32Handle, audio);
    if (ret != 0) {
        puts("VR_Get_Audio_Parameter failed");
        ctx.s32Status = ret;
        return;
    }
    printf("sLiveResp.u32AudioType = %d\n", audio[3]);
    uint32_t video[9] = {};
    ret = VR_Get_Video_Parameter(ctx.s32Handle, video);
    if (ret != 0) {
        printf("VR_Get_Video_Parameter failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    printf("width=%d, height=%d\n", video[7], video[8]);
    vr::PutLe32(ctx.au8Reply + 0, stream);
    vr::PutLe32(ctx.au8Reply + 4, video[7]);
    vr::PutLe32(ctx.au8Reply + 8, video[8]);
    vr::PutLe32(ctx.au8Reply + 12, audio[3]);
    ctx.u32ReplyLen = 16;
}

void CmdLiveStop(VR_CMD_CTX_S &ctx)
{
    const uint32_t stream = ctx.u32BodyLen >= 4 ? vr::GetLe32(ctx.pBody) : 0;
    const uint32_t type = ctx.u32BodyLen >= 8 ? vr::GetLe32(ctx.pBody + 4) : 0;
    const uint32_t chn = ctx.u32BodyLen >= 12 ? vr::GetLe32(ctx.pBody + 8) : 0;
    printf("live req chn =%d stream=%d type=%x\n", chn, stream, type);
    const int ret = VR_Platform_UnRegister_Live(ctx.s32Handle);
    if (ret != 0) {
        puts("VR_Platform_UnRegister_Live failed");
        ctx.s32Status = ret;
        return;
    }
    VR_P2P_StopChannel(ctx.s32Handle, VR_P2P_CHN_LIVE);
}

void CmdAudioStart(VR_CMD_CTX_S &ctx)
{
    ctx.s32Status = VR_Platform_Register_Audio(ctx.s32Handle);
    if (ctx.s32Status != 0) {
        puts("VR_Platform_Register_Audio failed");
    }
}

void CmdAudioStop(VR_CMD_CTX_S &ctx)
{
    ctx.s32Status = VR_Platform_UnRegister_Audio(ctx.s32Handle);
    if (ctx.s32Status != 0) {
        puts("VR_Platform_UnRegister_Audio failed");
    }
}

void CmdTalkStart(VR_CMD_CTX_S &ctx)
{
    const int type = static_cast<int>(vr::GetLe32(ctx.pBody + 4));
    printf("talk req: type=%d\n", type);
    ctx.s32Status = VR_Platform_RegisterSpecker(ctx.s32Handle, type);
    if (ctx.s32Status != 0) {
        puts("VR_Platform_RegisterSpecker failed");
    }
}

void CmdTalkStop(VR_CMD_CTX_S &ctx)
{
    ctx.s32Status = VR_Platform_UnRegisterSpecker(ctx.s32Handle);
    if (ctx.s32Status != 0) {
        puts("VR_Platform_UnRegisterSpecker failed");
    }
}

}  // namespace

const VR_CMD_ROW_S g_sLiveCmdRows[] = {
    {VR_P2P_LOGIN, 0, CmdLogin},
    {VR_P2P_LIVE_START, 8, CmdLiveStart},
    {VR_P2P_LIVE_STOP, 0, CmdLiveStop},
    {VR_P2P_AUDIO_START, 0, CmdAudioStart},
    {VR_P2P_AUDIO_STOP, 0, CmdAudioStop},
    {VR_P2P_TALK_START, 8, CmdTalkStart},
    {VR_P2P_TALK_STOP, 0, CmdTalkStop},
    {0, 0, nullptr},
};

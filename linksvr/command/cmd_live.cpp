// Login, live view, audio and talk commands.
#include <cstdio>
#include <cstring>

#include "command/cmd_kit.h"
#include "device/device_sdk.h"
#include "libp2papi.h"
#include "live/live_view.h"
#include "registry/client_login.h"
#include "talk/talk.h"

namespace {

using vr::cmd::layout::LiveReply;
using vr::cmd::layout::LiveStart;
using vr::cmd::layout::LiveStop;
using vr::cmd::layout::TalkStart;

// The whole request body, at its full length, goes to the password check. Its result becomes the
// reply status. No reply field is written, so a successful login answers with an all-zero reply
// layout.
void CmdLogin(VR_CMD_CTX_S &ctx)
{
    ctx.s32Status = VR_Platform_UserPasswd_Check(ctx.in.Data(), static_cast<uint32_t>(ctx.in.Size()));
    if (ctx.s32Status == 0) {
        puts("Login Success");
    } else {
        puts("VR_Platform_UserPasswd_Check failed");
    }
}

// The steps run in a fixed order: open the live channel, register the live source, then read the
// audio and video parameters. The reply fields are written only after all of them succeed, so any
// failure returns with just the error status.
void CmdLiveStart(VR_CMD_CTX_S &ctx)
{
    const uint32_t stream = ctx.in.U32(LiveStart::kStream);
    const uint32_t type = ctx.in.U32(LiveStart::kType);
    const uint32_t chn = ctx.in.U32(LiveStart::kChn);
    printf("live req: chn =%d stream=%d type=%x\n", chn, stream, type);
    // Only streams 0 and 1 are served. A request for stream 2 or higher gets status -1 before the
    // channel is touched.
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
    // The request's type and stream are registered against this session's handle.
    ret = VR_Platform_Register_Live(ctx.s32Handle, static_cast<int>(type), static_cast<int>(stream));
    if (ret != 0) {
        puts("VR_Platform_Register_Live failed");
        ctx.s32Status = ret;
        return;
    }
    // Only word 3 of the audio parameters is used, as the reply's audio type. Likewise only words
    // 7 and 8 of the nine video words are used, as width and height.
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
    // The reply echoes the accepted stream number beside the picture size and audio type.
    ctx.out.U32(LiveReply::kStream, stream);
    ctx.out.U32(LiveReply::kWidth, video[7]);
    ctx.out.U32(LiveReply::kHeight, video[8]);
    ctx.out.U32(LiveReply::kAudioType, audio[3]);
}

// The channel, stream and type fields are read only for the log line.
void CmdLiveStop(VR_CMD_CTX_S &ctx)
{
    printf("live req chn =%d stream=%d type=%x\n", ctx.in.U32(LiveStop::kChn), ctx.in.U32(LiveStop::kStream),
           ctx.in.U32(LiveStop::kType));
    // If unregistering fails, the live channel is left open and the reply carries that error.
    // VR_P2P_StopChannel's own result is ignored, so it never changes the status.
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
    // The platform's result is the reply status unchanged. No reply field is written.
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
    // The talk type comes from the request and is passed with the session handle when the speaker
    // is registered.
    const int type = static_cast<int>(ctx.in.U32(TalkStart::kType));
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

// The dispatcher looks handlers up by code in this table.
constexpr VR_CMD_ROW_S kRows[] = {
    {.code = VR_P2P_LOGIN, .handler = CmdLogin},
    {.code = VR_P2P_LIVE_START, .handler = CmdLiveStart},
    {.code = VR_P2P_LIVE_STOP, .handler = CmdLiveStop},
    {.code = VR_P2P_AUDIO_START, .handler = CmdAudioStart},
    {.code = VR_P2P_AUDIO_STOP, .handler = CmdAudioStop},
    {.code = VR_P2P_TALK_START, .handler = CmdTalkStart},
    {.code = VR_P2P_TALK_STOP, .handler = CmdTalkStop},
};
// This check runs at compile time and fails the build if a row has no handler, names an
// undescribed command, or repeats a code.
static_assert(VR_Cmd_RowsValid(kRows));

}  // namespace

// This is the live area's rows function named in VR_CMD_AREA_LIST.
std::span<const VR_CMD_ROW_S> VR_Cmd_LiveRows()
{
    return kRows;
}

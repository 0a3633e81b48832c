// Recording month map, search, playback and upload commands.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "command/dispatcher.h"
#include "playback/playback.h"
#include "registry/client_registry.h"
#include "search/record_search.h"

namespace {

// Request body sizes the handlers read.
constexpr uint32_t kMonthBody = 8;
constexpr uint32_t kPbCtrlBody = 14;  // u32Chn, u16 command, date word, time word
constexpr uint32_t kPosBody = 16;
constexpr uint32_t kUploadBody = 12;  // u32Chn, date word, time word
constexpr uint32_t kAnyBody = 1;      // stop and pause read nothing but still need a body

constexpr auto kListStopGrace = std::chrono::milliseconds(100);

void PutU16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void CmdMonthQuery(VR_CMD_CTX_S &ctx)
{
    const uint32_t year = vr::GetLe32(ctx.pBody);
    const uint32_t month = vr::GetLe32(ctx.pBody + 4);
    printf("u32Year=%d, u32Month=%d\n", year, month);
    unsigned char map[VR_PB_MONTH_MAP_SIZE] = {};
    const int ret = VR_Device_PB_MonthQuery(year, month, map);
    if (ret != 0) {
        printf("VR_Device_PB_Ctrl failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    std::memcpy(ctx.au8Reply, map, sizeof(map));
    ctx.u32ReplyLen = sizeof(map);
}

// VR_P2P_PB_LIST and VR_P2P_PB_LIST_EXT: a worker thread sends every response.
void CmdList(VR_CMD_CTX_S &ctx)
{
    const VR_PB_LIST_REQ_S req = VR_PB_DecodeListReq(ctx.pBody);
    const VR_PB_DATETIME_S &s = req.sStart;
    const VR_PB_DATETIME_S &e = req.sEnd;
    printf("pb query req: u32Chn=%d, start=%d-%d-%d %d:%d:%d %d, end=%d-%d-%d %d:%d:%d %d, EventType=%d\n",
           req.u32Chn, s.u16Year, s.u8Month, s.u8Day, s.u8Hour, s.u8Minute, s.u8Second, s.u8Res, e.u16Year,
           e.u8Month, e.u8Day, e.u8Hour, e.u8Minute, e.u8Second, e.u8Res, req.u8EventType);
    const VR_PB_LIST_JOB_S job{req, ctx.s32Handle, ctx.s32Chn, ctx.u32Cmd};
    const int ret = VR_PB_StartListThread(job);
    if (ret != 0) {
        ctx.s32Status = ret;
        return;
    }
    ctx.bNoReply = true;
}

void CmdListStop(VR_CMD_CTX_S &ctx)
{
    if (VR_PB_StopList(ctx.s32Handle) != 0) {
        ctx.s32Status = -1;
        return;
    }
    // Give a running list the time to notice and send its final response.
    std::this_thread::sleep_for(kListStopGrace);
}

void CmdPbCtrl(VR_CMD_CTX_S &ctx)
{
    const uint32_t chn = vr::GetLe32(ctx.pBody);
    const uint32_t command = static_cast<uint32_t>(ctx.pBody[4] | ctx.pBody[5] << 8);
    const uint32_t dateWord = vr::GetLe32(ctx.pBody + 6);
    const uint32_t timeWord = vr::GetLe32(ctx.pBody + 10);
    const VR_PB_DATETIME_S t = VR_PB_DecodeDateTime(ctx.pBody + 6);
    printf("pb query req: u32Chn=%d, command=%d, start=%d-%d-%d %d:%d:%d %d\n", chn, command, t.u16Year,
           t.u8Month, t.u8Day, t.u8Hour, t.u8Minute, t.u8Second, t.u8Res);
    VR_PB_PARAM_S param{};
    if (command == VR_PB_CMD_PLAY) {
        const int ret = VR_Device_PB_Prepare(ctx.s32Handle, &param, dateWord, timeWord, nullptr, nullptr);
        if (ret != 0) {
            printf("VR_Cmd_PB_Resp: failed(%d)\n", ret);
            ctx.s32Status = ret;
            return;
        }
    }
    const int ret = VR_Device_PB_Ctrl(ctx.s32Handle, static_cast<int>(command));
    if (ret != 0) {
        printf("VR_Device_PB_Ctrl failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    vr::PutLe32(ctx.au8Reply, param.u32Width);
    vr::PutLe32(ctx.au8Reply + 4, param.u32Height);
    vr::PutLe32(ctx.au8Reply + 8, param.u32AudioCodec);
    vr::PutLe32(ctx.au8Reply + 12, command);
    ctx.u32ReplyLen = 16;
}

// A failed repositioning stays unanswered.
void CmdPosSet(VR_CMD_CTX_S &ctx)
{
    VR_PB_POS_REQ_S req{};
    req.u32Chn = vr::GetLe32(ctx.pBody);
    req.s32Pos = static_cast<int32_t>(vr::GetLe32(ctx.pBody + 4));
    req.u32DateWord = vr::GetLe32(ctx.pBody + 8);
    req.u32TimeWord = vr::GetLe32(ctx.pBody + 12);
    printf("playback pos = %d\n", req.s32Pos);
    const int ret = VR_Device_PB_SetPos(ctx.s32Handle, &req);
    if (ret != 0) {
        printf("VR_Device_PB_SetPos failed(%d)\n", ret);
        ctx.s32Status = ret;
        ctx.bNoReply = true;
    }
}

// VR_P2P_START_REC_UPLOAD and VR_P2P_START_REC_UPLOAD_EXT.
void CmdUploadStart(VR_CMD_CTX_S &ctx)
{
    const uint32_t chn = vr::GetLe32(ctx.pBody);
    const uint32_t dateWord = vr::GetLe32(ctx.pBody + 4);
    const uint32_t timeWord = vr::GetLe32(ctx.pBody + 8);
    const VR_PB_DATETIME_S t = VR_PB_DecodeDateTime(ctx.pBody + 4);
    printf("rec upload req: u32Chn=%d, start=%d-%d-%d %d:%d:%d %d\n", chn, t.u16Year, t.u8Month, t.u8Day,
           t.u8Hour, t.u8Minute, t.u8Second, t.u8Res);
    const bool ext = ctx.u32Cmd == VR_P2P_START_REC_UPLOAD_EXT;
    VR_PB_PARAM_S param{};
    uint32_t size = 0;
    uint32_t kind = 0;
    int ret = VR_Device_PB_Prepare(ctx.s32Handle, &param, dateWord, timeWord, &size, ext ? &kind : nullptr);
    if (ret != 0) {
        printf("VR_Cmd_PB_Resp: failed(%d)\n", ret);
        ctx.s32Status = ret;
        return;
    }
    vr::PutLe32(ctx.au8Reply, size);
    PutU16(ctx.au8Reply + 4, param.u32Width);
    PutU16(ctx.au8Reply + 6, param.u32Height);
    ctx.au8Reply[8] = static_cast<unsigned char>(param.u32AudioCodec);
    ctx.au8Reply[9] = 8;
    ctx.au8Reply[10] = 2;
    ctx.au8Reply[11] = 1;
    vr::PutLe32(ctx.au8Reply + 12, ext ? kind : 0);
    ret = VR_Device_RecUpload_Ctrl(ctx.s32Handle, ctx.u32Cmd);
    if (ret != 0) {
        printf("VR_Device_PB_Ctrl failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    ctx.u32ReplyLen = 16;
}

// VR_P2P_STOP_REC_UPLOAD and VR_P2P_PAUSE_REC_UPLOAD.
void CmdUploadCtrl(VR_CMD_CTX_S &ctx)
{
    puts(ctx.u32Cmd == VR_P2P_STOP_REC_UPLOAD ? "rec upload stop" : "rec upload pause");
    const int ret = VR_Device_RecUpload_Ctrl(ctx.s32Handle, ctx.u32Cmd);
    if (ret != 0) {
        printf("VR_Device_PB_Ctrl failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
    }
}

}  // namespace

const VR_CMD_ROW_S g_sRecordCmdRows[] = {
    {VR_P2P_PB_MONTH_QUERY, kMonthBody, CmdMonthQuery},
    {VR_P2P_PB_LIST, VR_PB_LIST_REQ_SIZE, CmdList},
    {VR_P2P_PB_LIST_STOP, 0, CmdListStop},
    {VR_P2P_PB_CTRL, kPbCtrlBody, CmdPbCtrl},
    {VR_P2P_START_REC_UPLOAD, kUploadBody, CmdUploadStart},
    {VR_P2P_STOP_REC_UPLOAD, kAnyBody, CmdUploadCtrl},
    {VR_P2P_PAUSE_REC_UPLOAD, kAnyBody, CmdUploadCtrl},
    {VR_P2P_PB_POS_SET, kPosBody, CmdPosSet},
    {VR_P2P_PB_LIST_EXT, VR_PB_LIST_REQ_SIZE, CmdList},
    {VR_P2P_START_REC_UPLOAD_EXT, kUploadBody, CmdUploadStart},
    {0, 0, nullptr},
};

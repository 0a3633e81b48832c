// Recording month map, search, playback and upload commands.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "cmd/media.h"
#include "command/cmd_kit.h"
#include "registry/platform_record.h"
#include "playback/playback.h"
#include "registry/client_registry.h"
#include "search/record_search.h"

namespace {

namespace layout = vr::cmd::layout;

// CmdListStop sleeps for this long after a successful stop request, before its own reply goes out.
constexpr auto kListStopGrace = std::chrono::milliseconds(100);

void CmdMonthQuery(VR_CMD_CTX_S &ctx)
{
    // The year and month are passed to the device exactly as the client sent them.
    const uint32_t year = ctx.in.U32(layout::Month::kYear);
    const uint32_t month = ctx.in.U32(layout::Month::kMonth);
    printf("u32Year=%d, u32Month=%d\n", year, month);
    // The map is zeroed first, so any byte the device query leaves unset goes out as 0. It is
    // copied into the reply's day field only when the query succeeds.
    unsigned char map[VR_PB_MONTH_MAP_SIZE] = {};
    const int ret = VR_Device_PB_MonthQuery(year, month, map);
    if (ret != 0) {
        printf("VR_Device_PB_Ctrl failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    ctx.out.Bytes(layout::MonthMap::kDays, map, sizeof(map));
}

// The client date-time of a request field (all zero when the field is missing).
VR_PB_DATETIME_S DateTimeOf(vr::cmd::RecordReader &in, const vr::cmd::Field &field)
{
    // A field the body does not reach yields a null pointer. That case decodes to an all-zero
    // date-time.
    const unsigned char *p = in.At(field);
    return p != nullptr ? VR_PB_DecodeDateTime(p) : VR_PB_DATETIME_S{};
}

// VR_P2P_PB_LIST and VR_P2P_PB_LIST_EXT: a worker thread sends every response.
void CmdList(VR_CMD_CTX_S &ctx)
{
    // When the body is shorter than the whole list layout, the handler returns with status 0 and
    // nothing written. The common tail then sends an all-zero reply and no worker starts.
    const unsigned char *body = ctx.in.At(layout::ListRequest::kLayout);
    if (body == nullptr) {
        return;
    }
    const VR_PB_LIST_REQ_S req = VR_PB_DecodeListReq(body);
    const VR_PB_DATETIME_S &s = req.sStart;
    const VR_PB_DATETIME_S &e = req.sEnd;
    printf("pb query req: u32Chn=%d, start=%d-%d-%d %d:%d:%d %d, end=%d-%d-%d %d:%d:%d %d, EventType=%d\n",
           req.u32Chn, s.u16Year, s.u8Month, s.u8Day, s.u8Hour, s.u8Minute, s.u8Second, s.u8Res, e.u16Year,
           e.u8Month, e.u8Day, e.u8Hour, e.u8Minute, e.u8Second, e.u8Res, req.u8EventType);
    // The job carries the decoded request plus the handle, channel and command code. This lets the
    // worker answer with the same code, VR_P2P_PB_LIST or VR_P2P_PB_LIST_EXT, after the handler
    // has returned.
    const VR_PB_LIST_JOB_S job{req, ctx.s32Handle, ctx.s32Chn, ctx.u32Cmd};
    const int ret = VR_PB_StartListThread(job);
    if (ret != 0) {
        ctx.s32Status = ret;
        return;
    }
    // The worker sends every response, so the dispatcher must stay silent. If the worker failed to
    // start, the code above sets the status and the dispatcher answers instead.
    ctx.bNoReply = true;
}

void CmdListStop(VR_CMD_CTX_S &ctx)
{
    // A failed stop request is answered with status -1 and no wait.
    if (VR_PB_StopList(ctx.s32Handle) != 0) {
        ctx.s32Status = -1;
        return;
    }
    // Give a running list the time to notice and send its final response.
    std::this_thread::sleep_for(kListStopGrace);
}

// The date and time words of a client date-time field.
void DateTimeWords(vr::cmd::RecordReader &in, const vr::cmd::Field &field, uint32_t *dateWord,
                   uint32_t *timeWord)
{
    // The date word and the time word are the first and second 32-bit words of the date-time
    // field, at its offset and offset + 4.
    const vr::cmd::Field date = vr::cmd::U32("date", field.offset);
    const vr::cmd::Field time = vr::cmd::U32("time", field.offset + 4);
    *dateWord = in.U32(date);
    *timeWord = in.U32(time);
}

void CmdPbCtrl(VR_CMD_CTX_S &ctx)
{
    using L = layout::PbCtrl;
    using R = layout::PbCtrlReply;
    const uint32_t chn = ctx.in.U32(L::kChn);
    // The command is a 16-bit request field widened to 32 bits. It is also echoed in the reply.
    const uint32_t command = ctx.in.U16(L::kCommand);
    uint32_t dateWord = 0;
    uint32_t timeWord = 0;
    DateTimeWords(ctx.in, L::kTime, &dateWord, &timeWord);
    // The decoded date-time is used only for the log line.
    const VR_PB_DATETIME_S t = DateTimeOf(ctx.in, L::kTime);
    printf("pb query req: u32Chn=%d, command=%d, start=%d-%d-%d %d:%d:%d %d\n", chn, command, t.u16Year,
           t.u8Month, t.u8Day, t.u8Hour, t.u8Minute, t.u8Second, t.u8Res);
    VR_PB_PARAM_S param{};
    // Only VR_PB_CMD_PLAY prepares playback and fills param. For any other command, param stays
    // zero, so the reply's width, height and audio codec are 0.
    if (command == VR_PB_CMD_PLAY) {
        const int ret = VR_Device_PB_Prepare(ctx.s32Handle, &param, dateWord, timeWord, nullptr, nullptr);
        if (ret != 0) {
            printf("VR_Cmd_PB_Resp: failed(%d)\n", ret);
            ctx.s32Status = ret;
            return;
        }
    }
    // Every command, including play after a successful prepare, is then handed to the device
    // control call.
    const int ret = VR_Device_PB_Ctrl(ctx.s32Handle, static_cast<int>(command));
    if (ret != 0) {
        printf("VR_Device_PB_Ctrl failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    ctx.out.U32(R::kWidth, param.u32Width);
    ctx.out.U32(R::kHeight, param.u32Height);
    ctx.out.U32(R::kAudioCodec, param.u32AudioCodec);
    ctx.out.U32(R::kCommand, command);
}

// A failed repositioning stays unanswered.
void CmdPosSet(VR_CMD_CTX_S &ctx)
{
    using L = layout::PbPos;
    // Every request field is copied into the device's position record, including the date and time
    // words.
    VR_PB_POS_REQ_S req{};
    req.u32Chn = ctx.in.U32(L::kChn);
    req.s32Pos = ctx.in.I32(L::kPos);
    DateTimeWords(ctx.in, L::kTime, &req.u32DateWord, &req.u32TimeWord);
    printf("playback pos = %d\n", req.s32Pos);
    const int ret = VR_Device_PB_SetPos(ctx.s32Handle, &req);
    if (ret != 0) {
        printf("VR_Device_PB_SetPos failed(%d)\n", ret);
        ctx.s32Status = ret;
        // A failed repositioning leaves the status set, but no reply is sent. A successful one is
        // answered with an all-zero reply.
        ctx.bNoReply = true;
    }
}

// VR_P2P_START_REC_UPLOAD and VR_P2P_START_REC_UPLOAD_EXT.
void CmdUploadStart(VR_CMD_CTX_S &ctx)
{
    using L = layout::Upload;
    using R = layout::UploadReply;
    const uint32_t chn = ctx.in.U32(L::kChn);
    uint32_t dateWord = 0;
    uint32_t timeWord = 0;
    DateTimeWords(ctx.in, L::kTime, &dateWord, &timeWord);
    const VR_PB_DATETIME_S t = DateTimeOf(ctx.in, L::kTime);
    printf("rec upload req: u32Chn=%d, start=%d-%d-%d %d:%d:%d %d\n", chn, t.u16Year, t.u8Month, t.u8Day,
           t.u8Hour, t.u8Minute, t.u8Second, t.u8Res);
    // Only the _EXT command asks the device for the recording kind. The plain command passes null
    // and replies with kind 0.
    const bool ext = ctx.u32Cmd == VR_P2P_START_REC_UPLOAD_EXT;
    VR_PB_PARAM_S param{};
    uint32_t size = 0;
    uint32_t kind = 0;
    // The size and the picture parameters come from preparing playback at the requested date and
    // time words.
    int ret = VR_Device_PB_Prepare(ctx.s32Handle, &param, dateWord, timeWord, &size, ext ? &kind : nullptr);
    if (ret != 0) {
        printf("VR_Cmd_PB_Resp: failed(%d)\n", ret);
        ctx.s32Status = ret;
        return;
    }
    // The reply fields are filled before the upload is started. A failure in
    // VR_Device_RecUpload_Ctrl then changes only the status.
    ctx.out.U32(R::kSize, size);
    // Width and height are narrowed to 16 bits and the codec to 8 bits. For example, a width of
    // 1920 fits, while any value above 65535 loses its high bits.
    ctx.out.U16(R::kWidth, static_cast<uint16_t>(param.u32Width));
    ctx.out.U16(R::kHeight, static_cast<uint16_t>(param.u32Height));
    ctx.out.U8(R::kAudioCodec, static_cast<uint8_t>(param.u32AudioCodec));
    // The fixed mark bytes from the reply layout are copied unchanged.
    ctx.out.Bytes(R::kMarks, R::kMarkBytes, sizeof(R::kMarkBytes));
    ctx.out.U32(R::kKind, ext ? kind : 0);
    // The command code itself selects the action inside VR_Device_RecUpload_Ctrl.
    ret = VR_Device_RecUpload_Ctrl(ctx.s32Handle, ctx.u32Cmd);
    if (ret != 0) {
        printf("VR_Device_PB_Ctrl failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
    }
}

// VR_P2P_STOP_REC_UPLOAD and VR_P2P_PAUSE_REC_UPLOAD.
void CmdUploadCtrl(VR_CMD_CTX_S &ctx)
{
    // Stop and pause share this handler. The code from ctx.u32Cmd is passed through to
    // VR_Device_RecUpload_Ctrl, which tells them apart.
    puts(ctx.u32Cmd == VR_P2P_STOP_REC_UPLOAD ? "rec upload stop" : "rec upload pause");
    const int ret = VR_Device_RecUpload_Ctrl(ctx.s32Handle, ctx.u32Cmd);
    if (ret != 0) {
        printf("VR_Device_PB_Ctrl failed(s32Result = %x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
    }
}

// Both list codes share CmdList, and both upload-start codes share CmdUploadStart. Those handlers
// branch on ctx.u32Cmd.
constexpr VR_CMD_ROW_S kRows[] = {
    {.code = VR_P2P_PB_MONTH_QUERY, .handler = CmdMonthQuery},
    {.code = VR_P2P_PB_LIST, .handler = CmdList},
    {.code = VR_P2P_PB_LIST_STOP, .handler = CmdListStop},
    {.code = VR_P2P_PB_CTRL, .handler = CmdPbCtrl},
    {.code = VR_P2P_START_REC_UPLOAD, .handler = CmdUploadStart},
    {.code = VR_P2P_STOP_REC_UPLOAD, .handler = CmdUploadCtrl},
    {.code = VR_P2P_PAUSE_REC_UPLOAD, .handler = CmdUploadCtrl},
    {.code = VR_P2P_PB_POS_SET, .handler = CmdPosSet},
    {.code = VR_P2P_PB_LIST_EXT, .handler = CmdList},
    {.code = VR_P2P_START_REC_UPLOAD_EXT, .handler = CmdUploadStart},
};
static_assert(VR_Cmd_RowsValid(kRows));

}  // namespace

// This is the record area's rows function named in VR_CMD_AREA_LIST.
std::span<const VR_CMD_ROW_S> VR_Cmd_RecordRows()
{
    return kRows;
}

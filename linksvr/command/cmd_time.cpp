// Clock, NTP and time-zone commands.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "registry/platform_record.h"
#include "device/time_zone.h"
#include "devnet_cmd.h"
#include "settings/setting_record.h"

namespace {

constexpr size_t kTimeTextSize = 32;
constexpr size_t kNtpServerOffset = 8;  // in the camera's NTP record
constexpr size_t kNtpServerSize = 32;
constexpr size_t kNtpReqServerSize = 64;  // in the client's request and reply

struct ClientDate {
    uint32_t u32Year;
    uint32_t u32Month;
    uint32_t u32Day;
    uint32_t u32Hour;
    uint32_t u32Minute;
    uint32_t u32Second;
};

bool IsLeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A calendar date and time of day the camera's clock can take.
bool ValidDate(const ClientDate &d)
{
    static constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.u32Year < 1970 || d.u32Year > 2100 || d.u32Month < 1 || d.u32Month > 12 || d.u32Hour > 23 ||
        d.u32Minute > 59 || d.u32Second > 59) {
        return false;
    }
    const uint32_t days = kDays[d.u32Month - 1] + (d.u32Month == 2 && IsLeapYear(d.u32Year) ? 1 : 0);
    return d.u32Day >= 1 && d.u32Day <= days;
}

// Alarm-notice and push times stamped before the clock moved back would hold
// back notices and pushes until the clock catches up: forget those in the future.
void RepairTimeStamps()
{
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    for (VR_AV_CLIENT_S &c : all_info.sAVClient) {
        if (c.s32Handle != -1 && c.u32LastNotifyTime > now) {
            c.u32LastNotifyTime = 0;
        }
    }
    if (all_info.u32LastPushTime > now) {
        all_info.u32LastPushTime = 0;
    }
}

void CmdGetTimeParam(VR_CMD_CTX_S &ctx)
{
    // g_s32TZInterval is the camera's offset from UTC; breaking the shifted
    // time down as UTC gives the camera's wall clock whatever TZ holds.
    const time_t local = time(nullptr) + static_cast<time_t>(g_s32TZInterval);
    struct tm t = {};
    gmtime_r(&local, &t);
    const uint32_t words[6] = {static_cast<uint32_t>(t.tm_year + 1900), static_cast<uint32_t>(t.tm_mon + 1),
                               static_cast<uint32_t>(t.tm_mday),        static_cast<uint32_t>(t.tm_hour),
                               static_cast<uint32_t>(t.tm_min),         static_cast<uint32_t>(t.tm_sec)};
    for (size_t i = 0; i < 6; ++i) {
        vr::PutLe32(ctx.au8Reply + 4 * i, words[i]);
    }
    ctx.u32ReplyLen = 24;
    printf("time resp: year=%d, mon=%d, day=%d, hour=%d, min=%d, sec=%d\n", words[0], words[1], words[2], words[3],
           words[4], words[5]);
}

void CmdSetTimeParam(VR_CMD_CTX_S &ctx)
{
    const unsigned char *b = ctx.pBody;
    const ClientDate d = {vr::GetLe32(b),      vr::GetLe32(b + 4),  vr::GetLe32(b + 8),
                          vr::GetLe32(b + 12), vr::GetLe32(b + 16), vr::GetLe32(b + 20)};
    printf("time req: year=%d, mon=%d, day=%d, hour=%d, min=%d, sec=%d\n", d.u32Year, d.u32Month, d.u32Day, d.u32Hour,
           d.u32Minute, d.u32Second);
    if (!ValidDate(d)) {
        puts("time req: no such date or time");
        ctx.s32Status = -1;
        return;
    }
    VR_DEV_RECORD_S<VR_NET_DEV_SERVER_TIME_EX_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_SERVER_TIME_EX, rec, "VR_NET_DEV_CMD_SERVER_TIME_EX")) {
        return;
    }
    char text[kTimeTextSize];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u.%u.%u", d.u32Year, d.u32Month, d.u32Day, d.u32Hour, d.u32Minute,
                  d.u32Second);
    std::memcpy(rec.At(0), text, sizeof(text));
    printf("sSvrTimeParam.sTime=%s\n", text);
    if (VR_Setting_Write(ctx, VR_NET_DEV_CMD_SERVER_TIME_EX, rec, "VR_NET_DEV_CMD_SERVER_TIME_EX")) {
        RepairTimeStamps();
    }
}

void CmdGetNtpParam(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<VR_NET_DEV_NTP_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_NTP, rec, "VR_NET_DEV_CMD_NTP")) {
        return;
    }
    char server[kNtpServerSize + 1];
    VR_Setting_CopyText(server, sizeof(server), rec.At(kNtpServerOffset), kNtpServerSize);
    vr::PutLe32(ctx.au8Reply + 4, rec.Word(0));
    vr::PutLe32(ctx.au8Reply + 8, rec.Word(1));
    std::memcpy(ctx.au8Reply + 12, server, sizeof(server));
    ctx.u32ReplyLen = 76;
    printf("ntp resp: u32Enable=%d, u32Interval=%d, strSvr=%s\n", rec.Word(0), rec.Word(1), server);
}

void CmdSetNtpParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t enable = vr::GetLe32(ctx.pBody + 4);
    const uint32_t interval = vr::GetLe32(ctx.pBody + 8);
    char server[kNtpReqServerSize];
    VR_Setting_CopyText(server, sizeof(server), ctx.pBody + 12, kNtpReqServerSize);
    printf("ntp req: u32Enable=%d, u32Interval=%d, strSvr=%s\n", enable, interval, server);
    VR_DEV_RECORD_S<VR_NET_DEV_NTP_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_NTP, rec, "VR_NET_DEV_CMD_NTP")) {
        return;
    }
    rec.SetWord(0, enable);
    rec.SetWord(1, interval);
    VR_Setting_CopyText(reinterpret_cast<char *>(rec.At(kNtpServerOffset)), kNtpServerSize, server, sizeof(server));
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_NTP, rec, "VR_NET_DEV_CMD_NTP");
}

void CmdSetTimeZone(VR_CMD_CTX_S &ctx)
{
    const int32_t zone = static_cast<int32_t>(vr::GetLe32(ctx.pBody + 4));
    const uint32_t dst = vr::GetLe32(ctx.pBody + 8);
    printf("zone req: s32TimeZone=%d, u32DstMode=%d\n", zone, dst);
    const int ret = VR_Device_Time_Set(zone, dst);
    if (ret != 0) {
        printf("VR_Device_Time_Set failed(%x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    RepairTimeStamps();
}

void CmdGetTimeZone(VR_CMD_CTX_S &ctx)
{
    int zone = 0;
    uint32_t dst = 0;
    const int ret = VR_Device_Time_Get(&zone, &dst);
    if (ret != 0) {
        printf("VR_Device_Time_Get failed(%x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = -1;
        return;
    }
    vr::PutLe32(ctx.au8Reply + 4, static_cast<uint32_t>(zone));
    vr::PutLe32(ctx.au8Reply + 8, dst);
    ctx.u32ReplyLen = 12;
    printf("zone req: s32TimeZone=%d, u32DstMode=%d\n", zone, dst);
}

}  // namespace

// Minimum body lengths are the bytes each handler reads.
const VR_CMD_ROW_S g_sTimeCmdRows[] = {
    {VR_P2P_GET_TIME_PARAM, 0, CmdGetTimeParam},
    {VR_P2P_SET_TIME_PARAM, 24, CmdSetTimeParam},
    {VR_P2P_GET_NTP_PARAM, 0, CmdGetNtpParam},
    {VR_P2P_SET_NTP_PARAM, 12 + kNtpReqServerSize, CmdSetNtpParam},
    {VR_P2P_SET_TIME_ZONE, 12, CmdSetTimeZone},
    {VR_P2P_GET_TIME_ZONE, 0, CmdGetTimeZone},
    {0, 0, nullptr},
};

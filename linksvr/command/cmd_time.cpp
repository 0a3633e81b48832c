// Clock, NTP and time-zone commands.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "base/vr_calendar.h"
#include "command/cmd_kit.h"
#include "config/vr_config.h"
#include "registry/platform_record.h"
#include "device/time_zone.h"
#include "command/setting_record.h"

namespace {

namespace dev = vr::dev;
using vr::cmd::layout::Date;
using vr::cmd::layout::Ntp;
using vr::cmd::layout::Zone;

// The longest text ValidDate allows is a four-digit year and five two-digit parts, joined by dots.
// That is 19 characters plus the terminator, which fits in 32 bytes.
constexpr size_t kTimeTextSize = 32;
// In the camera's NTP record, word 0 is the enable flag and word 1 is the interval. The server
// name follows from byte 8.
constexpr size_t kNtpServerOffset = 8;  // in the camera's NTP record
constexpr size_t kNtpServerSize = 32;

// The fields are unsigned, so a negative value in the request arrives as a huge number and fails
// ValidDate's range checks.
struct ClientDate {
    uint32_t u32Year;
    uint32_t u32Month;
    uint32_t u32Day;
    uint32_t u32Hour;
    uint32_t u32Minute;
    uint32_t u32Second;
};

// A calendar date and time of day the camera's clock can take.
bool ValidDate(const ClientDate &d)
{
    // The year must lie between 1970 and 2100. The month, hour, minute and second must each be
    // within their usual ranges.
    if (d.u32Year < 1970 || d.u32Year > 2100 || d.u32Month < 1 || d.u32Month > 12 || d.u32Hour > 23 ||
        d.u32Minute > 59 || d.u32Second > 59) {
        return false;
    }
    // The day must lie between 1 and the month's length as vr::DaysInMonth reports it for that
    // year.
    const int days = vr::DaysInMonth(d.u32Year, static_cast<int>(d.u32Month));
    return d.u32Day >= 1 && d.u32Day <= static_cast<uint32_t>(days);
}

// Alarm-notice and push times stamped before the clock moved back would hold
// back notices and pushes until the clock catches up: forget those in the future.
void RepairTimeStamps()
{
    // Only client slots in use, meaning those whose handle is not -1, are checked. Any stamp later
    // than now is reset to 0.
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
    // The resulting tm_year counts from 1900 and tm_mon from 0, so both are shifted to the
    // client's numbering below.
    gmtime_r(&local, &t);
    const uint32_t words[6] = {static_cast<uint32_t>(t.tm_year + 1900), static_cast<uint32_t>(t.tm_mon + 1),
                               static_cast<uint32_t>(t.tm_mday),        static_cast<uint32_t>(t.tm_hour),
                               static_cast<uint32_t>(t.tm_min),         static_cast<uint32_t>(t.tm_sec)};
    // Date::kFields is written in the same order as words: year, month, day, hour, minute, second.
    for (size_t i = 0; i < 6; ++i) {
        ctx.out.U32(Date::kFields[i], words[i]);
    }
    printf("time resp: year=%d, mon=%d, day=%d, hour=%d, min=%d, sec=%d\n", words[0], words[1], words[2], words[3],
           words[4], words[5]);
}

void CmdSetTimeParam(VR_CMD_CTX_S &ctx)
{
    const ClientDate d = {ctx.in.U32(Date::kYear), ctx.in.U32(Date::kMonth),  ctx.in.U32(Date::kDay),
                          ctx.in.U32(Date::kHour), ctx.in.U32(Date::kMinute), ctx.in.U32(Date::kSecond)};
    printf("time req: year=%d, mon=%d, day=%d, hour=%d, min=%d, sec=%d\n", d.u32Year, d.u32Month, d.u32Day, d.u32Hour,
           d.u32Minute, d.u32Second);
    // An impossible date is refused with status -1 before the camera record is read.
    if (!ValidDate(d)) {
        puts("time req: no such date or time");
        ctx.s32Status = -1;
        return;
    }
    // The record is read, changed and written back, so every byte outside the time text keeps its
    // stored value. When the read fails, the handler returns without writing anything.
    VR_DEV_RECORD_S<dev::SERVER_TIME_EX> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    char text[kTimeTextSize];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u.%u.%u", d.u32Year, d.u32Month, d.u32Day, d.u32Hour, d.u32Minute,
                  d.u32Second);
    // The formatted time fills the first 32 bytes of the record.
    std::memcpy(rec.At(0), text, sizeof(text));
    printf("sSvrTimeParam.sTime=%s\n", text);
    // The stamps are repaired only after the new time has been stored.
    if (VR_Setting_Write(ctx, rec)) {
        RepairTimeStamps();
    }
}

void CmdGetNtpParam(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<dev::NTP> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    // This buffer is one byte longer than the record's 32-byte server field. The whole buffer goes
    // into the reply's server field.
    char server[kNtpServerSize + 1];
    VR_Setting_CopyText(server, sizeof(server), rec.At(kNtpServerOffset), kNtpServerSize);
    ctx.out.U32(Ntp::kEnable, rec.Word(0));
    ctx.out.U32(Ntp::kInterval, rec.Word(1));
    ctx.out.Bytes(Ntp::kServer, server, sizeof(server));
    printf("ntp resp: u32Enable=%d, u32Interval=%d, strSvr=%s\n", rec.Word(0), rec.Word(1), server);
}

void CmdSetNtpParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t enable = ctx.in.U32(Ntp::kEnable);
    const uint32_t interval = ctx.in.U32(Ntp::kInterval);
    // The buffer matches the size of the request's server field. The copy never reads past the
    // body.
    char server[Ntp::kServer.size];
    VR_Setting_CopyText(server, sizeof(server), ctx.in.At(Ntp::kServer), Ntp::kServer.size);
    printf("ntp req: u32Enable=%d, u32Interval=%d, strSvr=%s\n", enable, interval, server);
    VR_DEV_RECORD_S<dev::NTP> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    rec.SetWord(0, enable);
    rec.SetWord(1, interval);
    // The server name goes back at byte 8 of the record, limited to the 32-byte field. Words 0 and
    // 1 have already been replaced with the request's values.
    VR_Setting_CopyText(reinterpret_cast<char *>(rec.At(kNtpServerOffset)), kNtpServerSize, server, sizeof(server));
    VR_Setting_Write(ctx, rec);
}

void CmdSetTimeZone(VR_CMD_CTX_S &ctx)
{
    // The zone is read as a signed value, so zones west of UTC can be negative.
    const int32_t zone = ctx.in.I32(Zone::kZone);
    const uint32_t dst = ctx.in.U32(Zone::kDstMode);
    printf("zone req: s32TimeZone=%d, u32DstMode=%d\n", zone, dst);
    const int ret = VR_Device_Time_Set(zone, dst);
    if (ret != 0) {
        printf("VR_Device_Time_Set failed(%x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    // A new zone can move the wall clock back, so future-dated stamps are cleared as well.
    RepairTimeStamps();
}

void CmdGetTimeZone(VR_CMD_CTX_S &ctx)
{
    int zone = 0;
    uint32_t dst = 0;
    const int ret = VR_Device_Time_Get(&zone, &dst);
    if (ret != 0) {
        printf("VR_Device_Time_Get failed(%x)!\n", static_cast<unsigned>(ret));
        // Any failure is reported as -1 rather than the device's own code.
        ctx.s32Status = -1;
        return;
    }
    ctx.out.I32(Zone::kZone, zone);
    ctx.out.U32(Zone::kDstMode, dst);
    printf("zone req: s32TimeZone=%d, u32DstMode=%d\n", zone, dst);
}

// Table of time commands; the static_assert below checks its rows at compile time.
constexpr VR_CMD_ROW_S kRows[] = {
    {.code = VR_P2P_GET_TIME_PARAM, .handler = CmdGetTimeParam},
    {.code = VR_P2P_SET_TIME_PARAM, .handler = CmdSetTimeParam},
    {.code = VR_P2P_GET_NTP_PARAM, .handler = CmdGetNtpParam},
    {.code = VR_P2P_SET_NTP_PARAM, .handler = CmdSetNtpParam},
    {.code = VR_P2P_SET_TIME_ZONE, .handler = CmdSetTimeZone},
    {.code = VR_P2P_GET_TIME_ZONE, .handler = CmdGetTimeZone},
};
static_assert(VR_Cmd_RowsValid(kRows));

}  // namespace

// This is the time area's rows function named in VR_CMD_AREA_LIST.
std::span<const VR_CMD_ROW_S> VR_Cmd_TimeRows() { return kRows; }

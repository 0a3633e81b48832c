/*
 * Translates between the client's numeric zone codes and the camera's named zones through the
 * fixed table g_sTimeZoneTable. It reads and rewrites the camera's clock record through login
 * entry 1. Get reads the record and encodes the named zone's offset. Set first checks the client
 * code against the table, then rewrites zone name, DST mode and time text in the record read back
 * from the camera, writes it, and reloads linksvr's own zone with VR_Device_TZReload. zoneDiff
 * compares a search code's offset with the camera's zone. Lookups by offset compare floats
 * exactly, which works because every offset is a whole or half hour.
 */
#include "device/time_zone.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/vr_path.h"
#include "base/vr_le.h"
#include "config/vr_config.h"
#include "device/device_sdk.h"
#include "devnet_cmd.h"

// The thread checker's annotations, in builds that run under it.
#if defined(__SANITIZE_THREAD__)
#define VR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VR_TSAN 1
#endif
#endif

#ifdef VR_TSAN
// Declared only in thread-checker builds, where the annotation calls below are compiled in.
extern "C" void AnnotateIgnoreWritesBegin(const char *file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char *file, int line);
#endif

// Each offset appears exactly once, so a lookup by offset has at most one possible match.
const VR_TIME_ZONE_S g_sTimeZoneTable[VR_TIME_ZONE_NUM] = {
    {"Pacific/Apia", -11.0f, false},         {"Pacific/Honolulu", -10.0f, false},
    {"America/Anchorage", -9.0f, true},      {"America/Los_Angeles", -8.0f, true},
    {"America/Denver", -7.0f, true},         {"America/Chicago", -6.0f, true},
    {"America/New_York", -5.0f, true},       {"America/Montreal", -4.0f, true},
    {"America/St_Johns", -3.5f, true},       {"America/Thule", -3.0f, true},
    {"Atlantic/South_Georgia", -2.0f, true}, {"Atlantic/Cape_Verde", -1.0f, false},
    {"Europe/Dublin", 0.0f, true},           {"Europe/Brussels", 1.0f, true},
    {"Europe/Athens", 2.0f, true},           {"Asia/Kuwait", 3.0f, false},
    {"Asia/Tehran", 3.5f, true},             {"Asia/Baku", 4.0f, true},
    {"Asia/Kabul", 4.5f, false},             {"Asia/Karachi", 5.0f, false},
    {"Asia/Calcutta", 5.5f, false},          {"Asia/Almaty", 6.0f, false},
    {"Asia/Rangoon", 6.5f, false},           {"Asia/Bangkok", 7.0f, false},
    {"Asia/Hong_Kong", 8.0f, false},         {"Asia/Tokyo", 9.0f, false},
    {"Australia/Adelaide", 9.5f, false},     {"Pacific/Guam", 10.0f, false},
    {"Asia/Magadan", 11.0f, false},          {"Pacific/Auckland", 12.0f, true},
    {"Pacific/Tongatapu", 13.0f, false},     {"Etc/GMT-12", -12.0f, false},
};

namespace {

// The camera's clock record: time text, zone name, DST mode.
constexpr size_t kTimeTextOffset = 0;
// Each text field is 32 bytes and need not end in a NUL, which is why the zone name is always read
// with a bound.
constexpr size_t kZoneNameOffset = 32;
constexpr size_t kDstModeOffset = 64;
constexpr size_t kTextSize = 32;
constexpr int kTimeEntry = 1;  // login entry of the setting commands

struct TimeRecord {
    unsigned char au8Data[VR_NET_DEV_SERVER_TIME_EX_SIZE] = {};

    const char *ZoneName() const { return reinterpret_cast<const char *>(au8Data + kZoneNameOffset); }
    // The DST mode is a little-endian 32-bit word at byte 64.
    uint32_t DstMode() const { return vr::GetLe32(au8Data + kDstModeOffset); }
};

// Every clock read and write goes through entry 1; the call fails with -1 if that entry has no
// login.
int ReadTimeRecord(TimeRecord *rec)
{
    return VR_Device_SDK_GetConfig(kTimeEntry, VR_NET_DEV_CMD_SERVER_TIME_EX, rec->au8Data,
                                   VR_NET_DEV_SERVER_TIME_EX_SIZE);
}

// The C library keeps its zone state under a lock of its own, which the
// thread checker cannot see: it would report the zone text that tzset frees
// and copies as racing with the copy another thread's tzset made before.
// Under the checker the switch of TZ is therefore left unobserved.
class ZoneSwitchScope {
public:
#ifdef VR_TSAN
    // Brackets the TZ switch so the checker ignores its writes until the scope ends.
    ZoneSwitchScope() { AnnotateIgnoreWritesBegin(__FILE__, __LINE__); }
    ~ZoneSwitchScope() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
#else
    ZoneSwitchScope() {}
    ~ZoneSwitchScope() {}
#endif
    ZoneSwitchScope(const ZoneSwitchScope &) = delete;
    ZoneSwitchScope &operator=(const ZoneSwitchScope &) = delete;
};

// Half-hour codes: 48..60 stand for -(code - 48) - 0.5 hours, 72..84 for code - 72 + 0.5.
bool DecodeHalfHour(int32_t code, float *hours)
{
    // Example: 53 gives 48 - 53 - 0.5 = -5.5, and 77 gives 5 + 0.5 = 5.5.
    if (code >= 48 && code <= 60) {
        *hours = static_cast<float>(48 - code) - 0.5f;
        return true;
    }
    if (code >= 72 && code <= 84) {
        *hours = static_cast<float>(code - 72) + 0.5f;
        return true;
    }
    return false;
}

}  // namespace

const VR_TIME_ZONE_S *VR_TimeZone_ByName(const char *name, size_t size)
{
    if (name == nullptr) {
        return nullptr;
    }
    // Comparing lengths first keeps a name from matching a longer table entry that starts with it;
    // the bound covers a 32-byte field with no NUL.
    const size_t len = strnlen(name, size);
    for (const VR_TIME_ZONE_S &z : g_sTimeZoneTable) {
        if (std::strlen(z.pszName) == len && std::memcmp(z.pszName, name, len) == 0) {
            return &z;
        }
    }
    return nullptr;
}

const VR_TIME_ZONE_S *VR_TimeZone_ByOffset(float hours)
{
    for (const VR_TIME_ZONE_S &z : g_sTimeZoneTable) {
        // Exact comparison, so a value such as 5.4 finds nothing.
        if (z.fHours == hours) {
            return &z;
        }
    }
    return nullptr;
}

float VR_TimeZone_DecodeClient(int32_t code)
{
    float hours = 0;
    // Codes outside the half-hour ranges pass through as whole hours, e.g. -8 stays -8.0.
    return DecodeHalfHour(code, &hours) ? hours : static_cast<float>(code);
}

int32_t VR_TimeZone_EncodeClient(float hours)
{
    // Works in hundredths so the half can be tested by integer remainder. Example: -3.5 gives
    // -350, remainder -50, code 3 + 48 = 51; 5.5 gives 550, code 5 + 72 = 77.
    const long hundredths = std::lround(hours * 100.0f);
    if (hundredths > 0 && hundredths % 100 == 50) {
        return static_cast<int32_t>(hundredths / 100 + 72);
    }
    if (hundredths < 0 && hundredths % 100 == -50) {
        return static_cast<int32_t>(-hundredths / 100 + 48);
    }
    // Whole hours convert to their own value, e.g. -8.0 gives -8.
    return static_cast<int32_t>(hours);
}

float VR_TimeZone_DecodeSearch(unsigned char code)
{
    float hours = 0;
    if (DecodeHalfHour(code, &hours)) {
        return hours;
    }
    // Checked after the half hours; codes 24..36 count down from zero, e.g. 29 gives -5.
    if (code >= 1 && code <= 12) {
        return static_cast<float>(code);
    }
    if (code >= 24 && code <= 36) {
        return static_cast<float>(24 - code);
    }
    return 0;
}

int VR_Device_TZReload(void)
{
    VR_INI_GetTZ();
    char path[512];
    if (VR_MakePath(path, sizeof(path), "conf/TZ") != 0) {
        return -1;
    }
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        printf("VR_Device_TZReload: open TZ file(%s) failed!\n", path);
        return -1;
    }
    char line[100] = {};
    // An empty or unreadable first line leaves TZ empty rather than keeping the old text.
    const bool read = std::fgets(line, sizeof(line), f) != nullptr;
    std::fclose(f);
    if (!read) {
        line[0] = '\0';
    }
    // Cuts the line at its first CR or LF so the line ending does not become part of the zone.
    line[std::strcspn(line, "\r\n")] = '\0';
    line[31] = '\0';  // the variable takes at most 31 characters
    {
        // The scope ends right after tzset, so only setenv and tzset run unobserved.
        const ZoneSwitchScope scope;
        setenv("TZ", line, 1);
        tzset();
    }
    return 0;
}

int VR_Device_Time_Get(int *ps32TimeZone, uint32_t *pu32DstMode)
{
    TimeRecord rec;
    const int ret = ReadTimeRecord(&rec);
    if (ret != 0) {
        printf("Get VR_NET_DEV_CMD_SERVER_TIME_EX failed(%x)!\n", static_cast<unsigned>(ret));
        return -1;
    }
    printf("sSvrTimeParam.sTimeZone=%.32s, u32DstMode=%d\n", rec.ZoneName(), rec.DstMode());
    // Only names in the table are accepted; any other zone name fails with -1.
    const VR_TIME_ZONE_S *zone = VR_TimeZone_ByName(rec.ZoneName(), kTextSize);
    if (zone == nullptr) {
        puts("no same sTimeZone");
        return -1;
    }
    // Either output pointer may be null to skip that value.
    if (ps32TimeZone != nullptr) {
        *ps32TimeZone = VR_TimeZone_EncodeClient(zone->fHours);
    }
    if (pu32DstMode != nullptr) {
        *pu32DstMode = rec.DstMode();
    }
    return 0;
}

int VR_Device_Time_Set(int s32TimeZone, uint32_t u32DstMode)
{
    // A code whose offset is not in the table would move the clock by that
    // many hours under the old zone name: refuse it before touching the camera.
    const float hours = VR_TimeZone_DecodeClient(s32TimeZone);
    // Example: code 51 decodes to -3.5, which finds America/St_Johns.
    const VR_TIME_ZONE_S *zone = VR_TimeZone_ByOffset(hours);
    if (zone == nullptr) {
        printf("VR_Device_Time_Set: no zone for s32TimeZone=%d\n", s32TimeZone);
        return -1;
    }

    TimeRecord rec;
    const int ret = ReadTimeRecord(&rec);
    if (ret != 0) {
        printf("Get VR_NET_DEV_CMD_SERVER_TIME_EX faile(0X%x)\n", static_cast<unsigned>(ret));
        return -1;
    }
    // The camera's current zone must also be in the table, or nothing is written.
    if (VR_TimeZone_ByName(rec.ZoneName(), kTextSize) == nullptr) {
        puts("no same sTimeZone");
        return -1;
    }
    std::memset(rec.au8Data + kZoneNameOffset, 0, kTextSize);
    // The field is cleared first so a shorter new name leaves no tail of the old one.
    std::memcpy(rec.au8Data + kZoneNameOffset, zone->pszName, std::strlen(zone->pszName));

    // Local time in whole seconds; the offsets are whole or half hours.
    time_t local = time(nullptr) + static_cast<time_t>(std::lround(hours * 3600.0f));
    uint32_t dst = rec.DstMode();
    // Switching DST on also moves the wall clock one hour ahead. Mode 1 in a zone without DST
    // keeps the mode read from the camera.
    if (zone->bDst && u32DstMode == 1) {
        puts("u32DstMode can be setted");
        dst = 1;
        local += 3600;
    } else if (u32DstMode == 0) {
        dst = 0;
    }
    vr::PutLe32(rec.au8Data + kDstModeOffset, dst);

    struct tm t = {};
    // Calling gmtime_r on the shifted time yields the zone's wall-clock fields without using the
    // process's own TZ.
    gmtime_r(&local, &t);
    char text[kTextSize + 48];
    // The fields are not zero-padded, e.g. 09:05:07 is written 9.5.7.
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d.%d.%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    std::memset(rec.au8Data + kTimeTextOffset, 0, kTextSize);
    // Copies at most 31 bytes, so the field keeps a NUL at its end.
    std::memcpy(rec.au8Data + kTimeTextOffset, text, strnlen(text, kTextSize - 1));
    printf("tmNow=%lld, sTimeZone=%f\n", static_cast<long long>(local), static_cast<double>(hours));
    printf("sSvrTimeParam.sTime = %s, zoneName=%s\n", text, zone->pszName);

    if (VR_Device_SDK_SetConfig(kTimeEntry, VR_NET_DEV_CMD_SERVER_TIME_EX, rec.au8Data,
                                VR_NET_DEV_SERVER_TIME_EX_SIZE) != 0) {
        puts("set VR_NET_DEV_CMD_SERVER_TIME_EX 1 error");
        return -1;
    }
    // Runs only after the camera accepted the record, so linksvr's zone follows the camera's.
    return VR_Device_TZReload();
}

int zoneDiff(unsigned char code)
{
    // Code 0 means no conversion.
    if (code == 0) {
        return 0;
    }
    const float client = VR_TimeZone_DecodeSearch(code);
    if (VR_TimeZone_ByOffset(client) == nullptr) {
        // Codes whose offset is not in the table also give 0.
        return 0;
    }
    TimeRecord rec;
    const int ret = ReadTimeRecord(&rec);
    if (ret != 0) {
        printf("zoneDiff: Get VR_NET_DEV_CMD_SERVER_TIME_EX failed(%x)!\n", static_cast<unsigned>(ret));
        return 0;
    }
    const VR_TIME_ZONE_S *camera = VR_TimeZone_ByName(rec.ZoneName(), kTextSize);
    if (camera == nullptr) {
        puts("no same sTimeZone");
        return -1;
    }
    // Example: a camera at 8.0 and search code 29 (-5 hours) give 13 × 3600 = 46800 seconds.
    return static_cast<int>(std::lround((camera->fHours - client) * 3600.0f));
}

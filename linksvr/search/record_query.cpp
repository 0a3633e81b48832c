// Month map and the lookup of the recording that covers a moment.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/vr_config.h"
#include "search/rec_calendar.h"
#include "search/rec_index_file.h"
#include "search/record_search.h"

using namespace vr::search;

VR_PB_DATETIME_S VR_PB_DecodeDateTime(const unsigned char *p)
{
    VR_PB_DATETIME_S dt;
    dt.u16Year = static_cast<uint16_t>(p[0] | p[1] << 8);
    dt.u8Month = p[2];
    dt.u8Day = p[3];
    dt.u8Hour = p[4];
    dt.u8Minute = p[5];
    dt.u8Second = p[6];
    dt.u8Res = p[7];
    return dt;
}

VR_PB_LIST_REQ_S VR_PB_DecodeListReq(const unsigned char *body)
{
    VR_PB_LIST_REQ_S req;
    req.u32Chn = static_cast<uint32_t>(body[0]) | static_cast<uint32_t>(body[1]) << 8 |
                 static_cast<uint32_t>(body[2]) << 16 | static_cast<uint32_t>(body[3]) << 24;
    req.sStart = VR_PB_DecodeDateTime(body + 4);
    req.sEnd = VR_PB_DecodeDateTime(body + 12);
    req.u8EventType = body[20];
    req.u8ZoneIndex = body[21];
    req.au8Res[0] = body[22];
    req.au8Res[1] = body[23];
    return req;
}

VR_PB_DATETIME_S VR_PB_DateTimeFromWords(uint32_t dateWord, uint32_t timeWord)
{
    unsigned char raw[VR_PB_DATETIME_SIZE];
    for (int i = 0; i < 4; ++i) {
        raw[i] = static_cast<unsigned char>(dateWord >> (8 * i));
        raw[4 + i] = static_cast<unsigned char>(timeWord >> (8 * i));
    }
    return VR_PB_DecodeDateTime(raw);
}

extern "C" int VR_Device_PB_MonthQuery(uint32_t u32Year, uint32_t u32Month, unsigned char *pMap)
{
    if (pMap == nullptr || u32Year < static_cast<uint32_t>(kMinYear) ||
        u32Year > static_cast<uint32_t>(kMaxYear) || u32Month < 1 || u32Month > 12) {
        return -1;
    }
    std::memset(pMap, 0, VR_PB_MONTH_MAP_SIZE);
    for (int d = 1; d <= 31; ++d) {
        char path[PATH_MAX];
        const int n = std::snprintf(path, sizeof(path), "%s/%d%02d%02d/recdata.db", SdRoot(),
                                    static_cast<int>(u32Year), static_cast<int>(u32Month), d);
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
            return -1;
        }
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            pMap[d - 1] = 1;
            close(fd);
        }
    }
    return 0;
}

extern "C" int VR_ORB_Platform_FindFile(uint32_t u32DateWord, uint32_t u32TimeWord, char *pszPath,
                                        uint32_t *pu32Size)
{
    if (pszPath == nullptr) {
        return -1;
    }
    const VR_PB_DATETIME_S dt = VR_PB_DateTimeFromWords(u32DateWord, u32TimeWord);
    DayTime at;
    if (!ValidDateTime(dt) || !ShiftLocal(dt, g_s32TZInterval, &at)) {
        printf("VR_ORB_Platform_FindFile: bad time %d-%d-%d %d:%d:%d\n", dt.u16Year, dt.u8Month, dt.u8Day,
               dt.u8Hour, dt.u8Minute, dt.u8Second);
        return -1;
    }
    char index[PATH_MAX];
    if (!DayIndexPath(at.day, index, sizeof(index))) {
        return -1;
    }
    printf("%d-%d-%d\n", at.Hour(), at.Minute(), at.Second());
    IndexReader reader;
    if (!reader.Open(index)) {
        printf("VR_ORB_Platform_FindFile: open index file(%s) failed!\n", index);
        return -1;
    }
    const uint32_t t = static_cast<uint32_t>(at.second);
    IndexRecord rec;
    while (reader.Next(&rec)) {
        if (rec.u32Start > t || t >= rec.u32End) {
            continue;
        }
        if (!ResolveRecordingPath(rec.szPath, pszPath)) {
            // A record that names nothing on the SD card is passed over; a later
            // record may still cover the moment.
            printf("VR_ORB_Platform_FindFile: unusable path(%s)\n", LogPath(rec.szPath).text);
            continue;
        }
        if (pu32Size != nullptr) {
            *pu32Size = rec.u32Size;
        }
        return 0;
    }
    return -1;
}

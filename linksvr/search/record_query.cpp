// Month map and the lookup of the recording that covers a moment.
#include <limits.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/vr_le.h"
#include "config/vr_config.h"
#include "record/rec_index_file.h"
#include "record/sd_card.h"
#include "search/rec_calendar.h"
#include "search/record_search.h"

using namespace vr::search;

namespace {

// Finds the first record of the moment's day that covers it and that take(rec)
// accepts (take decides whether the recording it names can be used); its size
// from the index goes to *size when size is given.
template <typename Take>
int FindCovering(uint32_t u32DateWord, uint32_t u32TimeWord, uint32_t *size, Take &&take)
{
    const VR_PB_DATETIME_S dt = VR_PB_DateTimeFromWords(u32DateWord, u32TimeWord);
    DayTime at;
    if (!ValidDateTime(dt) || !ShiftLocal(dt, g_s32TZInterval, &at)) {
        printf("VR_ORB_Platform_FindFile: bad time %d-%d-%d %d:%d:%d\n", dt.u16Year, dt.u8Month, dt.u8Day,
               dt.u8Hour, dt.u8Minute, dt.u8Second);
        return -1;
    }
    char index[PATH_MAX];
    if (!vrrec::DayIndexPath(at.day, index, sizeof(index))) {
        return -1;
    }
    printf("%d-%d-%d\n", at.Hour(), at.Minute(), at.Second());
    vrrec::IndexReader reader;
    if (!reader.Open(index)) {
        printf("VR_ORB_Platform_FindFile: open index file(%s) failed!\n", index);
        return -1;
    }
    const uint32_t t = static_cast<uint32_t>(at.second);
    vrrec::IndexRecord rec;
    while (reader.Next(&rec)) {
        if (rec.u32Start > t || t >= rec.u32End) {
            continue;
        }
        if (take(rec)) {
            if (size != nullptr) {
                *size = rec.u32Size;
            }
            return 0;
        }
        // A record that names nothing on the SD card is passed over; a later
        // record may still cover the moment.
        printf("VR_ORB_Platform_FindFile: unusable path(%s)\n", vrrec::LogPath(rec.szPath).text);
    }
    return -1;
}

}  // namespace

VR_PB_DATETIME_S VR_PB_DecodeDateTime(const unsigned char *p)
{
    VR_PB_DATETIME_S dt;
    dt.u16Year = vr::GetLe16(p);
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
    req.u32Chn = vr::GetLe32(body);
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
    vr::PutLe32(raw, dateWord);
    vr::PutLe32(raw + 4, timeWord);
    return VR_PB_DecodeDateTime(raw);
}

int VR_Device_PB_MonthQuery(uint32_t u32Year, uint32_t u32Month, unsigned char *pMap)
{
    if (pMap == nullptr || u32Year < static_cast<uint32_t>(kMinYear) ||
        u32Year > static_cast<uint32_t>(kMaxYear) || u32Month < 1 || u32Month > 12) {
        return -1;
    }
    std::memset(pMap, 0, VR_PB_MONTH_MAP_SIZE);
    for (int d = 1; d <= 31; ++d) {
        char path[PATH_MAX];
        if (!vrrec::DayIndexPath(vr::CivilDay{static_cast<int>(u32Year), static_cast<int>(u32Month), d}, path,
                                 sizeof(path))) {
            return -1;
        }
        // A day has recordings when its index is there to be read.
        vrrec::IndexReader index;
        pMap[d - 1] = index.Open(path) ? 1 : 0;
    }
    return 0;
}

int VR_ORB_Platform_FindFile(uint32_t u32DateWord, uint32_t u32TimeWord, char *pszPath, uint32_t *pu32Size)
{
    if (pszPath == nullptr) {
        return -1;
    }
    return FindCovering(u32DateWord, u32TimeWord, pu32Size,
                        [&](const vrrec::IndexRecord &rec) { return vrrec::ResolveRecordingPath(rec.szPath, pszPath); });
}

int VR_PB_FindRecording(uint32_t u32DateWord, uint32_t u32TimeWord, vrrec::RecordingFile *pFile, uint32_t *pu32Size)
{
    if (pFile == nullptr) {
        return -1;
    }
    return FindCovering(u32DateWord, u32TimeWord, pu32Size,
                        [&](const vrrec::IndexRecord &rec) { return vrrec::OpenRecording(rec.szPath, pFile); });
}

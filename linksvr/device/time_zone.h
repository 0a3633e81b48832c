// The camera's clock zone: the fixed zone table, the client's zone codes, the
// camera-service zone record read and written through login entry 1, and the
// reload of linksvr's own offset (g_s32TZInterval and the TZ variable) after
// the zone changes.
#pragma once

#include <cstddef>
#include <cstdint>

// Seconds to add to a client's recording-search time (zone code of one byte)
// to get the camera's local time; 0 when no conversion applies.
int zoneDiff(unsigned char code);
// The camera's zone as a client zone code and its DST mode: 0 or -1.
int VR_Device_Time_Get(int *ps32TimeZone, uint32_t *pu32DstMode);
// Moves the camera to the zone of a client zone code (DST mode 1 switches
// daylight saving on where the zone has it, 0 off, others keep it) and sets its
// clock to the current time there: 0 or -1.
int VR_Device_Time_Set(int s32TimeZone, uint32_t u32DstMode);

struct VR_TIME_ZONE_S {
    const char *pszName;
    float fHours;  // local time minus UTC
    bool bDst;     // daylight saving may be switched on
};

inline constexpr size_t VR_TIME_ZONE_NUM = 32;
extern const VR_TIME_ZONE_S g_sTimeZoneTable[VR_TIME_ZONE_NUM];

// The entry named by the text at name (at most size bytes, up to its first NUL), or null.
const VR_TIME_ZONE_S *VR_TimeZone_ByName(const char *name, size_t size);
// The entry with exactly this offset, or null.
const VR_TIME_ZONE_S *VR_TimeZone_ByOffset(float hours);

// Client zone codes: whole hours are their own value, -(h + 0.5) is 48 + h and
// h + 0.5 is 72 + h.
float VR_TimeZone_DecodeClient(int32_t code);
int32_t VR_TimeZone_EncodeClient(float hours);
// Recording-search zone codes: 1..12 are +1..+12 hours, 24..36 are 0..-12,
// 48..60 and 72..84 the half hours as above; every other code is 0.
float VR_TimeZone_DecodeSearch(unsigned char code);

// Reloads g_s32TZInterval from the TZ file and makes its first line the
// process's TZ variable: 0, or -1 when the file cannot be read.
int VR_Device_TZReload(void);

// Recordings on the SD card as clients see them: which days of a month have
// recordings, the paged list of the recordings in a time range (oldest or
// newest first) and the recording that covers a given moment.
//
// The camera service writes one directory per recording day below
// "<IPC root>/tmpfs/sd", named YYYYMMDD, each with an index "recdata.db" of
// 144-byte records. linksvr only reads them.
#pragma once

#include <cstdint>

#include "cmd/layouts_record.h"  // sizes of the list request, its reply pages and the month map
#include "record/sd_card.h"

// Client date-time of list, playback and upload requests (8 bytes on the wire).
struct VR_PB_DATETIME_S {
    uint16_t u16Year;
    uint8_t u8Month;  // 1..12
    uint8_t u8Day;    // 1..31
    uint8_t u8Hour;
    uint8_t u8Minute;
    uint8_t u8Second;
    uint8_t u8Res;  // logged only
};

// A list request: the first 24 bytes of the request body.
struct VR_PB_LIST_REQ_S {
    uint32_t u32Chn;  // logged only
    VR_PB_DATETIME_S sStart;
    VR_PB_DATETIME_S sEnd;
    uint8_t u8EventType;  // 0 = every type
    uint8_t u8ZoneIndex;  // the client's zone code, see zoneDiff
    uint8_t au8Res[2];
};

// What a list worker thread receives from the command handler (copied into
// the thread).
struct VR_PB_LIST_JOB_S {
    VR_PB_LIST_REQ_S sReq;
    int s32Handle;
    int s32Chn;       // channel word of the responses
    uint32_t u32Cmd;  // VR_P2P_PB_LIST (oldest first) or VR_P2P_PB_LIST_EXT (newest first)
};

inline constexpr uint32_t VR_PB_PATH_SIZE = 128;

// Little-endian wire forms.
VR_PB_DATETIME_S VR_PB_DecodeDateTime(const unsigned char *p);
VR_PB_LIST_REQ_S VR_PB_DecodeListReq(const unsigned char *body);
// The same 8 bytes read as two little-endian words (date word, time word).
VR_PB_DATETIME_S VR_PB_DateTimeFromWords(uint32_t dateWord, uint32_t timeWord);

// Fills the 32-byte month map: byte d-1 is 1 when day d has an index file.
// 0, or -1 for a year outside 1970..9999 or a month outside 1..12.
int VR_Device_PB_MonthQuery(uint32_t u32Year, uint32_t u32Month, unsigned char *pMap);

// The list searches. They send every response of the list themselves with
// VR_P2P_Cmd_Response(handle, chn, code, ...) and return 0, or -1 after an
// error response or a failed send.
int AVI_FileSearcher(const VR_PB_LIST_REQ_S *pReq, int handle, int chn, uint32_t code);
int AVI_FileSearcherDesc(const VR_PB_LIST_REQ_S *pReq, int handle, int chn, uint32_t code);

// The recording that covers the moment (client date and time words, shifted
// by the camera's zone offset): its path (128 bytes) and, when size is given,
// its size from the index. 0 found, -1 otherwise. Only recordings inside the
// SD card directory are ever returned.
int VR_ORB_Platform_FindFile(uint32_t u32DateWord, uint32_t u32TimeWord, char *pszPath, uint32_t *pu32Size);
// The same recording, opened once by its resolved path (see vrrec::OpenRecording),
// so that what is read later is the file that was checked.
int VR_PB_FindRecording(uint32_t u32DateWord, uint32_t u32TimeWord, vrrec::RecordingFile *pFile,
                        uint32_t *pu32Size);

// Starts the search for a list job on a detached thread of the list group; the
// thread gets its own copy of the job. 0, or the thread start error.
int VR_PB_StartListThread(const VR_PB_LIST_JOB_S &job);
// Asks the list of the client's slot (if any) to stop. 0, or -1 for a handle
// without a slot.
int VR_PB_StopList(int handle);
// Waits (bounded) until every list thread has ended; true when none is left.
bool VR_PB_WaitListThreads(int maxWaitMs);

// Playback and upload of SD-card recordings for a client's session.
//
// Playback (thread_PlayBack) reads an AVI or .264 recording frame by frame,
// puts the 16-byte frame header in front of every frame, paces video by the
// frames' time stamps and sends the frames on media channel 3. Upload
// (thread_RecUpload) sends the file's bytes in packets on channel 5, sizing
// them by the session's send backlog. Each client slot has at most one of
// each; the session's command thread starts, stops and joins them, and the end
// of a session stops both.
#pragma once

#include <cstdint>

#include "cmd/media.h"  // playback markers, upload packets, playback control commands

// What the preparation found out about the recording.
struct VR_PB_PARAM_S {
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32AudioCodec;  // 0 G.711, 1 G.726
};

// A position request: channel, position, the client's date and time words.
struct VR_PB_POS_REQ_S {
    uint32_t u32Chn;
    int32_t s32Pos;
    uint32_t u32DateWord;
    uint32_t u32TimeWord;
};

// Finds the recording for the moment and claims the slot's playback (pu32Size
// null) or upload (pu32Size given; receives the file size) for it. pu32Kind,
// when given, receives 1 for AVI and 0 for .264. 0, or -1 when the slot is busy,
// no recording covers the moment or the file is unusable; the reader's code when
// its parameters cannot be read.
int VR_Device_PB_Prepare(int handle, VR_PB_PARAM_S *pParam, uint32_t u32DateWord, uint32_t u32TimeWord,
                         uint32_t *pu32Size, uint32_t *pu32Kind);
// command: 1 play (starts the prepared recording), 2 stop, 3 pause/resume;
// others do nothing. 0 or -1.
int VR_Device_PB_Ctrl(int handle, int command);
// code: VR_P2P_START_REC_UPLOAD(_EXT) start, VR_P2P_STOP_REC_UPLOAD stop,
// VR_P2P_PAUSE_REC_UPLOAD pause/resume; others do nothing. 0 or -1.
int VR_Device_RecUpload_Ctrl(int handle, unsigned code);
// Moves the playback to a position, switching to the recording of the request's
// moment first when that is another file. 0 or -1.
int VR_Device_PB_SetPos(int handle, const VR_PB_POS_REQ_S *pReq);

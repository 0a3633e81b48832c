// Request and reply layouts of the recording commands: the month map, the
// recording list and its reply pages, playback control and recording upload.
#pragma once

#include "cmd/layout.h"

// Sizes of the recording records.
inline constexpr uint32_t VR_PB_MONTH_MAP_SIZE = 32;
inline constexpr uint32_t VR_PB_LIST_REQ_SIZE = 24;
// List reply page: a head, then up to 40 entries. A full page is 972 bytes,
// the last one 12 + 24 n.
inline constexpr uint32_t VR_PB_LIST_HEAD_SIZE = 12;
inline constexpr uint32_t VR_PB_LIST_ENTRY_SIZE = 24;
inline constexpr uint32_t VR_PB_LIST_PAGE_ENTRIES = 40;
inline constexpr uint32_t VR_PB_LIST_RESP_SIZE =
    VR_PB_LIST_HEAD_SIZE + VR_PB_LIST_PAGE_ENTRIES * VR_PB_LIST_ENTRY_SIZE;
// Event type that selects every recording (a request's 0 means it too).
inline constexpr uint32_t VR_PB_EVENT_ALL = 4;

namespace vr::cmd::layout {

// VR_P2P_PB_MONTH_QUERY request.
struct Month {
    static constexpr Field kYear = U32("year", 0);
    static constexpr Field kMonth = U32("month", 4);
    static constexpr Field kFields[] = {kYear, kMonth};
    static constexpr Layout kLayout{kFields, 8};
};

// VR_P2P_PB_MONTH_QUERY reply: byte d-1 is 1 when day d has recordings.
struct MonthMap {
    static constexpr Field kDays = Bytes("days", 0, VR_PB_MONTH_MAP_SIZE);
    static constexpr Field kFields[] = {kDays};
    static constexpr Layout kLayout{kFields, VR_PB_MONTH_MAP_SIZE};
};

// VR_P2P_PB_LIST and VR_P2P_PB_LIST_EXT request.
struct ListRequest {
    static constexpr Field kChn = U32("chn", 0);  // logged only
    static constexpr Field kStart = DateTime("start", 4);
    static constexpr Field kEnd = DateTime("end", 12);
    static constexpr Field kEventType = U8("event_type", 20);  // 0 every type, else 1 to 4
    static constexpr Field kZone = U8("zone", 21);             // the client's zone code; 0: camera time
    static constexpr Field kSpare = Bytes("spare", 22, 2);
    static constexpr Field kFields[] = {kChn, kStart, kEnd, kEventType, kZone, kSpare};
    static constexpr Layout kLayout{kFields, VR_PB_LIST_REQ_SIZE};
};

// Head of a list reply page: the running total, the page number (from 0),
// the end flag and the entries of this page.
struct ListHead {
    static constexpr Field kTotal = U32("total", 0);
    static constexpr Field kPage = U32("page", 4);
    static constexpr Field kLast = U8("last", 8);
    static constexpr Field kCount = U8("count", 9);
    static constexpr Field kFields[] = {kTotal, kPage, kLast, kCount};
    static constexpr Layout kLayout{kFields, VR_PB_LIST_HEAD_SIZE};
};

// One recording of a list reply page.
struct ListEntry {
    static constexpr Field kStart = DateTime("start", 0);
    static constexpr Field kEnd = DateTime("end", 8);
    static constexpr Field kSize = U32("size", 16);
    static constexpr Field kType = U8("type", 20);
    static constexpr Field kFields[] = {kStart, kEnd, kSize, kType};
    static constexpr Layout kLayout{kFields, VR_PB_LIST_ENTRY_SIZE};
};

// VR_P2P_PB_CTRL request: command 1 play, 2 stop, 3 pause/resume (cmd/media.h).
struct PbCtrl {
    static constexpr Field kChn = U32("chn", 0);
    static constexpr Field kCommand = U16("command", 4);
    static constexpr Field kTime = DateTime("time", 6);
    static constexpr Field kFields[] = {kChn, kCommand, kTime};
    static constexpr Layout kLayout{kFields, 14};
};

// VR_P2P_PB_CTRL reply: the recording's picture and audio codec (0 for other
// commands than play) and the command.
struct PbCtrlReply {
    static constexpr Field kWidth = U32("width", 0);
    static constexpr Field kHeight = U32("height", 4);
    static constexpr Field kAudioCodec = U32("audio_codec", 8);
    static constexpr Field kCommand = U32("command", 12);
    static constexpr Field kFields[] = {kWidth, kHeight, kAudioCodec, kCommand};
    static constexpr Layout kLayout{kFields, 16};
};

// VR_P2P_PB_POS_SET request: seconds into the recording of the moment.
struct PbPos {
    static constexpr Field kChn = U32("chn", 0);
    static constexpr Field kPos = I32("pos", 4);
    static constexpr Field kTime = DateTime("time", 8);
    static constexpr Field kFields[] = {kChn, kPos, kTime};
    static constexpr Layout kLayout{kFields, 16};
};

// VR_P2P_START_REC_UPLOAD and VR_P2P_START_REC_UPLOAD_EXT request.
struct Upload {
    static constexpr Field kChn = U32("chn", 0);
    static constexpr Field kTime = DateTime("time", 4);
    static constexpr Field kFields[] = {kChn, kTime};
    static constexpr Layout kLayout{kFields, 12};
};

// Their reply: file size, picture size, audio codec, the bytes 8, 2, 1, and
// for the _EXT command the file kind (1 AVI, 0 .264).
struct UploadReply {
    static constexpr Field kSize = U32("size", 0);
    static constexpr Field kWidth = U16("width", 4);
    static constexpr Field kHeight = U16("height", 6);
    static constexpr Field kAudioCodec = U8("audio_codec", 8);
    static constexpr Field kMarks = Bytes("marks", 9, 3);
    static constexpr Field kKind = U32("kind", 12);
    static constexpr uint8_t kMarkBytes[3] = {8, 2, 1};
    static constexpr Field kFields[] = {kSize, kWidth, kHeight, kAudioCodec, kMarks, kKind};
    static constexpr Layout kLayout{kFields, 16};
};

// VR_P2P_STOP_REC_UPLOAD and VR_P2P_PAUSE_REC_UPLOAD read no field but need a body.
struct AnyBody {
    static constexpr Layout kLayout{{}, 0, 1};
};

}  // namespace vr::cmd::layout

// The command kit: what a handler gets and what a command area declares.
//
// A command is one row of its area's table plus one handler. The row names
// the command code; the code's description in protocol/cmd/commands.h gives
// the request and reply layouts. Before a handler runs, the dispatcher refuses
// a body shorter than the request layout needs; the handler then reads the
// request's fields through ctx.in (which never reads past the body) and writes
// the reply's fields through ctx.out (which never writes past the reply
// layout). On success the reply is the whole reply layout, unwritten bytes 0.
#pragma once

#include <cstdint>
#include <span>

#include "cmd/commands.h"
#include "cmd/record_io.h"

inline constexpr uint32_t VR_P2P_REPLY_BUF_SIZE = vr::cmd::kReplyMax;

// Per-request state shared by the handler and the dispatcher's common tail.
struct VR_CMD_CTX_S {
    int s32Handle;
    int s32Chn;
    uint32_t u32Cmd;
    vr::cmd::RecordReader in;   // the request body
    vr::cmd::RecordWriter out;  // the reply, within the command's reply layout
    int s32Status = 0;
    bool bRestartAfterReply = false;  // the server restarts once the reply has left
    bool bNoReply = false;  // the handler answered itself, handed over to a worker, or must stay silent
};

using VR_CMD_HANDLER = void (*)(VR_CMD_CTX_S &ctx);

// One row of a command area. Columns added later carry defaults, so rows
// name only what they set: {.code = VR_P2P_GET_OSD_PARAM, .handler = CmdGetOsdParam}.
struct VR_CMD_ROW_S {
    uint32_t code;  // a command described in protocol/cmd/commands.h
    VR_CMD_HANDLER handler;
};

// Every row names a described command once and has a handler.
constexpr bool VR_Cmd_RowsValid(std::span<const VR_CMD_ROW_S> rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].handler == nullptr || !vr::cmd::IsDescribed(rows[i].code)) {
            return false;
        }
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[i].code == rows[j].code) {
                return false;
            }
        }
    }
    return true;
}

// The command areas, one list: X(rows function) for each area's source file
// (command/cmd_<area>.cpp), whose rows function returns the area's table.
#define VR_CMD_AREA_LIST(X)                                     \
    X(VR_Cmd_LiveRows)   /* login, live view, audio and talk */ \
    X(VR_Cmd_VideoRows)  /* video, audio and image settings */  \
    X(VR_Cmd_TimeRows)   /* clock, NTP and time zone */         \
    X(VR_Cmd_UserRows)   /* user accounts */                    \
    X(VR_Cmd_RecordRows) /* recording month map, search, playback and upload */

#define VR_CMD_AREA_DECLARE(rows) std::span<const VR_CMD_ROW_S> rows();
VR_CMD_AREA_LIST(VR_CMD_AREA_DECLARE)
#undef VR_CMD_AREA_DECLARE

// The row of a command in all areas; null for a command the server does not serve.
const VR_CMD_ROW_S *VR_Cmd_FindRow(uint32_t code);

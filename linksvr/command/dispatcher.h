// The command dispatcher: one handler per command code, exactly one response
// per request (except the commands that answer from a worker or not at all).
#pragma once

#include <cstdint>

#include "base/vr_le.h"
#include "command/p2p_cmd.h"

inline constexpr uint32_t VR_P2P_REPLY_BUF_SIZE = 4096;

// Per-request state shared by the handlers and the common tail.
struct VR_CMD_CTX_S {
    int s32Handle;
    int s32Chn;
    uint32_t u32Cmd;
    const unsigned char *pBody;
    uint32_t u32BodyLen;
    unsigned char au8Reply[VR_P2P_REPLY_BUF_SIZE];
    uint32_t u32ReplyLen;
    int s32Status;
    bool bRestartAfterReply;
    bool bNoReply;  // the handler answered itself, hands over to a worker, or must stay silent
};

using VR_CMD_HANDLER = void (*)(VR_CMD_CTX_S &ctx);

struct VR_CMD_ROW_S {
    uint32_t u32Cmd;
    uint32_t u32MinBody;  // bytes of body the handler reads; 0 = no body needed
    VR_CMD_HANDLER pHandler;
};

// Handler tables of the command areas; each ends with a row whose handler is null.
extern const VR_CMD_ROW_S g_sLiveCmdRows[];    // login, live, audio, talk
extern const VR_CMD_ROW_S g_sVideoCmdRows[];   // video, audio and image settings
extern const VR_CMD_ROW_S g_sTimeCmdRows[];    // clock, NTP, time zone
extern const VR_CMD_ROW_S g_sUserCmdRows[];    // user accounts
extern const VR_CMD_ROW_S g_sRecordCmdRows[];  // recording search, playback, upload

extern "C" int VR_P2P_Cmd_Dispatch(int handle, int chn, uint32_t cmd, const unsigned char *body, uint32_t len);

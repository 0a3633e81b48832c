#include "command/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "live/live_view.h"
#include "libp2papi.h"
#include "registry/client_registry.h"
#include "talk/talk.h"

namespace {

// Every handler table of the server, searched by code.
class CommandTable {
public:
    CommandTable()
    {
        for (const VR_CMD_ROW_S *table : {g_sLiveCmdRows, g_sVideoCmdRows, g_sTimeCmdRows, g_sUserCmdRows, g_sRecordCmdRows}) {
            for (const VR_CMD_ROW_S *row = table; row->pHandler != nullptr; ++row) {
                rows_.push_back(*row);
            }
        }
        std::sort(rows_.begin(), rows_.end(),
                  [](const VR_CMD_ROW_S &a, const VR_CMD_ROW_S &b) { return a.u32Cmd < b.u32Cmd; });
    }

    const VR_CMD_ROW_S *Find(uint32_t cmd) const
    {
        auto it = std::lower_bound(rows_.begin(), rows_.end(), cmd,
                                   [](const VR_CMD_ROW_S &r, uint32_t c) { return r.u32Cmd < c; });
        return (it != rows_.end() && it->u32Cmd == cmd) ? &*it : nullptr;
    }

private:
    std::vector<VR_CMD_ROW_S> rows_;
};

const CommandTable &Table()
{
    static const CommandTable table;
    return table;
}

}  // namespace

extern "C" int VR_P2P_Cmd_Dispatch(int handle, int chn, uint32_t cmd, const unsigned char *body, uint32_t len)
{
    // The per-request state (with its 4096-byte reply) lives on the heap: session
    // threads run with default stacks and requests of one session are sequential.
    auto ctx = std::make_unique<VR_CMD_CTX_S>();
    std::memset(ctx.get(), 0, sizeof(VR_CMD_CTX_S));
    ctx->s32Handle = handle;
    ctx->s32Chn = chn;
    ctx->u32Cmd = cmd;
    ctx->pBody = body;
    ctx->u32BodyLen = body != nullptr ? len : 0;

    const VR_CMD_ROW_S *row = Table().Find(cmd);
    if (row == nullptr) {
        printf("not support cmd 0X%x\n", cmd);
        ctx->s32Status = -1;
    } else if (row->u32MinBody > 0 && ctx->u32BodyLen < row->u32MinBody) {
        printf("cmd 0X%x: body of %u bytes, %u needed\n", cmd, ctx->u32BodyLen, row->u32MinBody);
        ctx->s32Status = -1;
    } else {
        row->pHandler(*ctx);
        if (ctx->s32Status != 0) {
            ctx->u32ReplyLen = 0;  // a failure never carries partial data
        }
    }
    if (ctx->bNoReply) {
        return ctx->s32Status == 0 ? 0 : -1;
    }

    const int ret = VR_P2P_Cmd_Response(handle, chn, cmd, ctx->u32ReplyLen ? ctx->au8Reply : nullptr,
                                        ctx->u32ReplyLen, ctx->s32Status);
    printf("VR_P2P_Cmd_Response ,cmd = %x(0x%x), status = %x\n", cmd, static_cast<unsigned>(ret),
           static_cast<unsigned>(ctx->s32Status));
    if (ret != 0) {
        if (cmd == VR_P2P_LIVE_START) {
            VR_Platform_UnRegister_Live(handle);
        } else if (cmd == VR_P2P_TALK_START) {
            VR_Platform_UnRegisterSpecker(handle);
        }
    } else if (ctx->bRestartAfterReply) {
        s32SvrRestartFlag = 1;
    }
    return 0;
}

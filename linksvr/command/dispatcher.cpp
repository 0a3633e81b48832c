#include "command/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "command/cmd_kit.h"
#include "registry/platform_record.h"
#include "live/live_view.h"
#include "libp2papi.h"
#include "registry/client_registry.h"
#include "talk/talk.h"

namespace {

#define VR_CMD_AREA_ENTRY(rows) rows,

// The rows of every command area, searched by code.
class CommandTable {
public:
    CommandTable()
    {
        for (std::span<const VR_CMD_ROW_S> (*area)() : {VR_CMD_AREA_LIST(VR_CMD_AREA_ENTRY)}) {
            rows_.insert(rows_.end(), area().begin(), area().end());
        }
        std::sort(rows_.begin(), rows_.end(),
                  [](const VR_CMD_ROW_S &a, const VR_CMD_ROW_S &b) { return a.code < b.code; });
        for (size_t i = 1; i < rows_.size(); ++i) {
            if (rows_[i - 1].code == rows_[i].code) {
                // Two areas claim one command: a mistake in the tables, not in a request.
                std::fprintf(stderr, "command 0x%X has two handlers\n", rows_[i].code);
                std::abort();
            }
        }
    }

    const VR_CMD_ROW_S *Find(uint32_t cmd) const
    {
        auto it = std::lower_bound(rows_.begin(), rows_.end(), cmd,
                                   [](const VR_CMD_ROW_S &r, uint32_t c) { return r.code < c; });
        return (it != rows_.end() && it->code == cmd) ? &*it : nullptr;
    }

private:
    std::vector<VR_CMD_ROW_S> rows_;
};

#undef VR_CMD_AREA_ENTRY

const CommandTable &Table()
{
    static const CommandTable table;
    return table;
}

// The reply buffer of one request. It lives on the heap: session threads run
// with default stacks, and requests of one session are sequential.
struct ReplyBuffer {
    unsigned char au8Data[VR_P2P_REPLY_BUF_SIZE];
};

// Runs the row's handler on the request. The status and reply length of the
// request come back in ctx and *replyLen.
void Run(const VR_CMD_ROW_S &row, VR_CMD_CTX_S &ctx, uint32_t *replyLen)
{
    const vr::cmd::CommandSpec &spec = *vr::cmd::FindSpec(row.code);
    const uint32_t need = spec.request.MinSize();
    if (ctx.in.Size() < need) {
        printf("cmd 0X%x: body of %zu bytes, %u needed\n", ctx.u32Cmd, ctx.in.Size(), need);
        ctx.s32Status = -1;
        return;
    }
    row.handler(ctx);
    if (ctx.in.Overrun() || ctx.out.Overrun()) {
        // The handler reached for a field its command's layouts do not have.
        printf("cmd 0X%x: field outside the command's layout\n", ctx.u32Cmd);
        ctx.s32Status = -1;
    }
    // A failure never carries partial data; a success carries the whole reply record.
    *replyLen = ctx.s32Status == 0 ? spec.reply.size : 0;
}

}  // namespace

const VR_CMD_ROW_S *VR_Cmd_FindRow(uint32_t code)
{
    return Table().Find(code);
}

extern "C" int VR_P2P_Cmd_Dispatch(int handle, int chn, uint32_t cmd, const unsigned char *body, uint32_t len)
{
    auto reply = std::make_unique<ReplyBuffer>();
    std::memset(reply->au8Data, 0, sizeof(reply->au8Data));
    const vr::cmd::CommandSpec *spec = vr::cmd::FindSpec(cmd);
    VR_CMD_CTX_S ctx{
        handle, chn, cmd, vr::cmd::RecordReader(body, body != nullptr ? len : 0),
        vr::cmd::RecordWriter(reply->au8Data, sizeof(reply->au8Data), spec ? spec->reply.size : 0)};

    uint32_t replyLen = 0;
    const VR_CMD_ROW_S *row = VR_Cmd_FindRow(cmd);
    if (row == nullptr) {
        printf("not support cmd 0X%x\n", cmd);
        ctx.s32Status = -1;
    } else {
        Run(*row, ctx, &replyLen);
    }
    if (ctx.bNoReply) {
        return ctx.s32Status == 0 ? 0 : -1;
    }

    const int ret =
        VR_P2P_Cmd_Response(handle, chn, cmd, replyLen ? reply->au8Data : nullptr, replyLen, ctx.s32Status);
    printf("VR_P2P_Cmd_Response ,cmd = %x(0x%x), status = %x\n", cmd, static_cast<unsigned>(ret),
           static_cast<unsigned>(ctx.s32Status));
    if (ret != 0) {
        if (cmd == VR_P2P_LIVE_START) {
            VR_Platform_UnRegister_Live(handle);
        } else if (cmd == VR_P2P_TALK_START) {
            VR_Platform_UnRegisterSpecker(handle);
        }
    } else if (ctx.bRestartAfterReply) {
        s32SvrRestartFlag = 1;
    }
    return 0;
}

// User account commands.
#include <cstdio>
#include <cstring>

#include "base/vr_base64.h"
#include "command/cmd_kit.h"
#include "config/vr_config.h"
#include "settings/user_account.h"

namespace {

using vr::cmd::layout::UserLevel;
using vr::cmd::layout::UserReply;

// Encodes text of at most textSize bytes into a Base64 field of the reply.
bool PutBase64(VR_CMD_CTX_S &ctx, const vr::cmd::Field &field, const char *text, size_t textSize)
{
    // At can give a null pointer, which fails the put. The length stops at the first NUL within
    // textSize bytes, so a name that fills its whole array is encoded without a terminator. A
    // negative result from base64Encode also counts as failure.
    char *out = reinterpret_cast<char *>(ctx.out.At(field));
    return out != nullptr && base64Encode(text, static_cast<int>(strnlen(text, textSize)), out,
                                          static_cast<int>(field.size)) >= 0;
}

void CmdGetUserParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t clientLevel = ctx.in.U32(UserLevel::kLevel);
    printf("UserLevel=%d\n", clientLevel);
    // The client's level is turned into the stored level before the search. An unknown level ends
    // the request with status -1, and since the status is non-zero the dispatcher sends no reply
    // body.
    const int index = VR_User_FindByLevel(VR_User_StoredLevel(clientLevel), sUserInfo, false);
    if (index < 0) {
        printf("no user with UserLevel=%d\n", clientLevel);
        ctx.s32Status = -1;
        return;
    }
    // A reload failure becomes the request's status, so nothing read from sUserInfo is sent.
    const int ret = VR_User_ReloadTable();
    if (ret != 0) {
        printf("Get UserInfo failed(%x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    const VR_USER_INFO_S &user = sUserInfo[index];
    // Both fields must encode. If either fails the status becomes -1, and the dispatcher then
    // sends a zero-length reply rather than half a record.
    if (!PutBase64(ctx, UserReply::kUser, user.strUsernm, sizeof(user.strUsernm)) ||
        !PutBase64(ctx, UserReply::kPassword, user.strPasswd, sizeof(user.strPasswd))) {
        ctx.s32Status = -1;
    }
}

void CmdSetUserParam(VR_CMD_CTX_S &ctx)
{
    // The change sends its own reply.
    ctx.bNoReply = true;
    // The raw request body, handle, channel and command code all go to the platform call. Because
    // bNoReply is already set, the dispatcher sends nothing and only turns a non-zero status into
    // a -1 return.
    const int ret = VR_Platform_UserPasswd_Set(ctx.in.Data(), ctx.s32Handle, ctx.s32Chn, ctx.u32Cmd);
    if (ret != 0) {
        printf("VR_Platform_UserPasswd_Set failed(%d)\n", ret);
        ctx.s32Status = ret;
    }
}

// Both set codes share CmdSetUserParam. The dispatcher aborts at start-up if any other area claims
// one of these codes too.
constexpr VR_CMD_ROW_S kRows[] = {
    {.code = VR_P2P_GET_USER_PARAM, .handler = CmdGetUserParam},
    {.code = VR_P2P_SET_USER_PARAM, .handler = CmdSetUserParam},
    {.code = VR_P2P_SET_USER_PARAM_EXT, .handler = CmdSetUserParam},
};
static_assert(VR_Cmd_RowsValid(kRows));

}  // namespace

std::span<const VR_CMD_ROW_S> VR_Cmd_UserRows()
{
    return kRows;
}

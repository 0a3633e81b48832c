// User account commands.
#include <cstdio>
#include <cstring>

#include "base/vr_base64.h"
#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "settings/user_account.h"

namespace {

void CmdGetUserParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t clientLevel = vr::GetLe32(ctx.pBody + VR_USER_REC_LEVEL);
    printf("UserLevel=%d\n", clientLevel);
    const int index = VR_User_FindByLevel(VR_User_StoredLevel(clientLevel), sUserInfo, false);
    if (index < 0) {
        printf("no user with UserLevel=%d\n", clientLevel);
        ctx.s32Status = -1;
        return;
    }
    const int ret = VR_User_ReloadTable();
    if (ret != 0) {
        printf("Get UserInfo failed(%x)!\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    const VR_USER_INFO_S &user = sUserInfo[index];
    char *name = reinterpret_cast<char *>(ctx.au8Reply);
    char *password = reinterpret_cast<char *>(ctx.au8Reply + VR_USER_REC_TEXT);
    if (base64Encode(user.strUsernm, static_cast<int>(strnlen(user.strUsernm, sizeof(user.strUsernm))), name,
                     VR_USER_REC_TEXT) < 0 ||
        base64Encode(user.strPasswd, static_cast<int>(strnlen(user.strPasswd, sizeof(user.strPasswd))), password,
                     VR_USER_REC_TEXT) < 0) {
        ctx.s32Status = -1;
        return;
    }
    ctx.u32ReplyLen = VR_USER_REC_SIZE;  // the level word stays 0
}

void CmdSetUserParam(VR_CMD_CTX_S &ctx)
{
    // The change sends its own reply.
    ctx.bNoReply = true;
    const int ret = VR_Platform_UserPasswd_Set(ctx.pBody, ctx.s32Handle, ctx.s32Chn, ctx.u32Cmd);
    if (ret != 0) {
        printf("VR_Platform_UserPasswd_Set failed(%d)\n", ret);
        ctx.s32Status = ret;
    }
}

}  // namespace

// Minimum body lengths are the bytes each handler reads: one client user
// record for the get, the new and the previous record for the sets.
const VR_CMD_ROW_S g_sUserCmdRows[] = {
    {VR_P2P_GET_USER_PARAM, VR_USER_REC_SIZE, CmdGetUserParam},
    {VR_P2P_SET_USER_PARAM, 2 * VR_USER_REC_SIZE, CmdSetUserParam},
    {VR_P2P_SET_USER_PARAM_EXT, 2 * VR_USER_REC_SIZE, CmdSetUserParam},
    {0, 0, nullptr},
};

#include "settings/user_account.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/vr_base64_decode.h"
#include "base/vr_path.h"
#include "cmd/dev_records.h"
#include "cmd/layouts_user.h"
#include "cmd/p2p_cmd.h"
#include "cmd/record_io.h"
#include "config/config_files.h"
#include "registry/platform_record.h"
#include "device/device_sdk.h"
#include "ini/vr_ini.h"
#include "libp2papi.h"

namespace {

using vr::cmd::layout::UserChange;
using vr::cmd::layout::UserRecord;
using vr::config::Dict;

constexpr size_t kUserText = sizeof(VR_USER_INFO_S::strUsernm);  // 31 characters and the NUL

// One account change at a time: they share the user file and the user table.
std::mutex g_userMutex;

// Writes the dictionary to a temporary file beside path and renames it over
// path, so that a failed write never leaves a truncated user file behind.
bool ReplaceFile(sIniDict *dict, const char *path)
{
    const std::string tmp = std::string(path) + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w+");
    if (f == nullptr) {
        puts("VR_Platform_UserPasswd_Set: fopen failed");
        return false;
    }
    struct stat st = {};
    if (stat(path, &st) == 0) {
        (void)fchmod(fileno(f), st.st_mode & 07777);
    }
    ini_WriteFile(dict, f);
    bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        printf("VR_Platform_UserPasswd_Set: write %s failed\n", path);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Sends the one reply of a user change; -1 for a failure status or a failed send.
int Respond(int handle, int chn, uint32_t cmd, int status)
{
    const int ret = VR_P2P_Cmd_Response(handle, chn, cmd, nullptr, 0, status);
    printf("VR_P2P_Cmd_Response ,cmd = %x(0x%x), status = %x\n", cmd, static_cast<unsigned>(ret),
           static_cast<unsigned>(status));
    if (status != 0 || ret != 0) {
        printf("VR_Platform_UserPasswd_Set: VR_P2P_Cmd_Response failed(%d)\n", status);
        return -1;
    }
    return 0;
}

// Decodes one Base64 field of a client user record into a user-table string.
// The field must be terminated inside its bytes.
bool DecodeField(vr::cmd::RecordReader &req, const vr::cmd::Field &field, char (&out)[kUserText])
{
    const char *text = reinterpret_cast<const char *>(req.At(field));
    const size_t len = text != nullptr ? strnlen(text, field.size) : field.size;
    if (len == field.size) {
        return false;
    }
    const int n = VR_Base64Decode(text, len, out, sizeof(out));
    return n >= 0 && std::strlen(out) == static_cast<size_t>(n);  // no NUL inside the text
}

// Writes a new administrator name and password to the camera service.
int SetAdminAccount(uint32_t cmd, const char *name, const char *password)
{
    if (cmd == VR_P2P_SET_USER_PARAM_EXT) {
        unsigned char rec[vr::dev::USER_EXT.size] = {};
        std::memcpy(rec, name, strnlen(name, 31));
        std::memcpy(rec + 32, sUserInfo[0].strUsernm, strnlen(sUserInfo[0].strUsernm, 31));
        std::memcpy(rec + 64, password, strnlen(password, 31));
        return VR_Device_SDK_SetConfig(1, vr::dev::USER_EXT.code, rec, sizeof(rec));
    }
    unsigned char rec[vr::dev::USER.size] = {};
    std::memcpy(rec, name, strnlen(name, 31));
    std::memcpy(rec + 32, password, strnlen(password, 31));
    return VR_Device_SDK_SetConfig(1, vr::dev::USER.code, rec, sizeof(rec));
}

void StoreAccount(VR_USER_INFO_S &user, const char *name, const char *password)
{
    std::snprintf(user.strUsernm, sizeof(user.strUsernm), "%s", name);
    std::snprintf(user.strPasswd, sizeof(user.strPasswd), "%s", password);
}

int ChangeAccount(const unsigned char *body, int handle, int chn, uint32_t cmd)
{
    vr::cmd::RecordReader req(body, UserChange::kLayout.size);
    char name[kUserText];
    char password[kUserText];
    const uint32_t clientLevel = req.U32(UserRecord::kLevel);
    if (!DecodeField(req, UserRecord::kUser, name) || !DecodeField(req, UserRecord::kPassword, password)) {
        printf("user req: user name or password is not Base64 text of at most %zu characters\n", kUserText - 1);
        return Respond(handle, chn, cmd, -1);
    }
    printf("user req: strUsernm=%s, strPasswd=%s,UserLevel=%d\n", name, password, clientLevel);

    const int index = VR_User_FindByLevel(VR_User_StoredLevel(clientLevel), sUserInfo, true);
    if (index < 0) {
        puts("i======MAX_USER_NUM");
        return Respond(handle, chn, cmd, -1);
    }
    VR_USER_INFO_S &user = sUserInfo[index];
    printf("i======%d\n", index);
    printf("%.32s,%.32s,   %s,%s\n", user.strUsernm, user.strPasswd, name, password);

    if (!VR_User_TextStorable(name, false) || !VR_User_TextStorable(password, true)) {
        puts("user req: user name or password has characters the user file cannot keep");
        return Respond(handle, chn, cmd, -1);
    }
    if (std::strncmp(name, user.strUsernm, kUserText) == 0 && std::strncmp(password, user.strPasswd, kUserText) == 0) {
        return Respond(handle, chn, cmd, -1);  // nothing would change
    }

    if (index != 0) {
        char path[512];
        if (VR_MakePath(path, sizeof(path), "conf/config_user.ini") != 0 ||
            VR_User_WriteFile(path, index, name, password) != 0) {
            return Respond(handle, chn, cmd, -1);
        }
        StoreAccount(user, name, password);
        return Respond(handle, chn, cmd, 0);
    }

    // The administrator's account lives in the camera service, which rewrites
    // the user file itself; the logins must then be made anew.
    const int ret = SetAdminAccount(cmd, name, password);
    if (ret != 0) {
        printf("set VR_NET_DEV_CMD_USER error(%d)\n", ret);
        return Respond(handle, chn, cmd, ret);
    }
    StoreAccount(user, name, password);
    const int replied = Respond(handle, chn, cmd, 0);
    s32SvrRestartFlag = 1;
    return replied;
}

}  // namespace

int32_t VR_User_StoredLevel(uint32_t clientLevel)
{
    switch (clientLevel) {
    case 0:
        return VR_USER_LEVEL_ADMIN;
    case 1:
        return 3;
    case 2:
        return 1;
    default:
        return static_cast<int32_t>(clientLevel);
    }
}

int VR_User_FindByLevel(int32_t level, const VR_USER_INFO_S (&users)[VR_USER_NUM], bool log)
{
    for (int i = 0; i < VR_USER_NUM; ++i) {
        if (log) {
            printf("level: %d, %d\n", users[i].UserLevel, level);
        }
        if (users[i].UserLevel == level) {
            return i;
        }
    }
    return -1;
}

bool VR_User_TextStorable(const char *text, bool allowEmpty)
{
    const size_t len = std::strlen(text);
    if (len == 0) {
        return allowEmpty;
    }
    if (text[0] == ' ' || text[len - 1] == ' ') {
        return false;  // the user file drops blanks around a value
    }
    if (std::strcmp(text, "''") == 0) {
        return false;  // the user file reads two single quotes as an empty value
    }
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == '"') {
            return false;
        }
    }
    return true;
}

int VR_User_WriteFile(const char *path, int index, const char *name, const char *password)
{
    if (path == nullptr || index < 0 || index >= VR_USER_NUM) {
        return -1;
    }
    const Dict dict(iniparser_load(path));
    if (!dict) {
        puts("VR_Platform_UserPasswd_Set: iniparser_load");
        return -1;
    }
    // Only the changed account's keys are set: the other accounts keep what
    // the file holds now, which may be newer than this process's user table.
    char nameKey[32];
    char passKey[32];
    std::snprintf(nameKey, sizeof(nameKey), "user%d:username", index);
    std::snprintf(passKey, sizeof(passKey), "user%d:password", index);
    if (ini_SetString(dict.get(), nameKey, name) != 0 || ini_SetString(dict.get(), passKey, password) != 0) {
        printf("VR_Platform_UserPasswd_Set: %s has no keys %s and %s\n", path, nameKey, passKey);
        return -1;
    }
    return ReplaceFile(dict.get(), path) ? 0 : -1;
}

int VR_User_ReloadTable(void)
{
    std::lock_guard<std::mutex> lock(g_userMutex);
    return VR_INI_GetUserInfo();
}

int VR_Platform_UserPasswd_Set(const unsigned char *req, int handle, int chn, uint32_t cmd)
{
    if (req == nullptr) {
        return Respond(handle, chn, cmd, -1);
    }
    if (std::memcmp(req, req + UserChange::kOld, UserRecord::kSize) == 0) {
        return Respond(handle, chn, cmd, 0);  // new values equal the previous ones
    }
    std::lock_guard<std::mutex> lock(g_userMutex);
    return ChangeAccount(req, handle, chn, cmd);
}

// The configuration records and their loaders: user cache, web port,
// platform configuration and device type.
#include "config/vr_config.h"

#include <cstdio>
#include <cstring>

#include "base/vr_path.h"
#include "config/config_files.h"

using namespace vr::config;

extern "C" {
// Process-wide caches: the loaders below fill the user table, web port, platform record and
// device-type flags.
VR_USER_INFO_S sUserInfo[VR_USER_NUM];
uint16_t u16WebPort;
VR_GL_CFG_S g_sGLCfg;
uint32_t u32LampFlag;
uint32_t u32InputAlarmFlag;
VR_ALARM_TOKEN_S sAlarmToken[VR_ALARM_TOKEN_NUM];
uint32_t u32AlarmTokenNum;
// In this file it is only set, to 0, by VR_INI_LoadAllFrom.
int32_t g_s32TZInterval;
}

namespace vr::config {

bool JoinPath(char *out, size_t size, const char *dir, const char *file)
{
    // snprintf returns the length it wanted, so n of size or more means the text was cut; out then
    // holds a truncated path and the result is false.
    const int n = std::snprintf(out, size, "%s/%s", dir, file);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool ConfPath(char *out, size_t size, const char *file)
{
    char rel[64];
    const int n = std::snprintf(rel, sizeof(rel), "%s/%s", kConfDir, file);
    return n >= 0 && static_cast<size_t>(n) < sizeof(rel) && VR_MakePath(out, size, rel) == 0;
}

}  // namespace vr::config

namespace {

// Fallback when a user slot has no authtype key: slot 0 gets the admin level, slot 1 gets 3 and
// slot 2 gets 1; any slot after the third gets 0.
constexpr int32_t kDefaultUserLevel[VR_USER_NUM] = {VR_USER_LEVEL_ADMIN, 3, 1};
constexpr int kDefaultWebPort = 80;

// Returns an owning dictionary that frees itself. When the file cannot be loaded it returns an
// empty one, logged under func, and callers test it and return -1.
Dict Load(const char *func, const char *path)
{
    Dict dict(iniparser_load(path));
    if (!dict) {
        std::printf("%s: load %s failed!\n", func, path);
    }
    return dict;
}

void ReadUser(sIniDict *dict, int index, VR_USER_INFO_S *user)
{
    // Keys are "user<index>:field". Where ini_GetString yields null, CopyField stores an empty
    // field, so a missing user reads as blank names.
    char key[32];
    std::snprintf(key, sizeof(key), "user%d:username", index);
    CopyField(user->strUsernm, ini_GetString(dict, key));
    std::snprintf(key, sizeof(key), "user%d:password", index);
    CopyField(user->strPasswd, ini_GetString(dict, key));
    std::snprintf(key, sizeof(key), "user%d:authtype", index);
    user->UserLevel = ini_GetInt(dict, key, kDefaultUserLevel[index]);
}

// Path of a configuration file under the IPC root, or null (logged) when it does not fit.
const char *RootPath(char (&buf)[kPathMax], const char *func, const char *file)
{
    if (!ConfPath(buf, sizeof(buf), file)) {
        std::printf("%s: path of %s too long!\n", func, file);
        return nullptr;
    }
    return buf;
}

}  // namespace

extern "C" int VR_INI_ReadUserInfo(const char *path, VR_USER_INFO_S astUsers[VR_USER_NUM])
{
    if (astUsers == nullptr) {
        return -1;
    }
    const Dict dict = Load("VR_INI_GetUserInfo", path);
    if (!dict) {
        return -1;
    }
    // Filled aside and copied at once, so readers of the cache see the old or the new table.
    VR_USER_INFO_S users[VR_USER_NUM] = {};
    for (int i = 0; i < VR_USER_NUM; ++i) {
        ReadUser(dict.get(), i, &users[i]);
    }
    std::memcpy(astUsers, users, sizeof(users));
    return 0;
}

extern "C" int VR_INI_ReadInitUserInfo(const char *path, VR_USER_INFO_S *pstUser)
{
    if (pstUser == nullptr) {
        return -1;
    }
    // Reads only slot 0, with the same defaults as the table loader, and writes the caller's
    // record in one assignment.
    const Dict dict = Load("VR_Get_INI_InitUserInfo", path);
    if (!dict) {
        return -1;
    }
    VR_USER_INFO_S user = {};
    ReadUser(dict.get(), 0, &user);
    *pstUser = user;
    return 0;
}

extern "C" int VR_INI_ReadWebPort(const char *path, uint16_t *pu16Port)
{
    if (pu16Port == nullptr) {
        return -1;
    }
    const Dict dict = Load("VR_INI_GetWebPort", path);
    if (!dict) {
        return -1;
    }
    // Out of range falls back to 80 rather than failing: both 0 and 70000 yield 80, and the read
    // still returns 0.
    int port = ini_GetInt(dict.get(), "netsvr:httpport", kDefaultWebPort);
    if (port < 1 || port > 65535) {
        std::printf("VR_INI_GetWebPort: httpport %d out of range, using %d\n", port, kDefaultWebPort);
        port = kDefaultWebPort;
    }
    *pu16Port = static_cast<uint16_t>(port);
    return 0;
}

extern "C" int VR_INI_ReadGLCfg(const char *path, VR_GL_CFG_S *pstCfg)
{
    if (pstCfg == nullptr) {
        return -1;
    }
    // Zeroed first so nothing from an earlier read survives; fields read before a missing key
    // still stay filled.
    std::memset(pstCfg, 0, sizeof(*pstCfg));
    const Dict dict = Load("VR_INI_GetGLCfg", path);
    if (!dict) {
        return -1;
    }
    // The required keys in order; the first absent one ends the read.
    struct Required {
        const char *key;
        char *field;
        size_t size;
    };
    const Required required[] = {
        {"varocfg:varouuid", pstCfg->szUID, sizeof(pstCfg->szUID)},
        {"varocfg:varosvraddr", pstCfg->szSvrAddr, sizeof(pstCfg->szSvrAddr)},
        {"varocfg:varocrckey", pstCfg->szCrcKet, sizeof(pstCfg->szCrcKet)},
    };
    // With varouuid present but varosvraddr absent, szUID is filled, szSvrAddr and szCrcKet stay
    // empty, and the result is -1.
    for (const Required &r : required) {
        const char *value = ini_GetString(dict.get(), r.key);
        if (value == nullptr) {
            std::printf("VR_INI_GetGLCfg: %s is missing!\n", r.key);
            return -1;
        }
        std::snprintf(r.field, r.size, "%s", value);
    }
    // Optional keys: an absent push address becomes empty and an absent varomode becomes 0.
    CopyField(pstCfg->aszPushIp, ini_GetString(dict.get(), "varocfg:varopuship"));
    pstCfg->u32StreamCtrl = static_cast<uint32_t>(ini_GetInt(dict.get(), "varocfg:varomode", 0));
    std::printf("szUID = %s, szCrcKet=%s, u32StreamCtrl=%d, aszPushIp=%s\n", pstCfg->szUID, pstCfg->szCrcKet,
                static_cast<int>(pstCfg->u32StreamCtrl), pstCfg->aszPushIp);
    return 0;
}

extern "C" int VR_INI_ReadDevType(const char *path, uint32_t *pu32Lamp, uint32_t *pu32InputAlarm)
{
    if (pu32Lamp == nullptr || pu32InputAlarm == nullptr) {
        return -1;
    }
    *pu32Lamp = 0;
    *pu32InputAlarm = 0;
    const Dict dict = Load("VR_INI_GetDevType", path);
    if (!dict) {
        return -1;
    }
    *pu32Lamp = static_cast<uint32_t>(ini_GetInt(dict.get(), "customcfg:lamp_flag", 0));
    *pu32InputAlarm = static_cast<uint32_t>(ini_GetInt(dict.get(), "customcfg:input_alarm_flag", 0));
    return 0;
}

// Loads four files from confDir in order. The first three are required, and a failure returns that
// code at once, leaving the caches of later steps with their earlier values.
extern "C" int VR_INI_LoadAllFrom(const char *confDir)
{
    if (confDir == nullptr) {
        return -1;
    }
    char path[kPathMax];

    // Each cache is cleared just before its own read.
    std::memset(sUserInfo, 0, sizeof(sUserInfo));
    int ret = JoinPath(path, sizeof(path), confDir, kUserFile) ? VR_INI_ReadUserInfo(path, sUserInfo) : -1;
    if (ret != 0) {
        std::printf("varo: ini userinfo failed!\n");
        return ret;
    }

    u16WebPort = 0;
    ret = JoinPath(path, sizeof(path), confDir, kNetFile) ? VR_INI_ReadWebPort(path, &u16WebPort) : -1;
    if (ret != 0) {
        std::printf("varo: ini get webport failed!\n");
        return ret;
    }

    g_s32TZInterval = 0;
    std::memset(&g_sGLCfg, 0, sizeof(g_sGLCfg));
    ret = JoinPath(path, sizeof(path), confDir, kPlatformFile) ? VR_INI_ReadGLCfg(path, &g_sGLCfg) : -1;
    if (ret != 0) {
        std::printf("varo: ini get g_sGLCfg failed!\n");
        return ret;
    }
    // A file may hold these keys with empty values; an empty UID or server address is treated as
    // missing.
    if (g_sGLCfg.szUID[0] == '\0' || g_sGLCfg.szSvrAddr[0] == '\0') {
        std::printf("varo: ini get  uuid  failed!\n");
        return -1;
    }

    // Device type is optional: the result is ignored, and VR_INI_ReadDevType zeroes both flags
    // itself before loading.
    if (JoinPath(path, sizeof(path), confDir, kDevTypeFile)) {
        (void)VR_INI_ReadDevType(path, &u32LampFlag, &u32InputAlarmFlag);
    } else {
        u32LampFlag = 0;
        u32InputAlarmFlag = 0;
    }
    return 0;
}

// Builds "<root>/conf" and loads everything from there.
extern "C" int VR_INI_LoadAll(void)
{
    char dir[kPathMax];
    if (VR_MakePath(dir, sizeof(dir), kConfDir) != 0) {
        std::printf("VR_INI_LoadAll: path of %s too long!\n", kConfDir);
        return -1;
    }
    return VR_INI_LoadAllFrom(dir);
}

// Each single-file getter below builds its path under the root and returns -1 when it does not
// fit. This one refills the shared sUserInfo in one copy.
extern "C" int VR_INI_GetUserInfo(void)
{
    char buf[kPathMax];
    const char *path = RootPath(buf, "VR_INI_GetUserInfo", kUserFile);
    return path != nullptr ? VR_INI_ReadUserInfo(path, sUserInfo) : -1;
}

extern "C" int VR_Get_INI_InitUserInfo(VR_USER_INFO_S *pstUser)
{
    char buf[kPathMax];
    const char *path = RootPath(buf, "VR_Get_INI_InitUserInfo", kUserFile);
    return path != nullptr ? VR_INI_ReadInitUserInfo(path, pstUser) : -1;
}

extern "C" int VR_INI_GetWebPort(uint16_t *pu16Port)
{
    char buf[kPathMax];
    const char *path = RootPath(buf, "VR_INI_GetWebPort", kNetFile);
    return path != nullptr ? VR_INI_ReadWebPort(path, pu16Port) : -1;
}

extern "C" int VR_INI_GetGLCfg(VR_GL_CFG_S *pstCfg)
{
    char buf[kPathMax];
    const char *path = RootPath(buf, "VR_INI_GetGLCfg", kPlatformFile);
    return path != nullptr ? VR_INI_ReadGLCfg(path, pstCfg) : -1;
}

extern "C" int VR_INI_GetDevType(void)
{
    // Cleared first, so both flags read 0 even when the path does not fit.
    u32LampFlag = 0;
    u32InputAlarmFlag = 0;
    char buf[kPathMax];
    const char *path = RootPath(buf, "VR_INI_GetDevType", kDevTypeFile);
    return path != nullptr ? VR_INI_ReadDevType(path, &u32LampFlag, &u32InputAlarmFlag) : -1;
}

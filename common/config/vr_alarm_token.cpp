// Alarm-push registrations: the table and its file config_alarm_token.ini,
// which is rewritten with every registration and never read back.
#include <cstdio>
#include <mutex>

#include "config/config_files.h"
#include "config/vr_config.h"

using namespace vr::config;

namespace {

constexpr int kModeStore = 1;

void SetNumber(sIniDict *dict, const char *keyFmt, int index, uint32_t value)
{
    char key[32];
    char text[16];
    std::snprintf(key, sizeof(key), keyFmt, index);
    std::snprintf(text, sizeof(text), "%u", value);
    // A key the installed file lacks is not added: that registration stays in memory only.
    (void)ini_SetString(dict, key, text);
}

void SetRegistration(sIniDict *dict, int index, const VR_ALARM_TOKEN_S &entry)
{
    SetNumber(dict, "push%d:token", index, entry.TokenId);
    SetNumber(dict, "push%d:timeinterval", index, entry.u32TokenExpire);
}

// Registrations from concurrent sessions rewrite the one file in turn.
std::mutex g_tokenFileLock;

}  // namespace

extern "C" int VR_INI_StoreAlarmToken(const char *path, int mode, int index, const VR_ALARM_TOKEN_S *pstEntry,
                                      VR_ALARM_TOKEN_S astTable[VR_ALARM_TOKEN_NUM])
{
    if (path == nullptr || astTable == nullptr || (mode == kModeStore && pstEntry == nullptr)) {
        return -1;
    }
    const Dict dict(iniparser_load(path));
    if (!dict) {
        std::printf("VR_P2P_INI_AlarmToken: load %s failed!\n", path);
        return -1;
    }
    if (mode != kModeStore) {
        return 0;
    }
    const VR_ALARM_TOKEN_S entry = *pstEntry;
    for (int i = 0; i < VR_ALARM_TOKEN_NUM; ++i) {
        // A slot freed without its expiry cleared is cleared in the file too.
        if (astTable[i].TokenId == 0 && astTable[i].u32TokenExpire != 0) {
            SetRegistration(dict.get(), i, VR_ALARM_TOKEN_S{0, 0});
            astTable[i].u32TokenExpire = 0;
        }
        if (i == index) {
            SetRegistration(dict.get(), i, entry);
            astTable[i] = entry;
        }
    }
    FILE *f = std::fopen(path, "w+");
    if (f == nullptr) {
        std::printf("VR_P2P_INI_AlarmToken: open %s for writing failed!\n", path);
        return 0;
    }
    ini_WriteFile(dict.get(), f);
    std::fclose(f);
    return 0;
}

extern "C" int VR_P2P_INI_AlarmToken(int mode, int index, const VR_ALARM_TOKEN_S *pstEntry)
{
    char path[kPathMax];
    if (!ConfPath(path, sizeof(path), kAlarmTokenFile)) {
        std::printf("VR_P2P_INI_AlarmToken: path of %s too long!\n", kAlarmTokenFile);
        return -1;
    }
    const std::lock_guard<std::mutex> lock(g_tokenFileLock);
    return VR_INI_StoreAlarmToken(path, mode, index, pstEntry, sAlarmToken);
}

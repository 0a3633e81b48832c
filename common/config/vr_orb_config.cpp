// The ORB server's configuration: section "orbcfg" of config_platform.ini, with
// the push keys a file lacks written back, and the product names of section
// "customcfg" of config_devtypese.ini.
#include "config/vr_orb_config.h"

#include <cstdio>
#include <cstring>

#include "config/config_files.h"
#include "config/config_rewrite.h"

using namespace vr::config;

namespace {

// Push ports outside 0..kPortMax are logged and stored as 0.
constexpr int kPortMax = 65535;

// A push key and the text it gets when the file lacks it.
struct PushKey {
    const char *key;
    const char *fallback;
};

// The key's value, or null (logged) when the file lacks it.
const char *Required(sIniDict *dict, const char *key)
{
    // An absent key gives null here, but an empty value comes back as an empty string, so callers
    // that need a non-empty value check that themselves.
    const char *value = ini_GetString(dict, key);
    if (value == nullptr) {
        std::printf("VR_INI_GetOrbCfg: %s is missing!\n", key);
    }
    return value;
}

// A product name, or a single blank when it is empty or absent.
template <size_t N>
void CopyName(char (&field)[N], const char *value)
{
    // Passing null gives the single-blank fallback, which the custom-config reader uses to blank
    // every field before it loads anything.
    CopyField(field, value != nullptr && value[0] != '\0' ? value : " ");
}

}  // namespace

extern "C" int VR_INI_ReadOrbCfg(const char *path, VR_ORB_CFG_S *pstCfg)
{
    if (path == nullptr || pstCfg == nullptr) {
        return -1;
    }
    // Each read starts from a zeroed record, though an early -1 can still leave fields that were
    // copied before the failing key.
    std::memset(pstCfg, 0, sizeof(*pstCfg));
    const Dict dict(iniparser_load(path));
    if (!dict) {
        std::printf("VR_INI_GetOrbCfg: load %s failed!\n", path);
        return -1;
    }
    sIniDict *d = dict.get();

    const char *uid = Required(d, "orbcfg:uid");
    if (uid == nullptr) {
        return -1;
    }
    if (uid[0] == '\0') {
        std::printf("VR_INI_GetOrbCfg: orbcfg:uid is empty!\n");
        return -1;
    }
    CopyField(pstCfg->szUID, uid);
    for (int i = 0; i < VR_ORB_SVRADDR_NUM; ++i) {
        char key[24];
        // Builds "orbcfg:svraddr1" for i = 0 up to "orbcfg:svraddr4". One missing address makes
        // the whole read fail.
        std::snprintf(key, sizeof(key), "orbcfg:svraddr%d", i + 1);
        const char *addr = Required(d, key);
        if (addr == nullptr) {
            return -1;
        }
        CopyField(pstCfg->aszSvrAddr[i], addr);
    }
    // An absent tfullfunc counts as 1.
    pstCfg->s32FullFunc = ini_GetInt(d, "orbcfg:tfullfunc", 1);

    char portText[12];
    // The dictionary holds only strings, so the default port 80 is added as the text "80".
    std::snprintf(portText, sizeof(portText), "%d", VR_ORB_PUSHPORT_DEFAULT);
    const PushKey pushKeys[] = {
        {"orbcfg:pushserver", VR_ORB_PUSHSERVER_DEFAULT},
        {"orbcfg:floder", VR_ORB_PUSHFOLDER_DEFAULT},
        {"orbcfg:pushserport", portText},
    };
    bool added = false;
    for (const PushKey &p : pushKeys) {
        if (ini_GetString(d, p.key) == nullptr) {
            // The add is written before "|| added" so that it runs for every absent key even after
            // an earlier add has set added.
            added = ini_AddString(d, p.key, p.fallback) == 0 || added;
        }
    }
    CopyField(pstCfg->szPushServer, ini_GetString(d, "orbcfg:pushserver"));
    CopyField(pstCfg->szPushFolder, ini_GetString(d, "orbcfg:floder"));
    const int port = ini_GetInt(d, "orbcfg:pushserport", VR_ORB_PUSHPORT_DEFAULT);
    // For example, 70000 is logged here and stored as 0, while an absent key never reaches this
    // point because it was added as "80".
    if (port < 0 || port > kPortMax) {
        std::printf("VR_INI_GetOrbCfg: pushserport %d out of range, no push port\n", port);
    }
    pstCfg->s32PushPort = port < 0 || port > kPortMax ? 0 : port;

    // Defaults are used whether or not the file could take them.
    if (added && !ReplaceWithDict(path, d)) {
        std::printf("VR_INI_GetOrbCfg: rewrite of %s failed!\n", path);
    }
    return 0;
}

extern "C" int VR_INI_GetOrbCfg(VR_ORB_CFG_S *pstCfg)
{
    char path[kPathMax];
    // The path of the file under the IPC root must fit in kPathMax bytes, or the read fails before
    // any file is opened.
    if (!ConfPath(path, sizeof(path), kPlatformFile)) {
        std::printf("VR_INI_GetOrbCfg: path of %s too long!\n", kPlatformFile);
        return -1;
    }
    return VR_INI_ReadOrbCfg(path, pstCfg);
}

extern "C" int VR_INI_ReadCustomCfg(const char *path, VR_CUSTOM_CFG_S *pstCfg)
{
    if (path == nullptr || pstCfg == nullptr) {
        return -1;
    }
    // All three names are blanked before loading, so a load failure returns with every field set
    // to a single blank.
    CopyName(pstCfg->szProduct, nullptr);
    CopyName(pstCfg->szVendor, nullptr);
    CopyName(pstCfg->szSoftVer, nullptr);
    const Dict dict(iniparser_load(path));
    if (!dict) {
        std::printf("VR_INI_GetCustomCfg: load %s failed!\n", path);
        return -1;
    }
    CopyName(pstCfg->szProduct, ini_GetString(dict.get(), "customcfg:product"));
    CopyName(pstCfg->szVendor, ini_GetString(dict.get(), "customcfg:vendor"));
    CopyName(pstCfg->szSoftVer, ini_GetString(dict.get(), "customcfg:softver"));
    return 0;
}

extern "C" int VR_INI_GetCustomCfg(VR_CUSTOM_CFG_S *pstCfg)
{
    char path[kPathMax];
    if (!ConfPath(path, sizeof(path), kDevTypeFile)) {
        std::printf("VR_INI_GetCustomCfg: path of %s too long!\n", kDevTypeFile);
        return -1;
    }
    return VR_INI_ReadCustomCfg(path, pstCfg);
}

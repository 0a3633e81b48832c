/*
 * Loads the server child's settings in a fixed order: the user file, the web port from the network
 * file, the time-zone offset, then the platform section into stOrbCfg, and prints the main values.
 * Any failure except the time-zone read returns -1 at once, skipping the later files.
 */
#include <cstdio>

#include "config/config_files.h"
#include "config/vr_config.h"
#include "core/orb_config.h"
#include "device/devif.h"

using vr::config::ConfPath;

VR_ORB_CFG_S stOrbCfg;

int VR_ORB_Ini_DevInfo()
{
    char path[vr::config::kPathMax];
    // The path buffer is reused for each file, and a false from ConfPath counts the same as a
    // failed read.
    if (!ConfPath(path, sizeof(path), vr::config::kUserFile) || VR_ORB_Users_Load(path) != 0) {
        puts("orb: ini userinfo failed!");
        return -1;
    }
    if (!ConfPath(path, sizeof(path), vr::config::kNetFile) ||
        VR_INI_ReadWebPort(path, &u16OrbWebPort) != 0) {
        puts("orb: ini get webport failed!");
        return -1;
    }
    if (!ConfPath(path, sizeof(path), vr::config::kTZFile) ||
        VR_INI_ReadTZFile(path, "orb: ", &g_s32TZInterval) != 0) {
        puts("orb: get TZ failed!");
    }
    if (VR_INI_GetOrbCfg(&stOrbCfg) != 0) {
        puts("orb: ini get orbcfg failed!");
        return -1;
    }
    printf("orb: uid=%s, full=%s,quality=%d, svraddr=%s, %s, %s, %s uSeAlarmType=%d\n", stOrbCfg.szUID,
           stOrbCfg.s32FullFunc != 0 ? "on" : "off", 0, stOrbCfg.aszSvrAddr[0], stOrbCfg.aszSvrAddr[1],
           stOrbCfg.aszSvrAddr[2], stOrbCfg.aszSvrAddr[3], 0);
    return 0;
}

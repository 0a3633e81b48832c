/* Configuration of the ORB server: the platform section "orbcfg" of
 * config_platform.ini and the product names of config_devtypese.ini. */
#ifndef VR_ORB_CONFIG_H
#define VR_ORB_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VR_ORB_SVRADDR_NUM 4
#define VR_ORB_PUSHFOLDER_DEFAULT "apns"
#define VR_ORB_PUSHPORT_DEFAULT 80
/* Push server written into a file that names none; a deployment sets its own. */
#define VR_ORB_PUSHSERVER_DEFAULT "orbpush.example.net"

typedef struct {
    int32_t s32FullFunc;                     /* "orbcfg:tfullfunc", default 1 */
    char szUID[32];                          /* "orbcfg:uid", required and not empty */
    char aszSvrAddr[VR_ORB_SVRADDR_NUM][32]; /* "orbcfg:svraddr1".."orbcfg:svraddr4", required */
    char szPushServer[32];                   /* "orbcfg:pushserver" */
    char szPushFolder[32];                   /* "orbcfg:floder", default "apns" */
    int32_t s32PushPort;                     /* "orbcfg:pushserport", default 80; 0 when out of 0..65535 */
} VR_ORB_CFG_S;

/* Product names; an empty or absent value is stored as a single blank. */
typedef struct {
    char szProduct[32]; /* "customcfg:product" */
    char szVendor[32];  /* "customcfg:vendor" */
    char szSoftVer[32]; /* "customcfg:softver" */
} VR_CUSTOM_CFG_S;

/* Fills *pstCfg from the file at path: 0, or -1 when the file cannot be loaded
 * or the UID or a master server key is absent (an empty UID counts as absent).
 * Push keys the file lacks get their defaults, are added to the section
 * "orbcfg" and the file is rewritten (replaced as a whole, never left half
 * written); a file that has all of them is not touched. */
int VR_INI_ReadOrbCfg(const char *path, VR_ORB_CFG_S *pstCfg);
/* The same for config_platform.ini under the IPC root. */
int VR_INI_GetOrbCfg(VR_ORB_CFG_S *pstCfg);

/* Fills *pstCfg from the file at path: 0, or -1 (all fields blank) when it cannot be loaded. */
int VR_INI_ReadCustomCfg(const char *path, VR_CUSTOM_CFG_S *pstCfg);
/* The same for config_devtypese.ini under the IPC root. */
int VR_INI_GetCustomCfg(VR_CUSTOM_CFG_S *pstCfg);

#ifdef __cplusplus
}
#endif

#endif

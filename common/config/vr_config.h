/* Configuration of both servers: the records filled from the INI files under
 * "conf/" of the IPC root, the alarm-token file and the time-zone file. */
#ifndef VR_CONFIG_H
#define VR_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VR_USER_NUM 3
#define VR_ALARM_TOKEN_NUM 64
#define VR_USER_LEVEL_ADMIN 15

typedef struct {
    char strUsernm[32];
    char strPasswd[32];
    int32_t UserLevel;
} VR_USER_INFO_S;

typedef struct {
    char szUID[32];
    char szSvrAddr[512];
    char szCrcKet[128];
    char aszPushIp[32];
    uint32_t u32StreamCtrl;
} VR_GL_CFG_S;

typedef struct {
    uint32_t TokenId;        /* 0: free */
    uint32_t u32TokenExpire; /* whole hours since 1970-01-01 UTC */
} VR_ALARM_TOKEN_S;

/* User cache: user0..user2 of config_user.ini. */
extern VR_USER_INFO_S sUserInfo[VR_USER_NUM];
/* Port of the camera's local service ("netsvr:httpport"). */
extern uint16_t u16WebPort;
/* Platform configuration of config_platform.ini. */
extern VR_GL_CFG_S g_sGLCfg;
/* Device-type flags of config_devtypese.ini. */
extern uint32_t u32LampFlag;
extern uint32_t u32InputAlarmFlag;
/* Alarm-push registrations; written to config_alarm_token.ini, never read back. */
extern VR_ALARM_TOKEN_S sAlarmToken[VR_ALARM_TOKEN_NUM];
extern uint32_t u32AlarmTokenNum;
/* Local time minus UTC in seconds, from the TZ file. */
extern int32_t g_s32TZInterval;

/* Configuration step of a server start: users, web port, platform
 * configuration and device type. 0, or the failing step's result. */
int VR_INI_LoadAll(void);
/* Fills sUserInfo from config_user.ini: 0, or -1 (cache unchanged) when the file cannot be loaded. */
int VR_INI_GetUserInfo(void);
/* Reads user0 only into *pstUser: 0 or -1. */
int VR_Get_INI_InitUserInfo(VR_USER_INFO_S *pstUser);
/* "netsvr:httpport" of config_net.ini, 80 when absent or out of range: 0 or -1. */
int VR_INI_GetWebPort(uint16_t *pu16Port);
/* Fills *pstCfg (normally &g_sGLCfg) from config_platform.ini: 0, or -1 when the
 * file cannot be loaded or a required key is absent. */
int VR_INI_GetGLCfg(VR_GL_CFG_S *pstCfg);
/* Sets u32LampFlag and u32InputAlarmFlag (0 when absent): 0 or -1. */
int VR_INI_GetDevType(void);
/* Mode 1 stores the registration *pstEntry at index (0..63) in sAlarmToken and
 * rewrites config_alarm_token.ini; other modes only load the file. 0, or -1 when
 * the file cannot be loaded. */
int VR_P2P_INI_AlarmToken(int mode, int index, const VR_ALARM_TOKEN_S *pstEntry);
/* Sets g_s32TZInterval from the TZ file: 0, or -1 when it cannot be opened. */
int VR_INI_GetTZ(void);

/* The same loaders with explicit file paths (confDir: the folder that holds
 * the configuration files). The functions above call them with the paths under
 * the IPC root. */
int VR_INI_LoadAllFrom(const char *confDir);
int VR_INI_ReadUserInfo(const char *path, VR_USER_INFO_S astUsers[VR_USER_NUM]);
int VR_INI_ReadInitUserInfo(const char *path, VR_USER_INFO_S *pstUser);
int VR_INI_ReadWebPort(const char *path, uint16_t *pu16Port);
int VR_INI_ReadGLCfg(const char *path, VR_GL_CFG_S *pstCfg);
int VR_INI_ReadDevType(const char *path, uint32_t *pu32Lamp, uint32_t *pu32InputAlarm);
int VR_INI_StoreAlarmToken(const char *path, int mode, int index, const VR_ALARM_TOKEN_S *pstEntry,
                           VR_ALARM_TOKEN_S astTable[VR_ALARM_TOKEN_NUM]);
/* Reads the TZ file at path into *ps32Interval, logging with logPrefix
 * ("VR_INI_GetTZ: " for linksvr, "orb: " for orbsvr). */
int VR_INI_ReadTZFile(const char *path, const char *logPrefix, int32_t *ps32Interval);
/* The offset in seconds that a TZ line gives: after "STD+" minus, after "STD-"
 * plus hours[:minutes[:seconds]]; 0 without either or when out of range. */
int32_t VR_INI_ParseTZLine(const char *line);

#ifdef __cplusplus
}
#endif

#endif

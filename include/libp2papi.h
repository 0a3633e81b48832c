/* P2P session library: sessions, their command channel and numbered media
 * channels. Results are 0 on success, negative codes otherwise. */
#ifndef LIBP2PAPI_H
#define LIBP2PAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define VR_P2P_OK 0
#define VR_P2P_ERR_PARAM (-1001)        /* bad argument */
#define VR_P2P_ERR_NOT_INIT (-1002)     /* VR_P2P_Init not called */
#define VR_P2P_ERR_SESSION (-1003)      /* unknown or closed session */
#define VR_P2P_ERR_BUFFER_FULL (-1004)  /* send buffer full, frame dropped */
#define VR_P2P_ERR_NO_DATA (-1005)      /* nothing to read yet, try again */
#define VR_P2P_ERR_CHANNEL (-1006)      /* channel not open */
#define VR_P2P_ERR_TOO_BIG (-1007)      /* frame or body too large */
#define VR_P2P_ERR_CLOSED (-1008)       /* the session is over */
#define VR_P2P_ERR_TIMEOUT (-1009)      /* no frame within the read time-out */
#define VR_P2P_ERR_SYSTEM (-1010)       /* socket, thread or memory failure */

/* Media channels. */
#define VR_P2P_CHN_CMD 0
#define VR_P2P_CHN_TALK 1     /* client to camera */
#define VR_P2P_CHN_LIVE 2     /* camera to client */
#define VR_P2P_CHN_PLAYBACK 3 /* camera to client */
#define VR_P2P_CHN_UPLOAD 5   /* camera to client */

/* A request as VR_P2P_Cmd_ReadRequest delivers it: the 24-byte head, then the body. */
#define VR_P2P_REQ_BUF_SIZE 1024
#define VR_P2P_REQ_HEAD_SIZE 24
#define VR_P2P_REQ_BODY_MAX (VR_P2P_REQ_BUF_SIZE - VR_P2P_REQ_HEAD_SIZE)

typedef struct {
    uint32_t u32Magic;  /* filled by the library */
    uint32_t u32Len;    /* body length in bytes */
    uint32_t u32Type;   /* command code */
    uint32_t au32Res[3];
} VR_P2P_REQ_HEAD_S;

/* Information of VR_P2P_GetSDKInfo: a version word, then the version text. */
typedef struct {
    uint32_t u32Version;
    char szVersion[60];
} VR_P2P_SDK_INFO_S;

/* Initialisation record: the server address (platform configuration), then 1. */
typedef struct {
    char szSvrAddr[512];
    uint32_t u32Flag;
} VR_P2P_INIT_PARAM_S;

/* Listen record: the device UID, a 16-bit zero, the CRC key. */
typedef struct {
    char szUID[512];
    uint16_t u16Zero;
    char szCrcKey[128];
} VR_P2P_LISTEN_PARAM_S;

typedef int (*VR_P2P_SESSION_CB)(int handle, void *user);

int VR_P2P_GetSDKInfo(VR_P2P_SDK_INFO_S *info);
int VR_P2P_Init(const VR_P2P_INIT_PARAM_S *param);
int VR_P2P_DeInit(void);
int VR_P2P_SetSessionCallBack(VR_P2P_SESSION_CB cb, void *user);
int VR_P2P_SessionListenStart(const VR_P2P_LISTEN_PARAM_S *param, int mode);
int VR_P2P_SessionListenStop(void);

/* 0: one whole request (head and body) is in buf (VR_P2P_REQ_BUF_SIZE bytes);
 * VR_P2P_ERR_NO_DATA: none yet; anything else: the session is over. */
int VR_P2P_Cmd_ReadRequest(int handle, int chn, void *buf);
int VR_P2P_Cmd_Response(int handle, int chn, uint32_t cmd, const void *body, uint32_t len, int status);

/* reply: an optional 32-bit word the library may fill; param: the stream number for live. */
int VR_P2P_StartChannel(int handle, int chn, void *reply, uint32_t param);
int VR_P2P_StopChannel(int handle, int chn);

/* 0 sent; VR_P2P_ERR_BUFFER_FULL: frame dropped; anything else: stop sending. */
int VR_P2P_WriteFrame(int handle, int chn, const void *data, uint32_t len);
/* tag: the client's tag (its session handle); hint: the buffer size the caller expects to need. */
int VR_P2P_WriteFrameExt(uint32_t tag, int chn, const void *data, uint32_t len, uint32_t hint);
/* backlog: bytes still waiting in the channel's send buffer after the call. */
int VR_P2P_UploadStream(int handle, int chn, const void *data, uint32_t len, uint32_t *backlog);
/* > 0: bytes read; VR_P2P_ERR_TIMEOUT: nothing within timeoutMs; other: the session is over. */
int VR_P2P_ReadFrame(int handle, int chn, void *buf, uint32_t size, int timeoutMs);

int VR_P2P_CloseSession(int handle, int flag);
/* 0: sharing off (clients are served), 1: sharing on. */
int VR_P2P_ShareSwitch(int on);

#ifdef __cplusplus
}
#endif

#endif

/* Camera network SDK: the only way from the servers to the camera's main
 * service. Every call returns 0 on success and a non-zero code otherwise.
 * Handles are 32-bit values; 0 means none. */
#ifndef LIBDEVNET_H
#define LIBDEVNET_H

#include <stdint.h>

#include "devnet_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the SDK (anything non-zero is a failure). */
#define VR_NET_DEV_OK 0
#define VR_NET_DEV_ERR_PARAM ((int)0x80010001)     /* bad argument */
#define VR_NET_DEV_ERR_NOINIT ((int)0x80010002)    /* VR_NET_DEV_Init not called */
#define VR_NET_DEV_ERR_CONNECT ((int)0x80010003)   /* camera service unreachable */
#define VR_NET_DEV_ERR_AUTH ((int)0x80010004)      /* wrong user name or password */
#define VR_NET_DEV_ERR_HANDLE ((int)0x80010005)    /* unknown or closed handle */
#define VR_NET_DEV_ERR_TIMEOUT ((int)0x80010006)   /* no answer in time */
#define VR_NET_DEV_ERR_LOST ((int)0x80010007)      /* connection lost */
#define VR_NET_DEV_ERR_CMD ((int)0x80010008)       /* unknown command code */
#define VR_NET_DEV_ERR_SIZE ((int)0x80010009)      /* wrong record size */
#define VR_NET_DEV_ERR_BUFFER ((int)0x8001000A)    /* caller's buffer too small */
#define VR_NET_DEV_ERR_STATE ((int)0x8001000B)     /* call not allowed in this state */
#define VR_NET_DEV_ERR_NOMEM ((int)0x8001000C)     /* out of memory */
#define VR_NET_DEV_ERR_REFUSED ((int)0x8001000D)   /* the camera service refused the request */

/* Stream callback types. Type 0 carries one frame: the 16-byte frame header
 * ("HXVF" video, "HXAF" audio) followed by its payload. */
#define VR_NET_DEV_STREAM_FRAME 0

/* Alarm data types passed on to the alarm dispatch. */
#define VR_NET_DEV_ALARM_MOTION 0
#define VR_NET_DEV_ALARM_INPUT 1
#define VR_NET_DEV_ALARM_SOUND 4
#define VR_NET_DEV_ALARM_OTHER 5

/* Event of the event callback: the connection to the camera service is lost;
 * every later call on the handle fails until it is logged out. */
#define VR_NET_DEV_EVENT_LOST 1

/* Content flags of the start record. */
#define VR_NET_DEV_CONTENT_AV 7
#define VR_NET_DEV_CONTENT_ALARM 4

/* Voice codecs of VR_NET_DEV_StartVoice. */
#define VR_NET_DEV_VOICE_G711 1
#define VR_NET_DEV_VOICE_G726 4

/* Frame header magics (little-endian words). */
#define VR_FRAME_MAGIC_VIDEO 0x46565848u /* "HXVF" */
#define VR_FRAME_MAGIC_AUDIO 0x46415848u /* "HXAF" */

/* 16-byte frame header in front of every audio/video frame. */
typedef struct {
    uint32_t u32Magic;
    uint32_t u32Len;       /* payload length */
    uint32_t u32TimeStamp; /* milliseconds */
    uint32_t u32Flag;      /* 1 on video key frames */
} VR_FRAME_HEAD_S;

/* Start record of VR_NET_DEV_StartStreamExt (16 bytes). */
typedef struct {
    uint32_t u32One;     /* always 1 */
    uint32_t u32Stream;  /* SDK stream number 0, 1 or 2 */
    uint32_t u32Mode;    /* 0 */
    uint8_t u8Content;   /* 7 audio and video, 4 alarm only */
    uint8_t au8Pad[3];
} VR_NET_DEV_STREAM_START_S;

/* Callbacks run on the SDK's thread of their login and should return promptly.
 * Inside a callback, StopStream, Logout and MakeKeyFrame on the same login are
 * allowed; calls on that login that wait for an answer fail with
 * VR_NET_DEV_ERR_STATE (other logins may be used freely). */
typedef int (*VR_NET_DEV_STREAM_CB)(int handle, int type, unsigned char *data, int len, void *user);
typedef int (*VR_NET_DEV_DATA_CB)(int handle, int type, void *user);
typedef int (*VR_NET_DEV_EVENT_CB)(int handle, int event, void *user);

int VR_NET_DEV_Init(void);
int VR_NET_DEV_DeInit(void);

int VR_NET_DEV_Login(int *handle, const char *user, const char *password, const char *host, uint16_t port);
int VR_NET_DEV_Logout(int handle);

int VR_NET_DEV_SetEventCallBack(int handle, VR_NET_DEV_EVENT_CB cb, void *user);
int VR_NET_DEV_SetStreamCallBack(int handle, VR_NET_DEV_STREAM_CB cb, void *user);
/* flags: the content the data callback is meant for (orbsvr passes 4, linksvr 0). */
int VR_NET_DEV_SetDataCallBack(int handle, VR_NET_DEV_DATA_CB cb, void *user, int flags);

int VR_NET_DEV_StartStreamExt(int handle, const VR_NET_DEV_STREAM_START_S *start);
int VR_NET_DEV_StopStream(int handle);
/* channel: 11 + SDK stream number. */
int VR_NET_DEV_MakeKeyFrame(int handle, int channel);

int VR_NET_DEV_GetConfig(int handle, int cmd, void *buf, int size);
int VR_NET_DEV_SetConfig(int handle, int cmd, const void *buf, int size);

int VR_NET_DEV_SnapJpeg(int handle, unsigned char *buf, int capacity, int *size);
int VR_NET_DEV_SnapJpeg_QQVGA(int handle, unsigned char *buf, int capacity, int *size);

int VR_NET_DEV_StartVoice(int handle, int codec);
int VR_NET_DEV_StopVoice(int handle);
/* packet: the 4-byte camera audio header (00 01 L 00) and the payload. */
int VR_NET_DEV_SendVoiceData(int handle, const unsigned char *packet, int len, int r1, int r2, int r3);

int VR_NET_DEV_PTZ_Ctrl_Standard(int handle, int cmd, int speed);
int VR_NET_DEV_PTZ_Ctrl_StandardEx(int handle, int cmd);
int VR_NET_DEV_PTZ_Ctrl_Preset(int handle, int cmd, int preset, int mode);
int VR_NET_DEV_PTZ_Ctrl_Extend(int handle, int cmd);

int VR_NET_DEV_AutoUpgrade(int handle, int param);

#ifdef __cplusplus
}
#endif

#endif

/* The ORB/AV transport of orbsvr: the ORB session layer and the AV layer.
 *
 * ORB layer: the device takes part in the platform under its UID. It logs in
 * (registers) at one of four master servers; phones reach it there and open
 * sessions, which ORB_Listen hands to the server one by one. A session ends
 * when either side closes it.
 *
 * AV layer: inside a session, numbered AV channels (0..ORBAV_CHANNELS-1). On
 * each channel one side is the AV server and the other the AV client: the
 * client starts the channel with a user name and password, the server's
 * check decides. Both sides exchange io-control messages (a u32 type and up to
 * ORBAV_IOCTRL_MAX payload bytes); the server sends video and audio frames,
 * each with a 16-byte frame information record. The phone normally is the
 * client on channel 0 (live view, io-controls) and on playback channels; it is
 * the server of the channel on which it talks into the camera's speaker.
 * Every started channel has an AV index, unique in the process, by which the
 * calls name it.
 *
 * All calls are thread-safe and never throw. After ORB_DeInitialize /
 * ORBAV_DeInitialize every call of that layer fails cleanly (ORB_ER_NOT_INITIALIZED,
 * ORBAV_ER_NOT_INITIALIZED) and waiting calls return at once. */
#ifndef ORBAV_H
#define ORBAV_H

#include <stdint.h>

#include "orb/orb_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Server check of a starting client: 1 accepts, 0 refuses. Runs on the thread
 * of ORBAV_ServStart; name and password are NUL-terminated (maybe empty). */
typedef int (*ORBAV_AUTH_CB)(const char *pszName, const char *pszPassword);

/* ---- ORB layer ---- */

/* Layer version, most significant byte first: 3.1.4.0. */
uint32_t ORB_Version(void);
/* Sessions open at one time (1..64, default 64); a session beyond it is closed
 * as soon as it arrives. Before or after ORB_Initialize. */
int ORB_SetSessionLimit(unsigned int u32Max);
/* Takes the four master server addresses ("host:port", see README.md; empty
 * ones are skipped) and opens the device's local UDP port, which answers
 * search probes of phones on the local network. ORB_ER_NO_MASTER_SERVER when
 * no address is well-formed, ORB_ER_SYSTEM when the UDP port cannot be opened. */
int ORB_Initialize(uint16_t u16UdpPort, const char *pszSvr1, const char *pszSvr2, const char *pszSvr3,
                   const char *pszSvr4);
/* Closes every session, the registration and the UDP port. */
int ORB_DeInitialize(void);
/* Registers the device as UID (1..63 characters) at the first master server
 * that takes it; 0 once registered (also when it already was). The name is not
 * used; a password, when given, is the device key phones must prove (none:
 * empty key). ORB_ER_MASTER_UNREACHABLE when no master server takes it. */
int ORB_Device_Login(const char *pszUID, const char *pszName, const char *pszPassword);
/* Waits up to u32TimeoutMs for the next new session: its id (>= 0),
 * ORB_ER_TIMEOUT, or ORB_ER_NOT_INITIALIZED. Before the device login it waits
 * for the login. */
int ORB_Listen(uint32_t u32TimeoutMs);
/* Ends a session: its AV indexes are stopped, the connection closed, waiting
 * calls on it return ORB_ER_SESSION_CLOSED. */
int ORB_CloseSession(int s32SID);
/* Reserves the lowest AV channel (1..ORBAV_CHANNELS-1) of the session that is
 * neither started nor reserved, for a following ORBAV_ServStart or
 * ORBAV_ClientStart: the channel, or ORB_ER_NO_FREE_CHANNEL / ORB_ER_INVALID_SID. */
int ORB_FreeChannel(int s32SID);

/* ---- AV layer ---- */

/* AV layer version, most significant byte first: 3.0.2.0. */
uint32_t ORBAV_Version(void);
/* At most s32MaxIndexes (1..256) AV indexes at one time. */
int ORBAV_Initialize(int s32MaxIndexes);
/* Stops every AV index. */
int ORBAV_DeInitialize(void);
/* Bytes a server index may leave queued per channel, in kilobytes (64..512;
 * default 512). */
int ORBAV_SetBufferLimit(uint32_t u32KBytes);

/* Serves AV channel u8Chn of the session: waits up to s32TimeoutSec (0: 10 s)
 * for the client's start, checks it with pfnAuth and answers. The AV index
 * (>= 0), or ORBAV_ER_WRONG_PASSWORD (refused), ORBAV_ER_TIMEOUT,
 * ORBAV_ER_CHANNEL_IN_USE, ORBAV_ER_NO_FREE_INDEX, session errors.
 * u32SvrType is told to the client; *ps32Resend (may be NULL) gets 0. */
int ORBAV_ServStart(int s32SID, ORBAV_AUTH_CB pfnAuth, int s32TimeoutSec, uint32_t u32SvrType, uint8_t u8Chn,
                    int32_t *ps32Resend);
/* Stops a server index; the client is told. */
int ORBAV_ServStop(int s32AVIndex);
/* Starts AV channel u8Chn of the session as its client, with name and
 * password (NULL: empty), waiting up to s32TimeoutSec (0: 10 s) for the
 * server's answer: the AV index, ORBAV_ER_WRONG_PASSWORD, ORBAV_ER_TIMEOUT, ...
 * *pu32SvrType (may be NULL) gets the server's type word, *ps32Resend 0. */
int ORBAV_ClientStart(int s32SID, const char *pszName, const char *pszPassword, int s32TimeoutSec,
                      uint32_t *pu32SvrType, uint8_t u8Chn, int32_t *ps32Resend);
/* Stops a client index; the server is told. */
int ORBAV_ClientStop(int s32AVIndex);

/* Sends one io-control message (payload 0..ORBAV_IOCTRL_MAX bytes). Never
 * blocks: ORBAV_ER_BUFFER_FULL when the session's control buffer cannot take it. */
int ORBAV_SendIOCtrl(int s32AVIndex, uint32_t u32IOType, const void *pData, int s32Size);
/* Takes the next io-control message, waiting up to u32TimeoutMs: its payload
 * length (> 0; a longer message is cut to s32Size), ORBAV_ER_TIMEOUT, or an
 * error once the channel or the session has ended. Messages without payload
 * are not delivered. */
int ORBAV_RecvIOCtrl(int s32AVIndex, uint32_t *pu32IOType, void *pBuf, int s32Size, uint32_t u32TimeoutMs);

/* Sends a video / audio frame on a server index with its frame information
 * (u32InfoSize must be ORBAV_FRAME_INFO_SIZE). Never blocks: 0,
 * ORBAV_ER_EXCEED_MAX_ALARM (queued, backlog past half the limit; reported
 * once per crossing), ORBAV_ER_EXCEED_MAX_SIZE (dropped), session errors. */
int ORBAV_SendFrameData(int s32AVIndex, const void *pData, int s32Size, const void *pInfo,
                        uint32_t u32InfoSize);
int ORBAV_SendAudioData(int s32AVIndex, const void *pData, int s32Size, const void *pInfo,
                        uint32_t u32InfoSize);

/* Audio frames received and waiting on a client index (>= 0), or an error once
 * the channel or the session has ended. */
int ORBAV_CheckAudioBuf(int s32AVIndex);
/* Takes the next audio frame of a client index without waiting: its length
 * (>= 0; cut to s32Size), ORBAV_ER_TIMEOUT when none is waiting,
 * ORBAV_ER_AUDIO_LOST when frames were lost before it (*pu32FrameNo: the
 * first lost one; the frame itself comes with the next call), or an error.
 * The frame information is copied into pInfo (up to u32InfoSize bytes). */
int ORBAV_RecvAudioData(int s32AVIndex, void *pBuf, int s32Size, void *pInfo, uint32_t u32InfoSize,
                        uint32_t *pu32FrameNo);

#ifdef __cplusplus
}
#endif

#endif

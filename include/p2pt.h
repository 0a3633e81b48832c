/* P2PT transport: sessions over TCP, each with a command channel (0) and
 * numbered media channels. The device listens on one address; a client names
 * the device UID and proves the device key in a handshake before a session
 * exists. Messages on a channel keep their boundaries.
 *
 * Device direction rules: the device reads channel 0 (requests, at most
 * P2PT_IN_CMD_MAX bytes each) and channel 1 (talk frames, at most
 * P2PT_IN_MEDIA_MAX bytes); it writes channel 0 (responses) and channels 2..7
 * (media). Every outgoing channel has a bounded send buffer: a write that does
 * not fit fails at once with P2PT_ERR_BUFFER_FULL and nothing is queued.
 *
 * All functions are thread-safe. Session ids are never reused within a process. */
#ifndef P2PT_H
#define P2PT_H

#include <stdint.h>
#include <sys/uio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define P2PT_OK 0
#define P2PT_ERR_PARAM (-1)        /* bad argument or channel */
#define P2PT_ERR_NOT_INIT (-2)     /* P2PT_Initialize not called */
#define P2PT_ERR_SESSION (-3)      /* unknown session (never existed or closed by P2PT_ForceClose) */
#define P2PT_ERR_CLOSED (-4)       /* the peer left, the connection failed or sent malformed data */
#define P2PT_ERR_BUFFER_FULL (-5)  /* send buffer of the channel full; nothing was queued */
#define P2PT_ERR_TOO_BIG (-6)      /* message larger than the channel allows */
#define P2PT_ERR_TIMEOUT (-7)      /* nothing arrived within the time-out */
#define P2PT_ERR_BREAK (-8)        /* P2PT_Listen interrupted by P2PT_Listen_Break */
#define P2PT_ERR_SYSTEM (-9)       /* socket, thread or memory failure */
#define P2PT_ERR_STATE (-10)       /* already initialised */

#define P2PT_API_VERSION 0x00010000u /* 1.0 */

#define P2PT_CHANNELS 8
#define P2PT_IN_CMD_MAX 1024u              /* longest message the device reads on channel 0 */
#define P2PT_IN_MEDIA_MAX 4096u            /* longest frame the device reads on channel 1 */
#define P2PT_OUT_CMD_MAX (128u * 1024u)    /* longest message the device writes on channel 0 */
#define P2PT_OUT_MEDIA_MAX (1024u * 1024u) /* longest frame the device writes on channels 2..7 */
#define P2PT_SENDBUF_CMD (256u * 1024u)    /* send buffer of channel 0 */
#define P2PT_SENDBUF_MEDIA (512u * 1024u)  /* send buffer of each media channel */
#define P2PT_MAX_SESSIONS 64               /* established sessions, including unclaimed ones */

typedef struct {
    const char *pszAddr;         /* listen address "host:port" (see README of the session library) */
    uint32_t u32HandshakeMs;     /* time a new connection has to finish the handshake; 0 = 5000 */
} P2PT_INIT_S;

typedef struct {
    char szListenAddr[64];   /* bound address, "ip:port" */
    uint16_t u16Port;        /* bound port (useful after listening on port 0) */
    uint16_t u16Res;
    uint32_t bListening;     /* 1 while P2PT_Listen has an identity registered */
    uint32_t u32Sessions;    /* established sessions */
    uint32_t bShareBandwidth;  /* P2PT_Share_Bandwidth */
    uint32_t bShareLocal;      /* P2PL_Share_Bandwidth */
} P2PT_NETWORK_S;

#define P2PT_STATE_OPEN 1
#define P2PT_STATE_CLOSED 2 /* peer left or connection failed; queued input can still be read */

typedef struct {
    uint32_t u32State;
    char szPeerAddr[64];
    uint64_t u64BytesIn;
    uint64_t u64BytesOut;
} P2PT_SESSION_S;

typedef struct {
    uint32_t u32SendBacklog;  /* bytes queued in the channel, not yet handed to the socket */
    uint32_t u32SendCapacity; /* size of the channel's send buffer (0 for an input channel) */
    uint32_t u32RecvFrames;   /* messages waiting to be read */
    uint32_t u32RecvDropped;  /* talk frames dropped because nobody read them in time */
} P2PT_BUFFER_S;

/* Binds the listen address and starts the transport's I/O thread. */
int P2PT_Initialize(const P2PT_INIT_S *init);
/* Closes every session and the listener. */
int P2PT_DeInitialize(void);
uint32_t P2PT_GetAPIVersion(void);
int P2PT_NetworkDetect(P2PT_NETWORK_S *info);

/* Registers the device identity and waits up to timeoutMs (< 0: no limit) for a
 * new session. Returns its id (> 0), P2PT_ERR_TIMEOUT or P2PT_ERR_BREAK.
 * The identity stays registered between calls; connections that arrive while
 * no identity is registered are refused. */
int P2PT_Listen(const char *uid, const char *key, int timeoutMs);
/* Wakes every waiting P2PT_Listen with P2PT_ERR_BREAK, drops the identity and
 * closes sessions that no P2PT_Listen has returned yet. */
int P2PT_Listen_Break(void);
/* 1 when the device can be reached (listening with an identity), 0 otherwise. */
int P2PT_LoginStatus_Check(void);

int P2PT_Check(int sid, P2PT_SESSION_S *info);
int P2PT_Check_Buffer(int sid, int chn, P2PT_BUFFER_S *info);

/* Reads one message of channel 0 or 1, waiting up to timeoutMs (< 0: no limit).
 * Returns the bytes copied (> 0; a longer message is cut to size and consumed),
 * P2PT_ERR_TIMEOUT, or an error once the session is over (queued messages of
 * a session the peer left are still delivered first). */
int P2PT_Read(int sid, int chn, void *buf, uint32_t size, int timeoutMs);
/* Queues one message made of the iovec pieces on channel 0 or 2..7, never
 * blocking. *backlog (may be NULL) receives the channel's backlog after the call. */
int P2PT_Write(int sid, int chn, const struct iovec *iov, int iovcnt, uint32_t *backlog);
/* Ends the session: the connection is closed, waiting and later calls fail. */
int P2PT_ForceClose(int sid);

/* Bandwidth sharing lets the P2P network relay other peers' traffic through the
 * device (P2PT) and its local network (P2PL). This transport carries no relay
 * traffic; the modes are kept and reported by P2PT_NetworkDetect. on: 0 or 1. */
int P2PT_Share_Bandwidth(int on);
int P2PL_Share_Bandwidth(int on);

#ifdef __cplusplus
}
#endif

#endif

/* The published result codes and limits of the ORB/AV layers, shared by the
 * device's transport (orbsvr/orbav/orbav.h) and the phone side of the
 * platform. Negative results of the AV layer that a phone receives in a start
 * answer are these codes as well. */
#ifndef ORB_CODES_H
#define ORB_CODES_H

/* ---- ORB layer results ---- */
#define ORB_ER_NoERROR 0
#define ORB_ER_NOT_INITIALIZED (-1) /* ORB_Initialize not called, or de-initialised */
#define ORB_ER_ALREADY_INITIALIZED (-2)
#define ORB_ER_TIMEOUT (-3) /* ORB_Listen: no session within the time-out */
#define ORB_ER_INVALID_ARG (-4)
#define ORB_ER_NO_MASTER_SERVER (-5)   /* no master server address can be used */
#define ORB_ER_MASTER_UNREACHABLE (-6) /* the device could not register at any master server */
#define ORB_ER_INVALID_SID (-7)        /* no such session */
#define ORB_ER_NO_FREE_CHANNEL (-8)    /* every AV channel of the session is taken */
#define ORB_ER_SYSTEM (-9)             /* socket, thread or memory failure */
#define ORB_ER_SESSION_CLOSED (-14)    /* the session was closed on this side: it cannot be used any more */

/* ---- AV layer results ---- */
#define ORBAV_ER_NoERROR 0
#define ORBAV_ER_INVALID_ARG (-20000)
#define ORBAV_ER_NOT_INITIALIZED (-20001)
#define ORBAV_ER_ALREADY_INITIALIZED (-20002)
#define ORBAV_ER_INVALID_SID (-20003)      /* no such ORB session */
#define ORBAV_ER_INVALID_INDEX (-20004)    /* no such AV index (never started or stopped) */
#define ORBAV_ER_EXCEED_MAX_ALARM (-20005) /* frame queued; the channel's backlog passed half its limit */
#define ORBAV_ER_EXCEED_MAX_SIZE (-20006)  /* frame dropped: it does not fit the channel's send buffer */
#define ORBAV_ER_NO_FREE_INDEX (-20007)    /* all AV indexes are in use */
#define ORBAV_ER_CHANNEL_IN_USE (-20008)   /* this AV channel of the session is started already */
#define ORBAV_ER_WRONG_PASSWORD (-20009)   /* the server's check refused the user name and password */
#define ORBAV_ER_REMOTE_STOPPED (-20010)   /* the other side stopped this AV channel */
#define ORBAV_ER_TIMEOUT (-20011)
#define ORBAV_ER_WRONG_ROLE (-20012)  /* a server call on a client index or the reverse */
#define ORBAV_ER_BUFFER_FULL (-20013) /* io-control not queued: the session's control buffer is full */
#define ORBAV_ER_AUDIO_LOST (-20014)  /* audio frames were lost before the next one */
#define ORBAV_ER_SESSION_CLOSE_BY_REMOTE (-20015)
#define ORBAV_ER_REMOTE_TIMEOUT_DISCONNECT (-20016)

/* ---- Limits ---- */
#define ORBAV_CHANNELS 32                     /* AV channels per session */
#define ORBAV_IOCTRL_MAX 1016u                /* io-control payload bytes */
#define ORBAV_FRAME_INFO_SIZE 16u             /* frame information record */
#define ORBAV_AUDIO_IN_MAX 4072u              /* longest audio payload a client index receives */
#define ORBAV_FRAME_MAX (1024u * 1024u - 64u) /* longest frame payload a server index sends */

#endif

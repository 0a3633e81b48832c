/* Command codes and record sizes of VR_NET_DEV_GetConfig / VR_NET_DEV_SetConfig. */
#ifndef DEVNET_CMD_H
#define DEVNET_CMD_H

/* Video parameter record, nine 32-bit words: channel, stream selector, bit rate,
 * frame rate, I-frame interval, CBR flag, quality, width, height. */
#define VR_NET_DEV_CMD_VIDEO_PARAM_EXT 0x1047
#define VR_NET_DEV_VIDEO_PARAM_SIZE 36
/* Audio parameter record, four 32-bit words: channel, stream selector, enable, audio type. */
#define VR_NET_DEV_CMD_AUDIO_PARAM_EXT 0x1048
#define VR_NET_DEV_AUDIO_PARAM_SIZE 16
/* Stream parameters written by a client (same layout as the video record). */
#define VR_NET_DEV_CMD_P2P_STREAM_PARAM 0x6001
/* The camera service's origin video parameters (same layout, read only). */
#define VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM 0x6002

#endif

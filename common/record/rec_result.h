/* Result codes shared by the AVI and frame-header recording files.
 * Functions return them as int; written here as the unsigned words they are. */
#ifndef VR_REC_RESULT_H
#define VR_REC_RESULT_H

#define VR_REC_OK 0
#define VR_REC_ERR_ARG ((int)0x80000001u)         /* bad argument or state, unknown codec in a file */
#define VR_REC_ERR_NULL_READER ((int)0x80000002u) /* null reader */
#define VR_REC_ERR_NOMEM ((int)0x80000003u)       /* out of memory */
#define VR_REC_ERR_HEADER ((int)0x80000008u)      /* header or index position unreadable */
#define VR_REC_ERR_SEEK_RANGE ((int)0x8000000au)  /* seek position beyond the duration */
#define VR_REC_ERR_OPEN ((int)0x80000012u)        /* no path, or the file cannot be opened */
#define VR_REC_ERR_READ ((int)0x80000013u)        /* read error or unknown chunk */
#define VR_REC_ERR_WRITE ((int)0x80000016u)       /* write or flush error */
#define VR_REC_ERR_MALFORMED ((int)0x80000017u)   /* header too short or malformed */
#define VR_REC_FAIL (-1)                          /* oversized frame, unusable index, unmatched seek */

/* Frame buffers of the readers. Without headroom a frame may fill the whole
 * buffer; with headroom it starts 16 bytes in, so that a 16-byte frame header
 * can be put in front of it without copying. */
#define VR_REC_FRAME_BUF_SIZE 524288u
#define VR_REC_HEADROOM 16u
#define VR_REC_ORB_AVI_BUF_SIZE 409600u
#define VR_REC_ORB_H264_BUF_SIZE 512000u

#endif

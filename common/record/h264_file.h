/* Frame-header recording files (".264"): a 16-byte file header, then the camera's
 * frames back to back, each with its 16-byte frame header, and at the end a
 * 16-byte "HXFI" index header and a 200000-byte key-frame index.
 *
 * The writer appends only the 200000-byte index; whoever records puts the index
 * header in front of it by writing it as a block of its own just before
 * H264_EndWriting (see H264_INDEX_HEADER_S).
 *
 * Every call on one writer or reader holds that object's mutex. Results are 0
 * or one of the codes of record/rec_result.h. */
#ifndef VR_H264_FILE_H
#define VR_H264_FILE_H

#include <stdint.h>

#include "record/rec_result.h"

#ifdef __cplusplus
extern "C" {
#endif

#define H264_FILE_HEADER_SIZE 16u
#define H264_MAX_KEY_ENTRIES 25000u
#define H264_INDEX_SIZE 200000u /* 25000 entries of {offset, time} */
#define H264_INDEX_HEADER_SIZE 16u
#define H264_INDEX_TRAILER_SIZE 200016u /* index header + index */

#define H264_MAGIC_VIDEO 0x46565848u /* "HXVF" */
#define H264_MAGIC_AUDIO 0x46415848u /* "HXAF" */
#define H264_MAGIC_INDEX 0x49465848u /* "HXFI" */

/* File header, and the stream parameters of H264_SetVAStreamParams and
 * H264_ReadFileInfo. Defaults: 25 fps, 704x576, G.711. */
typedef struct {
    uint32_t u32FrameRate;
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32AudioCodec; /* 0 = G.711, 1 = G.726 */
} H264_STREAM_PARAM_S;

/* Index header in front of the key-frame index. The reader needs the magic and
 * u32SeekUnitX1000: seek unit = u32SeekUnitX1000 / 1000, and H264_SeekFrame
 * (position) looks for position x 10 x seek unit ms. The recorder writes
 * u32IndexLen = 200000, so that a frame reader that runs into the header sees a
 * block whose length spans exactly the index, and u32Entries = the number of key
 * frames indexed. */
typedef struct {
    uint32_t u32Magic; /* H264_MAGIC_INDEX */
    uint32_t u32IndexLen;
    uint32_t u32SeekUnitX1000;
    uint32_t u32Entries;
} H264_INDEX_HEADER_S;

/* One frame as H264_ReadFrame returns it; pData points into the reader's buffer
 * and stays valid until the next call on the reader. */
typedef struct {
    uint64_t u64Time; /* the frame header's time stamp in ms */
    uint8_t *pData;   /* payload */
    uint32_t u32Len;  /* payload length */
    uint32_t u32Magic;
    uint32_t u32Flag;
} H264_FRAME_S;

typedef struct H264_WRITER_S H264_WRITER_S;
typedef struct H264_READER_S H264_READER_S;

int H264_CreateWriter(H264_WRITER_S **ppWriter, const char *pszPath);
int H264_SetVAStreamParams(H264_WRITER_S *pWriter, const H264_STREAM_PARAM_S *pParams);
int H264_BeginWriting(H264_WRITER_S *pWriter);
/* pData is the frame header and payload as one block of u32Len bytes. A video
 * block (magic "HXVF") with u32Key 1 enters the key-frame index; blocks of other
 * magics are stored as they are. */
int H264_WriteFrame(H264_WRITER_S *pWriter, const uint8_t *pData, uint32_t u32Len, uint32_t u32TimeMs,
                    uint32_t u32Magic, uint32_t u32Key);
int H264_EndWriting(H264_WRITER_S *pWriter);
int H264_DestroyWriter(H264_WRITER_S *pWriter);

/* Reader. The headroom choice of each H264_ReadFrame call places that payload:
 * with u32NoHeadroom 0 it starts 16 bytes into the buffer. */
int H264_CreateReader(H264_READER_S **ppReader, const char *pszPath, uint32_t u32NoHeadroom);
int H264_ReadFileInfo(H264_READER_S *pReader, H264_STREAM_PARAM_S *pParams);
int H264_ReadFrame(H264_READER_S *pReader, H264_FRAME_S *pFrame, uint32_t u32NoHeadroom);
int H264_SeekFrame(H264_READER_S *pReader, int32_t s32Position);
int H264_DestroyReader(H264_READER_S *pReader, uint32_t u32NoHeadroom);
int H264_ReadFileParams(const char *pszPath, uint32_t *pu32Width, uint32_t *pu32Height,
                        uint32_t *pu32AudioCodec);

/* Reader variant of the ORB server: a 512000-byte buffer without headroom that
 * bounds every frame. H264_ReadFileInfo and H264_SeekFrame work on it too. */
int H264_ORB_CreateReader(H264_READER_S **ppReader, const char *pszPath);
int H264_ORB_ReadFrame(H264_READER_S *pReader, H264_FRAME_S *pFrame);
int H264_ORB_DestroyReader(H264_READER_S *pReader);

#ifdef __cplusplus
}
#endif

#endif

/* AVI recording files: one H.264 video stream ("00dc" chunks) and one G.711 or
 * G.726 audio stream ("01wb" chunks) behind a 326-byte header at fixed offsets,
 * with an "idx1" index after the last chunk.
 *
 * The writer and reader are heap objects made by their create call and released
 * by the destroy call. Every call on one object holds that object's mutex, so
 * one writer or reader may be shared between threads. Results are 0 or one of
 * the codes of record/rec_result.h. */
#ifndef VR_AVI_FILE_H
#define VR_AVI_FILE_H

#include <stdint.h>

#include "record/rec_result.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AVI_MAX_INDEX_ENTRIES 350000u /* idx1 entries a writer keeps */
#define AVI_MAX_KEY_ENTRIES 25000u    /* key frames a reader can seek to */
#define AVI_HEADER_SIZE 326u          /* header up to and including "movi" */
#define AVI_AUDIO_TICK_MS 20u         /* the reader's audio clock step per chunk */

/* AVI_WriteFrame frame types. */
#define AVI_FRAME_VIDEO_KEY 0u
#define AVI_FRAME_VIDEO 1u
#define AVI_FRAME_AUDIO 2u

/* AVI_FRAME_S types filled by AVI_ReadFrame. */
#define AVI_READ_VIDEO 1u
#define AVI_READ_AUDIO 2u

/* Codecs: video 0 = H.264; audio 0 = G.711 A-law, 1 = G.726. */
#define AVI_VCODEC_H264 0u
#define AVI_ACODEC_G711 0u
#define AVI_ACODEC_G726 1u

typedef struct {
    uint16_t u16Codec;     /* 0 = H.264 */
    uint16_t u16FrameRate; /* frames per second; 0 is written as 25 */
    uint32_t u32Width;
    uint32_t u32Height;
} AVI_VIDEO_PARAM_S;

typedef struct {
    uint16_t u16Codec; /* 0 = G.711, 1 = G.726 */
    uint16_t u16Channels;
    uint32_t u32SampleRate;
    uint32_t u32BytesPerSec;
    uint16_t u16BlockAlign;
    uint16_t u16BitsPerSample;
} AVI_AUDIO_PARAM_S;

typedef struct {
    uint32_t u32Hours; /* duration split into hours, minutes, seconds */
    uint32_t u32Minutes;
    uint32_t u32Seconds;
    AVI_VIDEO_PARAM_S sVideo;
    AVI_AUDIO_PARAM_S sAudio;
} AVI_FILE_INFO_S;

/* One frame as AVI_ReadFrame returns it. pData points into the reader's frame
 * buffer and stays valid until the next call on the reader. */
typedef struct {
    uint64_t u64Time;     /* stream clock in units of 100 ns */
    uint64_t u64Reserved; /* not touched by the reader */
    uint8_t *pData;
    uint32_t u32Len;  /* the chunk's size field (even) */
    uint32_t u32Type; /* AVI_READ_VIDEO or AVI_READ_AUDIO */
    uint32_t u32Key;  /* 1: video frame that starts with a sequence parameter set */
} AVI_FRAME_S;

typedef struct AVI_WRITER_S AVI_WRITER_S;
typedef struct AVI_READER_S AVI_READER_S;

/* Writer. Defaults: 704x576, 25 fps, H.264; G.726, 1 channel, 8000 samples/s,
 * 2000 bytes/s, block align 1, 2 bits per sample. */
int AVI_CreateWriter(AVI_WRITER_S **ppWriter, const char *pszPath);
int AVI_SetVideoStreamParams(AVI_WRITER_S *pWriter, const AVI_VIDEO_PARAM_S *pParams);
int AVI_SetAudioStreamParams(AVI_WRITER_S *pWriter, const AVI_AUDIO_PARAM_S *pParams);
int AVI_BeginWriting(AVI_WRITER_S *pWriter);
/* u32Type: AVI_FRAME_VIDEO_KEY, AVI_FRAME_VIDEO or AVI_FRAME_AUDIO; time in ms. */
int AVI_WriteFrame(AVI_WRITER_S *pWriter, const uint8_t *pData, uint32_t u32Len, uint32_t u32Type,
                   uint64_t u64TimeMs);
int AVI_GetWritedSize(AVI_WRITER_S *pWriter, uint32_t *pu32Bytes);
int AVI_EndWriting(AVI_WRITER_S *pWriter);
int AVI_DestroyWriter(AVI_WRITER_S *pWriter);

/* Reader. AVI_CreateReader loads the key table from the index; AVI_CreateReaderEx
 * does not. The headroom choice of each AVI_ReadFrame call places that frame:
 * with u32NoHeadroom 0 it starts 16 bytes into the buffer. */
int AVI_CreateReader(AVI_READER_S **ppReader, const char *pszPath);
int AVI_CreateReaderEx(AVI_READER_S **ppReader, const char *pszPath, uint32_t u32NoHeadroom);
int AVI_ReadFileInfo(AVI_READER_S *pReader, AVI_FILE_INFO_S *pInfo);
int AVI_ReadFrame(AVI_READER_S *pReader, AVI_FRAME_S *pFrame, uint32_t u32NoHeadroom);
/* Moves to the first key frame at or after the time (ms from the start). */
int AVI_SeekFrame(AVI_READER_S *pReader, int64_t s64TimeMs);
/* Rebuilds the key table and the duration by walking the chunks from a file offset
 * (AVI_HEADER_SIZE for the whole file); the read position is kept. */
int AVI_UpdateIndex(AVI_READER_S *pReader, uint32_t u32Offset);
int AVI_ReadFileParams(const char *pszPath, uint32_t *pu32Width, uint32_t *pu32Height,
                       uint32_t *pu32AudioCodec);
int AVI_DestroyReader(AVI_READER_S *pReader, uint32_t u32NoHeadroom);

/* Reader variant of the ORB server: a 409600-byte frame buffer without headroom
 * that bounds every frame, and the key flag set only when the fifth byte is 0x67.
 * The other reader calls (AVI_ReadFileInfo, AVI_SeekFrame, AVI_UpdateIndex)
 * work on these readers too. */
int AVI_ORB_CreateReader(AVI_READER_S **ppReader, const char *pszPath);
int AVI_ORB_CreateReaderEx(AVI_READER_S **ppReader, const char *pszPath);
int AVI_ORB_ReadFrame(AVI_READER_S *pReader, AVI_FRAME_S *pFrame);
int AVI_ORB_DestroyReader(AVI_READER_S *pReader);

#ifdef __cplusplus
}
#endif

#endif

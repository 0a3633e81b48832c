// AVI recording writer: a fixed 326-byte header, one chunk per frame with the
// index kept in memory, and the header counts and the index written at the end.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "record/avi_file.h"
#include "record/avi_layout.h"
#include "record/rec_io.h"

using namespace vrrec;
using namespace vrrec::avi;

struct AVI_WRITER_S {
    FILE *pFile = nullptr;
    uint32_t u32IndexCount = 0;
    uint32_t u32RiffSizeOffset = kRiffSizeOffset;
    uint32_t u32WrittenBytes = 0;
    uint32_t u32TotalFramesOffset = kTotalFramesOffset;
    uint32_t u32FrameCount = 0;
    uint32_t u32VideoLenOffset = kVideoLengthOffset;
    uint32_t u32VideoFrames = 0;
    uint32_t u32AudioLenOffset = kAudioLengthOffset;
    uint32_t u32AudioBytes = 0;
    uint32_t u32MoviSizeOffset = kMoviSizeOffset;
    uint32_t u32ChunkBytes = 0;
    std::mutex mutex;
    AVI_VIDEO_PARAM_S sVideo{AVI_VCODEC_H264, 25, 704, 576};
    AVI_AUDIO_PARAM_S sAudio{AVI_ACODEC_G726, 1, 8000, 2000, 1, 2};
    uint64_t u64LastElapsedMs = 0;
    uint64_t u64FirstVideoMs = 0;
    bool bFirstVideoSeen = false;  // a first frame at time 0 is a valid base too
    char szPath[260] = {};
    IndexEntry asIndex[AVI_MAX_INDEX_ENTRIES];  // left uninitialised: filled as frames arrive
};

namespace {

constexpr uint8_t kZeroPad = 0;

void BuildHeader(uint8_t *h, const AVI_VIDEO_PARAM_S &v, const AVI_AUDIO_PARAM_S &a)
{
    const bool g726 = a.u16Codec == AVI_ACODEC_G726;
    std::memset(h, 0, AVI_HEADER_SIZE);
    PutTag(h + 0, "RIFF");
    Put32(h + 4, 0);  // file size - 8, patched at the end
    PutTag(h + 8, "AVI ");
    PutTag(h + 12, "LIST");
    Put32(h + 16, kHdrlSize);
    PutTag(h + 20, "hdrl");

    PutTag(h + 24, "avih");
    Put32(h + 28, 56);
    Put32(h + 32, 1000000u / v.u16FrameRate);
    Put32(h + 36, 0x40000000);  // max bytes per second
    Put32(h + 40, 0);           // padding granularity
    Put32(h + 44, 0x130);       // flags
    Put32(h + 48, 0);           // total frames, patched at the end
    Put32(h + 52, 0);
    Put32(h + 56, 2);           // streams
    Put32(h + 60, 0x40000000);  // suggested buffer size
    Put32(h + 64, v.u32Width);
    Put32(h + 68, v.u32Height);
    // 72..87 reserved

    PutTag(h + 88, "LIST");
    Put32(h + 92, 116);
    PutTag(h + 96, "strl");
    PutTag(h + 100, "strh");
    Put32(h + 104, kStrhSize);
    PutTag(h + 108, "vids");
    PutTag(h + 112, "x264");
    Put32(h + 128, 1);  // scale
    Put32(h + 132, v.u16FrameRate);
    Put32(h + 140, 0);  // length, patched at the end
    Put32(h + 148, 10000);
    Put16(h + 160, static_cast<uint16_t>(v.u32Width));
    Put16(h + 162, static_cast<uint16_t>(v.u32Height));
    PutTag(h + 164, "strf");
    Put32(h + 168, 40);
    Put32(h + 172, 40);
    Put32(h + 176, v.u32Width);
    Put32(h + 180, v.u32Height);
    Put16(h + 184, 1);   // planes
    Put16(h + 186, 24);  // bit count
    PutTag(h + 188, "H264");
    Put32(h + 192, v.u32Width * v.u32Height * 4u);
    // 196..211 pixels per metre and colours: zero

    PutTag(h + 212, "LIST");
    Put32(h + 216, 94);
    PutTag(h + 220, "strl");
    PutTag(h + 224, "strh");
    Put32(h + 228, kStrhSize);
    PutTag(h + 232, "auds");
    PutTag(h + 236, g726 ? "g726" : "g711");
    Put32(h + 252, g726 ? 4 : 1);  // scale
    Put32(h + 256, a.u32SampleRate);
    Put32(h + 264, 0);  // length in payload bytes, patched at the end
    Put32(h + 272, 10000);
    Put32(h + 276, 1);  // sample size
    PutTag(h + 288, "strf");
    Put32(h + 292, 18);
    Put16(h + 296, g726 ? 0x45 : 6);
    Put16(h + 298, a.u16Channels);
    Put32(h + 300, a.u32SampleRate);
    Put32(h + 304, a.u32BytesPerSec);
    Put16(h + 308, a.u16BlockAlign);
    Put16(h + 310, a.u16BitsPerSample);
    Put16(h + 312, 18);

    PutTag(h + 314, "LIST");
    Put32(h + 318, 0);  // movi size, patched at the end
    PutTag(h + 322, "movi");
}

void ResetCounters(AVI_WRITER_S &w)
{
    w.u32IndexCount = 0;
    w.u32WrittenBytes = 0;
    w.u32FrameCount = 0;
    w.u32VideoFrames = 0;
    w.u32AudioBytes = 0;
    w.u32ChunkBytes = 0;
    w.u64LastElapsedMs = 0;
    w.u64FirstVideoMs = 0;
    w.bFirstVideoSeen = false;
}

void CloseFile(AVI_WRITER_S &w)
{
    std::fclose(w.pFile);
    w.pFile = nullptr;
}

// Header counts, frame-rate correction, index and RIFF size. False on a short write.
bool Finish(AVI_WRITER_S &w)
{
    FILE *f = w.pFile;
    if (std::fflush(f) != 0) {
        return false;
    }
    // A camera that delivered fewer frames than configured would otherwise play
    // too fast: store the rate measured from the video time stamps.
    if (w.u32VideoFrames > 0) {
        const uint64_t meanMs = w.u64LastElapsedMs / w.u32VideoFrames;
        if (meanMs != 0) {
            const uint64_t measured = 1000 / meanMs;
            if (measured != 0 && measured != w.sVideo.u16FrameRate) {
                if (!PatchWord(f, kUsPerFrameOffset, static_cast<uint32_t>(1000000 / measured)) ||
                    !PatchWord(f, kVideoRateOffset, static_cast<uint32_t>(measured))) {
                    return false;
                }
            }
        }
    }
    if (!PatchWord(f, w.u32TotalFramesOffset, w.u32VideoFrames) ||
        !PatchWord(f, w.u32VideoLenOffset, w.u32VideoFrames) ||
        !PatchWord(f, w.u32AudioLenOffset, w.u32AudioBytes) ||
        !PatchWord(f, w.u32MoviSizeOffset, w.u32ChunkBytes + 4)) {
        return false;
    }
    uint8_t idx[8];
    PutTag(idx, "idx1");
    Put32(idx + 4, w.u32IndexCount * kIndexEntrySize);
    if (!SeekTo(f, w.u32WrittenBytes) || !WriteAll(f, idx, sizeof idx) ||
        !WriteAll(f, w.asIndex, static_cast<size_t>(w.u32IndexCount) * kIndexEntrySize)) {
        return false;
    }
    const uint64_t fileSize =
        uint64_t{w.u32WrittenBytes} + sizeof idx + uint64_t{w.u32IndexCount} * kIndexEntrySize;
    return PatchWord(f, w.u32RiffSizeOffset, static_cast<uint32_t>(fileSize - 8)) && std::fflush(f) == 0;
}

}  // namespace

extern "C" int AVI_CreateWriter(AVI_WRITER_S **ppWriter, const char *pszPath)
{
    return CreateWriterFor(ppWriter, pszPath);
}

extern "C" int AVI_SetVideoStreamParams(AVI_WRITER_S *pWriter, const AVI_VIDEO_PARAM_S *pParams)
{
    if (pWriter == nullptr || pParams == nullptr) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pWriter->mutex);
    if (pWriter->pFile != nullptr) {
        return VR_REC_ERR_ARG;
    }
    pWriter->sVideo = *pParams;
    return VR_REC_OK;
}

extern "C" int AVI_SetAudioStreamParams(AVI_WRITER_S *pWriter, const AVI_AUDIO_PARAM_S *pParams)
{
    if (pWriter == nullptr || pParams == nullptr) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pWriter->mutex);
    if (pWriter->pFile != nullptr) {
        return VR_REC_ERR_ARG;
    }
    pWriter->sAudio = *pParams;
    return VR_REC_OK;
}

extern "C" int AVI_BeginWriting(AVI_WRITER_S *pWriter)
{
    if (pWriter == nullptr) {
        return VR_REC_ERR_ARG;
    }
    if (pWriter->szPath[0] == '\0') {
        return VR_REC_ERR_OPEN;
    }
    std::lock_guard lock(pWriter->mutex);
    if (pWriter->pFile != nullptr) {
        return VR_REC_ERR_ARG;  // already writing: a second open would lose the first file
    }
    pWriter->pFile = std::fopen(pWriter->szPath, "wb+");
    if (pWriter->pFile == nullptr) {
        return VR_REC_ERR_OPEN;
    }
    if (pWriter->sVideo.u16FrameRate == 0) {
        pWriter->sVideo.u16FrameRate = 25;
    }
    ResetCounters(*pWriter);
    uint8_t header[AVI_HEADER_SIZE];
    BuildHeader(header, pWriter->sVideo, pWriter->sAudio);
    if (!WriteAll(pWriter->pFile, header, sizeof header)) {
        CloseFile(*pWriter);
        return VR_REC_ERR_WRITE;
    }
    pWriter->u32WrittenBytes = AVI_HEADER_SIZE;
    return VR_REC_OK;
}

extern "C" int AVI_WriteFrame(AVI_WRITER_S *pWriter, const uint8_t *pData, uint32_t u32Len, uint32_t u32Type,
                              uint64_t u64TimeMs)
{
    if (pWriter == nullptr || (pData == nullptr && u32Len != 0) || u32Type > AVI_FRAME_AUDIO) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pWriter->mutex);
    AVI_WRITER_S &w = *pWriter;
    if (w.pFile == nullptr) {
        return VR_REC_ERR_ARG;
    }
    const uint64_t padded = (uint64_t{u32Len} + 1) & ~uint64_t{1};
    // Offsets and sizes in the file are 32-bit: refuse a frame that would take the
    // finished file (chunks plus the index of every entry) past 4 GiB.
    const uint64_t indexBytes = 8 + uint64_t{w.u32IndexCount + 1} * kIndexEntrySize;
    if (uint64_t{w.u32WrittenBytes} + kChunkHeaderSize + padded + indexBytes > UINT32_MAX) {
        return VR_REC_ERR_ARG;
    }
    const bool video = u32Type != AVI_FRAME_AUDIO;
    const uint32_t id = video ? Fourcc("00dc") : Fourcc("01wb");
    uint8_t chunk[kChunkHeaderSize];
    Put32(chunk, id);
    Put32(chunk + 4, static_cast<uint32_t>(padded));
    const uint32_t offset = w.u32WrittenBytes;
    if (!WriteAll(w.pFile, chunk, sizeof chunk) || !WriteAll(w.pFile, pData, u32Len) ||
        (padded != u32Len && !WriteAll(w.pFile, &kZeroPad, 1)) || (video && std::fflush(w.pFile) != 0)) {
        // Back to the end of the last whole chunk, so that the offsets of the
        // index stay right if later frames can be written again.
        (void)SeekTo(w.pFile, offset);
        return VR_REC_ERR_WRITE;
    }
    const auto chunkBytes = static_cast<uint32_t>(kChunkHeaderSize + padded);
    w.u32WrittenBytes += chunkBytes;
    w.u32ChunkBytes += chunkBytes;
    ++w.u32FrameCount;
    if (video) {
        ++w.u32VideoFrames;
        if (!w.bFirstVideoSeen) {
            w.bFirstVideoSeen = true;
            w.u64FirstVideoMs = u64TimeMs;
        }
        // A clock that steps back counts as no time passed.
        w.u64LastElapsedMs = u64TimeMs >= w.u64FirstVideoMs ? u64TimeMs - w.u64FirstVideoMs : 0;
    } else {
        w.u32AudioBytes += u32Len;
    }
    if (w.u32IndexCount < AVI_MAX_INDEX_ENTRIES) {
        w.asIndex[w.u32IndexCount++] = {id, u32Type == AVI_FRAME_VIDEO_KEY ? kKeyFlag : 0u, offset,
                                        static_cast<uint32_t>(padded)};
    }
    return VR_REC_OK;
}

extern "C" int AVI_GetWritedSize(AVI_WRITER_S *pWriter, uint32_t *pu32Bytes)
{
    if (pWriter == nullptr || pu32Bytes == nullptr) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pWriter->mutex);
    *pu32Bytes = pWriter->u32WrittenBytes;
    return VR_REC_OK;
}

extern "C" int AVI_EndWriting(AVI_WRITER_S *pWriter)
{
    if (pWriter == nullptr) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pWriter->mutex);
    if (pWriter->pFile == nullptr) {
        return VR_REC_ERR_ARG;
    }
    const bool ok = Finish(*pWriter);
    const bool closed = std::fclose(pWriter->pFile) == 0;
    pWriter->pFile = nullptr;
    // The file is closed either way; an incomplete one is reported, not hidden.
    return ok && closed ? VR_REC_OK : VR_REC_ERR_WRITE;
}

extern "C" int AVI_DestroyWriter(AVI_WRITER_S *pWriter)
{
    if (pWriter == nullptr) {
        return VR_REC_ERR_ARG;
    }
    int ret = VR_REC_OK;
    bool open = false;
    {
        std::lock_guard lock(pWriter->mutex);
        open = pWriter->pFile != nullptr;
    }
    if (open) {
        ret = AVI_EndWriting(pWriter);
    }
    delete pWriter;
    return ret;
}

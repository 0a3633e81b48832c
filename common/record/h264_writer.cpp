// Frame-header (.264) recording writer: the blocks are stored as given, key video
// frames are indexed, and the fixed-size index is appended at the end.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "record/h264_file.h"
#include "record/rec_io.h"

using namespace vrrec;

namespace {

struct IndexEntry {
    uint32_t u32Offset;  // file offset of the key frame's header
    uint32_t u32TimeMs;  // ms since the first video frame
};
static_assert(sizeof(IndexEntry) * H264_MAX_KEY_ENTRIES == H264_INDEX_SIZE);

}  // namespace

struct H264_WRITER_S {
    FILE *pFile = nullptr;
    uint32_t u32IndexCount = 0;
    uint32_t u32LastElapsedMs = 0;
    uint32_t u32FirstVideoMs = 0;
    int bFirstVideoSeen = 0;
    uint32_t u32WrittenBytes = 0;
    std::mutex mutex;
    H264_STREAM_PARAM_S sParams{25, 704, 576, 0};
    IndexEntry asIndex[H264_MAX_KEY_ENTRIES]{};
    char szPath[260] = {};
};

namespace {

void ResetCounters(H264_WRITER_S &w)
{
    w.u32IndexCount = 0;
    w.u32LastElapsedMs = 0;
    w.u32FirstVideoMs = 0;
    w.bFirstVideoSeen = 0;
    w.u32WrittenBytes = 0;
    std::memset(w.asIndex, 0, sizeof w.asIndex);
}

}  // namespace

extern "C" int H264_CreateWriter(H264_WRITER_S **ppWriter, const char *pszPath)
{
    return CreateWriterFor(ppWriter, pszPath);
}

extern "C" int H264_SetVAStreamParams(H264_WRITER_S *pWriter, const H264_STREAM_PARAM_S *pParams)
{
    if (pWriter == nullptr || pParams == nullptr) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pWriter->mutex);
    if (pWriter->pFile != nullptr) {
        return VR_REC_ERR_ARG;
    }
    pWriter->sParams = *pParams;
    return VR_REC_OK;
}

extern "C" int H264_BeginWriting(H264_WRITER_S *pWriter)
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
    uint8_t header[H264_FILE_HEADER_SIZE];
    Put32(header, pWriter->sParams.u32FrameRate);
    Put32(header + 4, pWriter->sParams.u32Width);
    Put32(header + 8, pWriter->sParams.u32Height);
    Put32(header + 12, pWriter->sParams.u32AudioCodec);
    if (!WriteAll(pWriter->pFile, header, sizeof header)) {
        std::fclose(pWriter->pFile);
        pWriter->pFile = nullptr;
        return VR_REC_ERR_WRITE;
    }
    ResetCounters(*pWriter);
    pWriter->u32WrittenBytes = H264_FILE_HEADER_SIZE;
    return VR_REC_OK;
}

extern "C" int H264_WriteFrame(H264_WRITER_S *pWriter, const uint8_t *pData, uint32_t u32Len,
                               uint32_t u32TimeMs, uint32_t u32Magic, uint32_t u32Key)
{
    if (pWriter == nullptr || (pData == nullptr && u32Len != 0)) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pWriter->mutex);
    H264_WRITER_S &w = *pWriter;
    if (w.pFile == nullptr) {
        return VR_REC_ERR_ARG;
    }
    // Index offsets are 32-bit: keep the finished file below 4 GiB.
    if (uint64_t{w.u32WrittenBytes} + u32Len + H264_INDEX_TRAILER_SIZE > UINT32_MAX) {
        return VR_REC_ERR_ARG;
    }
    const uint32_t offset = w.u32WrittenBytes;
    const bool video = u32Magic == H264_MAGIC_VIDEO;
    if (!WriteAll(w.pFile, pData, u32Len) || (video && std::fflush(w.pFile) != 0)) {
        // Back to the end of the last whole block, so that the index offsets stay
        // right if later blocks can be written again.
        (void)SeekTo(w.pFile, offset);
        return VR_REC_ERR_WRITE;
    }
    if (video) {
        if (w.bFirstVideoSeen == 0) {
            w.bFirstVideoSeen = 1;
            w.u32FirstVideoMs = u32TimeMs;
        }
        // Modulo 2^32, so a camera clock that wraps still gives the right elapsed time.
        w.u32LastElapsedMs = u32TimeMs - w.u32FirstVideoMs;
        if (u32Key == 1 && w.u32IndexCount < H264_MAX_KEY_ENTRIES) {
            w.asIndex[w.u32IndexCount++] = {offset, w.u32LastElapsedMs};
        }
    }
    w.u32WrittenBytes += u32Len;
    return VR_REC_OK;
}

extern "C" int H264_EndWriting(H264_WRITER_S *pWriter)
{
    if (pWriter == nullptr) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pWriter->mutex);
    if (pWriter->pFile == nullptr) {
        return VR_REC_ERR_ARG;
    }
    if (!WriteAll(pWriter->pFile, pWriter->asIndex, H264_INDEX_SIZE) || std::fflush(pWriter->pFile) != 0) {
        (void)SeekTo(pWriter->pFile, pWriter->u32WrittenBytes);
        return VR_REC_ERR_WRITE;  // the file stays open; the caller may try again
    }
    const bool closed = std::fclose(pWriter->pFile) == 0;
    pWriter->pFile = nullptr;
    ResetCounters(*pWriter);
    return closed ? VR_REC_OK : VR_REC_ERR_WRITE;
}

extern "C" int H264_DestroyWriter(H264_WRITER_S *pWriter)
{
    if (pWriter == nullptr) {
        return VR_REC_ERR_ARG;
    }
    bool open = false;
    {
        std::lock_guard lock(pWriter->mutex);
        open = pWriter->pFile != nullptr;
    }
    int ret = VR_REC_OK;
    if (open) {
        ret = H264_EndWriting(pWriter);
        if (ret != VR_REC_OK) {
            std::lock_guard lock(pWriter->mutex);
            if (pWriter->pFile != nullptr) {
                std::fclose(pWriter->pFile);  // no leak of an unfinishable file
            }
        }
    }
    delete pWriter;
    return ret;
}

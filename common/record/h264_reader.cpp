// Frame-header (.264) recording reader: frames with their 16-byte headers, the
// key-frame index at the end for seeking. Every length is bounded by the fixed
// frame buffer.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "record/h264_file.h"
#include "record/rec_io.h"

using namespace vrrec;

namespace {

struct IndexEntry {
    uint32_t u32Offset;  // 0 ends the table
    uint32_t u32TimeMs;
};
static_assert(sizeof(IndexEntry) * H264_MAX_KEY_ENTRIES == H264_INDEX_SIZE);

enum class Variant { kLink, kOrb };

constexpr uint32_t kFrameHeaderSize = 16;

}  // namespace

struct H264_READER_S {
    FILE *pFile = nullptr;
    uint32_t u32SeekUnit = 0;      // 0: no usable index
    uint8_t *pu8Buffer = nullptr;  // true start of the frame buffer
    std::mutex mutex;
    H264_STREAM_PARAM_S sParams{};
    IndexEntry asIndex[H264_MAX_KEY_ENTRIES]{};
    Variant eVariant = Variant::kLink;
    uint32_t u32BufferSize = 0;

    ~H264_READER_S()
    {
        if (pFile != nullptr) {
            std::fclose(pFile);
        }
        std::free(pu8Buffer);
    }
};

namespace {

bool ReadFileHeader(FILE *f, H264_STREAM_PARAM_S &params)
{
    uint8_t header[H264_FILE_HEADER_SIZE];
    if (!ReadAll(f, header, sizeof header)) {
        return false;
    }
    params = {Get32(header), Get32(header + 4), Get32(header + 8), Get32(header + 12)};
    return true;
}

// Loads the index behind an "HXFI" header; a file without one keeps an empty
// index and plays from the start only.
void LoadIndex(H264_READER_S &r)
{
    uint8_t head[H264_INDEX_HEADER_SIZE];
    if (!ReadAll(r.pFile, head, sizeof head) || Get32(head) != H264_MAGIC_INDEX) {
        return;
    }
    if (!ReadAll(r.pFile, r.asIndex, H264_INDEX_SIZE)) {
        std::memset(r.asIndex, 0, sizeof r.asIndex);
        return;
    }
    r.u32SeekUnit = Get32(head + 8) / 1000;
}

int OpenReader(H264_READER_S **ppReader, const char *pszPath, Variant variant)
{
    if (ppReader == nullptr || pszPath == nullptr) {
        return VR_REC_ERR_ARG;
    }
    *ppReader = nullptr;
    H264_READER_S *r = nullptr;
    if (const int opened =
            OpenReaderRecord(&r, pszPath, variant, variant == Variant::kOrb ? VR_REC_ORB_H264_BUF_SIZE : VR_REC_FRAME_BUF_SIZE);
        opened != VR_REC_OK) {
        return opened;
    }
    // The index sits in the last 200016 bytes: a shorter file has none and is
    // refused like one whose header cannot be read.
    if (!ReadFileHeader(r->pFile, r->sParams) || !SeekFromEnd(r->pFile, H264_INDEX_TRAILER_SIZE)) {
        delete r;
        return VR_REC_ERR_HEADER;
    }
    LoadIndex(*r);
    if (!SeekTo(r->pFile, H264_FILE_HEADER_SIZE)) {
        delete r;
        return VR_REC_ERR_HEADER;
    }
    *ppReader = r;
    return VR_REC_OK;
}

int ReadFrame(H264_READER_S *pReader, H264_FRAME_S *pFrame, bool noHeadroom)
{
    if (pReader == nullptr || pFrame == nullptr) {
        return VR_REC_FAIL;
    }
    std::lock_guard lock(pReader->mutex);
    H264_READER_S &r = *pReader;
    if (r.pFile == nullptr || r.pu8Buffer == nullptr) {
        return VR_REC_FAIL;
    }
    uint8_t head[kFrameHeaderSize];
    if (!ReadAll(r.pFile, head, sizeof head)) {
        return VR_REC_FAIL;
    }
    const uint32_t len = Get32(head + 4);
    // Headroom is decided per read, so the payload always ends inside the buffer.
    const uint32_t start = r.eVariant == Variant::kOrb || noHeadroom ? 0 : VR_REC_HEADROOM;
    if (len > r.u32BufferSize - start) {
        std::printf("Frame len is big=%d\n", static_cast<int>(len));
        // Stay in front of the header: its payload is never taken for the next frame.
        (void)fseeko(r.pFile, -static_cast<off_t>(sizeof head), SEEK_CUR);
        return VR_REC_FAIL;
    }
    uint8_t *data = r.pu8Buffer + start;
    if (!ReadAll(r.pFile, data, len)) {
        return VR_REC_FAIL;
    }
    pFrame->u64Time = Get32(head + 8);
    pFrame->pData = data;
    pFrame->u32Len = len;
    pFrame->u32Magic = Get32(head);
    pFrame->u32Flag = Get32(head + 12);
    return VR_REC_OK;
}

int DestroyReader(H264_READER_S *pReader)
{
    if (pReader == nullptr) {
        return VR_REC_FAIL;
    }
    delete pReader;  // closes the file and frees the buffer from its true start
    return VR_REC_OK;
}

}  // namespace

extern "C" int H264_CreateReader(H264_READER_S **ppReader, const char *pszPath, uint32_t u32NoHeadroom)
{
    (void)u32NoHeadroom;  // placement follows each read's own choice
    return OpenReader(ppReader, pszPath, Variant::kLink);
}

extern "C" int H264_ReadFileInfo(H264_READER_S *pReader, H264_STREAM_PARAM_S *pParams)
{
    if (pReader == nullptr || pParams == nullptr) {
        return VR_REC_FAIL;
    }
    std::lock_guard lock(pReader->mutex);
    *pParams = pReader->sParams;
    return VR_REC_OK;
}

extern "C" int H264_ReadFrame(H264_READER_S *pReader, H264_FRAME_S *pFrame, uint32_t u32NoHeadroom)
{
    return ReadFrame(pReader, pFrame, u32NoHeadroom != 0);
}

extern "C" int H264_SeekFrame(H264_READER_S *pReader, int32_t s32Position)
{
    if (pReader == nullptr) {
        return VR_REC_FAIL;
    }
    std::lock_guard lock(pReader->mutex);
    H264_READER_S &r = *pReader;
    if (r.pFile == nullptr) {
        return VR_REC_FAIL;
    }
    // 64-bit product: a far position must not wrap round to an early one.
    const int64_t target = int64_t{r.u32SeekUnit} * 10 * s32Position;
    for (uint32_t i = 0; i < H264_MAX_KEY_ENTRIES && r.asIndex[i].u32Offset != 0; ++i) {
        const IndexEntry &e = r.asIndex[i];
        if (int64_t{e.u32TimeMs} < target) {
            continue;
        }
        // Only the first key frame may sit at time 0; a later one there is damage.
        if (i == 0 || e.u32TimeMs != 0) {
            if (!SeekTo(r.pFile, e.u32Offset)) {
                return VR_REC_FAIL;
            }
        }
        break;
    }
    return VR_REC_OK;  // past the last key frame: the read position stays
}

extern "C" int H264_DestroyReader(H264_READER_S *pReader, uint32_t u32NoHeadroom)
{
    (void)u32NoHeadroom;
    return DestroyReader(pReader);
}

extern "C" int H264_ReadFileParams(const char *pszPath, uint32_t *pu32Width, uint32_t *pu32Height,
                                   uint32_t *pu32AudioCodec)
{
    if (pszPath == nullptr || pu32Width == nullptr || pu32Height == nullptr || pu32AudioCodec == nullptr) {
        return VR_REC_ERR_ARG;
    }
    FILE *f = pszPath[0] != '\0' ? std::fopen(pszPath, "rb") : nullptr;
    if (f == nullptr) {
        return VR_REC_ERR_OPEN;
    }
    H264_STREAM_PARAM_S params{};
    const bool ok = ReadFileHeader(f, params);
    std::fclose(f);
    if (!ok) {
        return VR_REC_ERR_HEADER;
    }
    *pu32Width = params.u32Width;
    *pu32Height = params.u32Height;
    *pu32AudioCodec = params.u32AudioCodec;
    return VR_REC_OK;
}

extern "C" int H264_ORB_CreateReader(H264_READER_S **ppReader, const char *pszPath)
{
    return OpenReader(ppReader, pszPath, Variant::kOrb);
}

extern "C" int H264_ORB_ReadFrame(H264_READER_S *pReader, H264_FRAME_S *pFrame)
{
    return ReadFrame(pReader, pFrame, true);
}

extern "C" int H264_ORB_DestroyReader(H264_READER_S *pReader)
{
    return DestroyReader(pReader);
}

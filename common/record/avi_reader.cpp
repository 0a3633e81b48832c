// AVI recording reader. It is not a general AVI parser: it reads the header at the
// offsets the writer produces, checks every field it uses and bounds every chunk
// by its fixed frame buffer.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "record/avi_file.h"
#include "record/avi_layout.h"
#include "record/rec_io.h"

using namespace vrrec;
using namespace vrrec::avi;

namespace {

struct KeyEntry {
    uint32_t u32Offset;  // offset of the key frame's chunk id; 0 ends the table
    uint32_t u32TimeMs;
};

enum class Variant { kLink, kOrb };

}  // namespace

struct AVI_READER_S {
    FILE *pFile = nullptr;
    uint64_t u64FrameIntervalMs = 0;
    uint64_t u64DurationMs = 0;
    uint64_t u64VideoClockMs = 0;
    uint64_t u64AudioClockMs = 0;
    uint8_t *pu8Buffer = nullptr;  // true start of the frame buffer
    int bKeyTableValid = 0;
    std::mutex mutex;
    AVI_FILE_INFO_S sInfo{};
    KeyEntry asKeyTable[AVI_MAX_KEY_ENTRIES]{};
    Variant eVariant = Variant::kLink;
    uint32_t u32BufferSize = 0;

    ~AVI_READER_S()
    {
        if (pFile != nullptr) {
            std::fclose(pFile);
        }
        std::free(pu8Buffer);
    }
};

namespace {

struct HeaderFields {
    AVI_FILE_INFO_S sInfo{};
    uint32_t u32UsPerFrame = 0;
    uint32_t u32MoviSize = 0;
};

// Checks the fixed header and takes the stream parameters from it.
int ParseHeader(const uint8_t *h, HeaderFields &out)
{
    if (!IsTag(h, "RIFF") || !IsTag(h + 8, "AVI ")) {
        return VR_REC_ERR_MALFORMED;
    }
    out.u32UsPerFrame = Get32(h + kUsPerFrameOffset);
    if (out.u32UsPerFrame == 0) {
        return VR_REC_ERR_MALFORMED;
    }
    const uint32_t rate = 1000000u / out.u32UsPerFrame;
    AVI_VIDEO_PARAM_S &v = out.sInfo.sVideo;
    v.u16Codec = AVI_VCODEC_H264;
    v.u16FrameRate = static_cast<uint16_t>(rate > UINT16_MAX ? UINT16_MAX : rate);
    v.u32Width = Get32(h + kWidthOffset);
    v.u32Height = Get32(h + kHeightOffset);

    if (Get32(h + kVideoStrhSizeOffset) != kStrhSize) {
        return VR_REC_ERR_MALFORMED;
    }
    if (!IsTag(h + kVideoHandlerOffset, "x264")) {
        return VR_REC_ERR_ARG;
    }
    if (Get32(h + kAudioStrhSizeOffset) != kStrhSize) {
        return VR_REC_ERR_MALFORMED;
    }
    AVI_AUDIO_PARAM_S &a = out.sInfo.sAudio;
    if (IsTag(h + kAudioHandlerOffset, "g726")) {
        a.u16Codec = AVI_ACODEC_G726;
    } else if (IsTag(h + kAudioHandlerOffset, "g711")) {
        a.u16Codec = AVI_ACODEC_G711;
    } else {
        return VR_REC_ERR_ARG;
    }
    const uint8_t *fmt = h + kAudioFormatOffset;
    a.u16Channels = Get16(fmt + 2);
    a.u32SampleRate = Get32(fmt + 4);
    a.u32BytesPerSec = Get32(fmt + 8);
    a.u16BlockAlign = Get16(fmt + 12);
    a.u16BitsPerSample = Get16(fmt + 14);

    if (!IsTag(h + kMoviListOffset, "LIST") || !IsTag(h + kMoviTagOffset, "movi")) {
        return VR_REC_ERR_MALFORMED;
    }
    out.u32MoviSize = Get32(h + kMoviSizeOffset);
    return VR_REC_OK;
}

int ReadHeader(FILE *f, HeaderFields &out)
{
    uint8_t header[AVI_HEADER_SIZE];
    if (!ReadAll(f, header, sizeof header)) {
        return VR_REC_ERR_MALFORMED;
    }
    return ParseHeader(header, out);
}

void SetDuration(AVI_READER_S &r, uint64_t durationMs)
{
    r.u64DurationMs = durationMs;
    const uint64_t seconds = durationMs / 1000;
    r.sInfo.u32Hours = static_cast<uint32_t>(durationMs / 3600000);
    r.sInfo.u32Minutes = static_cast<uint32_t>((seconds % 3600) / 60);
    r.sInfo.u32Seconds = static_cast<uint32_t>(seconds % 60);
}

// Walks the idx1 index behind the movi list: every video entry advances the time
// by one frame interval; key entries fill the key table while it has room.
int LoadKeyTable(AVI_READER_S &r, uint32_t moviSize)
{
    if (moviSize < 4) {
        return VR_REC_ERR_MALFORMED;  // smaller than the "movi" tag it counts
    }
    uint8_t head[8];
    if (!SeekTo(r.pFile, uint64_t{kFirstChunkOffset} + moviSize - 4) ||
        !ReadAll(r.pFile, head, sizeof head) || !IsTag(head, "idx1")) {
        return VR_REC_ERR_MALFORMED;
    }
    uint32_t remaining = Get32(head + 4) / kIndexEntrySize;
    uint64_t videoEntries = 0;
    uint64_t lastVideoMs = 0;
    uint32_t keys = 0;
    IndexEntry block[512];
    while (remaining > 0) {
        const uint32_t n = remaining < 512 ? remaining : 512;
        if (!ReadAll(r.pFile, block, n * sizeof(IndexEntry))) {
            return VR_REC_ERR_MALFORMED;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (block[i].u32ChunkId != Fourcc("00dc")) {
                continue;
            }
            lastVideoMs = r.u64FrameIntervalMs * videoEntries++;
            if ((block[i].u32Flags & kKeyFlag) != 0 && keys < AVI_MAX_KEY_ENTRIES) {
                r.asKeyTable[keys++] = {block[i].u32Offset, static_cast<uint32_t>(lastVideoMs)};
            }
        }
        remaining -= n;
    }
    SetDuration(r, lastVideoMs);
    r.bKeyTableValid = 1;
    return VR_REC_OK;
}

int OpenReader(AVI_READER_S **ppReader, const char *pszPath, Variant variant, bool loadKeys)
{
    if (ppReader == nullptr || pszPath == nullptr) {
        return VR_REC_ERR_ARG;
    }
    *ppReader = nullptr;
    AVI_READER_S *r = nullptr;
    if (const int opened =
            OpenReaderRecord(&r, pszPath, variant, variant == Variant::kOrb ? VR_REC_ORB_AVI_BUF_SIZE : VR_REC_FRAME_BUF_SIZE);
        opened != VR_REC_OK) {
        return opened;
    }
    HeaderFields fields;
    int ret = ReadHeader(r->pFile, fields);
    if (ret == VR_REC_OK) {
        r->sInfo = fields.sInfo;
        r->u64FrameIntervalMs = fields.u32UsPerFrame / 1000;
        if (loadKeys && fields.u32MoviSize != 0) {
            ret = LoadKeyTable(*r, fields.u32MoviSize);
        }
    }
    if (ret == VR_REC_OK && !SeekTo(r->pFile, kFirstChunkOffset)) {
        ret = VR_REC_ERR_MALFORMED;
    }
    if (ret != VR_REC_OK) {
        delete r;
        return ret;
    }
    *ppReader = r;
    return VR_REC_OK;
}

int ReadFrame(AVI_READER_S *pReader, AVI_FRAME_S *pFrame, bool noHeadroom)
{
    if (pReader == nullptr) {
        return VR_REC_ERR_NULL_READER;
    }
    if (pFrame == nullptr) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pReader->mutex);
    AVI_READER_S &r = *pReader;
    if (r.pFile == nullptr) {
        return VR_REC_ERR_ARG;
    }
    uint8_t head[kChunkHeaderSize];
    if (!ReadAll(r.pFile, head, sizeof head)) {
        return VR_REC_ERR_READ;
    }
    uint32_t type = 0;
    uint64_t clockMs = 0;
    if (IsTag(head, "00dc")) {
        r.u64VideoClockMs += r.u64FrameIntervalMs;
        clockMs = r.u64VideoClockMs;
        type = AVI_READ_VIDEO;
    } else if (IsTag(head, "01wb")) {
        r.u64AudioClockMs += AVI_AUDIO_TICK_MS;
        clockMs = r.u64AudioClockMs;
        type = AVI_READ_AUDIO;
    } else {
        // The index, or not a chunk of this file. Stay in front of it, so that a
        // further read fails the same way instead of taking index entries for chunks.
        (void)fseeko(r.pFile, -static_cast<off_t>(sizeof head), SEEK_CUR);
        return VR_REC_ERR_READ;
    }
    const uint32_t size = Get32(head + 4);
    // Headroom is decided per read, so the frame always ends inside the buffer.
    const bool orb = r.eVariant == Variant::kOrb;
    const uint32_t start = orb || noHeadroom ? 0 : VR_REC_HEADROOM;
    if (size > r.u32BufferSize - start) {
        std::printf("Frame len is big=%d\n", static_cast<int>(size));
        (void)fseeko(r.pFile, -static_cast<off_t>(sizeof head), SEEK_CUR);
        return VR_REC_FAIL;
    }
    uint8_t *data = r.pu8Buffer + start;
    if (!ReadAll(r.pFile, data, size)) {
        return VR_REC_ERR_READ;
    }
    pFrame->u64Time = clockMs * 10000;
    pFrame->pData = data;
    pFrame->u32Len = size;
    pFrame->u32Type = type;
    // Key frames begin with a start code and the sequence parameter set.
    uint32_t key = 0;
    if (type == AVI_READ_VIDEO && size >= 5) {
        key = orb ? (data[4] == 0x67) : ((data[4] & 0x1f) == 7);
    }
    pFrame->u32Key = key;
    return VR_REC_OK;
}

int DestroyReader(AVI_READER_S *pReader)
{
    if (pReader == nullptr) {
        return VR_REC_ERR_NULL_READER;
    }
    delete pReader;  // closes the file and frees the buffer from its true start
    return VR_REC_OK;
}

}  // namespace

extern "C" int AVI_CreateReader(AVI_READER_S **ppReader, const char *pszPath)
{
    return OpenReader(ppReader, pszPath, Variant::kLink, true);
}

extern "C" int AVI_CreateReaderEx(AVI_READER_S **ppReader, const char *pszPath, uint32_t u32NoHeadroom)
{
    (void)u32NoHeadroom;  // placement follows each read's own choice
    return OpenReader(ppReader, pszPath, Variant::kLink, false);
}

extern "C" int AVI_ReadFileInfo(AVI_READER_S *pReader, AVI_FILE_INFO_S *pInfo)
{
    if (pReader == nullptr) {
        return VR_REC_ERR_NULL_READER;
    }
    if (pInfo == nullptr) {
        return VR_REC_ERR_ARG;
    }
    std::lock_guard lock(pReader->mutex);
    *pInfo = pReader->sInfo;
    return VR_REC_OK;
}

extern "C" int AVI_ReadFrame(AVI_READER_S *pReader, AVI_FRAME_S *pFrame, uint32_t u32NoHeadroom)
{
    return ReadFrame(pReader, pFrame, u32NoHeadroom != 0);
}

extern "C" int AVI_SeekFrame(AVI_READER_S *pReader, int64_t s64TimeMs)
{
    if (pReader == nullptr) {
        return VR_REC_ERR_NULL_READER;
    }
    std::lock_guard lock(pReader->mutex);
    AVI_READER_S &r = *pReader;
    if (r.pFile == nullptr || r.bKeyTableValid == 0) {
        return VR_REC_FAIL;
    }
    const uint64_t target = s64TimeMs < 0 ? 0 : static_cast<uint64_t>(s64TimeMs);
    if (target > r.u64DurationMs) {
        return VR_REC_ERR_SEEK_RANGE;
    }
    for (uint32_t i = 0; i < AVI_MAX_KEY_ENTRIES && r.asKeyTable[i].u32Offset != 0; ++i) {
        const KeyEntry &e = r.asKeyTable[i];
        if (e.u32TimeMs < target) {
            continue;
        }
        // Only the first key frame may sit at time 0; a later one there is damage.
        if (i > 0 && e.u32TimeMs == 0) {
            return VR_REC_FAIL;
        }
        if (!SeekTo(r.pFile, e.u32Offset)) {
            return VR_REC_ERR_READ;
        }
        r.u64VideoClockMs = e.u32TimeMs;
        r.u64AudioClockMs = e.u32TimeMs;
        return VR_REC_OK;
    }
    return VR_REC_FAIL;
}

extern "C" int AVI_UpdateIndex(AVI_READER_S *pReader, uint32_t u32Offset)
{
    if (pReader == nullptr) {
        return VR_REC_ERR_NULL_READER;
    }
    std::lock_guard lock(pReader->mutex);
    AVI_READER_S &r = *pReader;
    if (r.pFile == nullptr) {
        return VR_REC_ERR_ARG;
    }
    const int64_t readPos = Tell(r.pFile);
    std::memset(r.asKeyTable, 0, sizeof r.asKeyTable);
    uint64_t offset = u32Offset;
    uint64_t videoChunks = 0;
    uint64_t lastVideoMs = 0;
    uint32_t keys = 0;
    // Offsets in the key table are 32-bit: the walk ends where they would not fit.
    while (offset <= UINT32_MAX - kChunkHeaderSize) {
        uint8_t head[kChunkHeaderSize + 5];
        if (!SeekTo(r.pFile, offset) || !ReadAll(r.pFile, head, kChunkHeaderSize)) {
            break;
        }
        const uint32_t size = Get32(head + 4);
        const uint32_t peek = size < 5 ? size : 5;
        if (!ReadAll(r.pFile, head + kChunkHeaderSize, peek)) {
            break;
        }
        if (IsTag(head, "00dc")) {
            lastVideoMs = r.u64FrameIntervalMs * videoChunks++;
            static constexpr uint8_t kSpsStart[5] = {0, 0, 0, 1, 0x67};
            if (peek == 5 && std::memcmp(head + kChunkHeaderSize, kSpsStart, 5) == 0 &&
                keys < AVI_MAX_KEY_ENTRIES) {
                r.asKeyTable[keys++] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(lastVideoMs)};
            }
        } else if (!IsTag(head, "01wb")) {
            break;
        }
        offset += uint64_t{size} + kChunkHeaderSize;
    }
    SetDuration(r, lastVideoMs);
    if (readPos >= 0) {
        (void)SeekTo(r.pFile, static_cast<uint64_t>(readPos));
    }
    return VR_REC_OK;
}

extern "C" int AVI_ReadFileParams(const char *pszPath, uint32_t *pu32Width, uint32_t *pu32Height,
                                  uint32_t *pu32AudioCodec)
{
    if (pszPath == nullptr || pu32Width == nullptr || pu32Height == nullptr || pu32AudioCodec == nullptr) {
        return VR_REC_ERR_ARG;
    }
    FILE *f = pszPath[0] != '\0' ? std::fopen(pszPath, "rb") : nullptr;
    if (f == nullptr) {
        return VR_REC_ERR_OPEN;
    }
    HeaderFields fields;
    const int ret = ReadHeader(f, fields);
    std::fclose(f);
    if (ret != VR_REC_OK) {
        return ret;
    }
    *pu32Width = fields.sInfo.sVideo.u32Width;
    *pu32Height = fields.sInfo.sVideo.u32Height;
    *pu32AudioCodec = fields.sInfo.sAudio.u16Codec;
    return VR_REC_OK;
}

extern "C" int AVI_DestroyReader(AVI_READER_S *pReader, uint32_t u32NoHeadroom)
{
    (void)u32NoHeadroom;
    return DestroyReader(pReader);
}

extern "C" int AVI_ORB_CreateReader(AVI_READER_S **ppReader, const char *pszPath)
{
    return OpenReader(ppReader, pszPath, Variant::kOrb, true);
}

extern "C" int AVI_ORB_CreateReaderEx(AVI_READER_S **ppReader, const char *pszPath)
{
    return OpenReader(ppReader, pszPath, Variant::kOrb, false);
}

extern "C" int AVI_ORB_ReadFrame(AVI_READER_S *pReader, AVI_FRAME_S *pFrame)
{
    return ReadFrame(pReader, pFrame, true);
}

extern "C" int AVI_ORB_DestroyReader(AVI_READER_S *pReader)
{
    return DestroyReader(pReader);
}

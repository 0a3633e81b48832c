/*
 * Reads recordings in the layout of avi_layout.h. Open attaches the file, and Load parses the
 * 326-byte header into the file info and a whole-millisecond frame interval, optionally fills the
 * key table from idx1, then leaves the file at the first chunk. ReadFrame reads chunks in file
 * order and stamps video and audio from two separate clocks. Seek works from keys_ and
 * durationMs_, which LoadKeyTable and UpdateIndex both fill.
 */
#include "record/avi_reader.h"

#include <cstring>

#include "record/avi_layout.h"
#include "record/rec_io.h"

namespace vrrec {

using namespace avi;

namespace {

// Header values kept beyond AVI_FILE_INFO_S: microseconds per frame, which becomes the frame
// interval, and the movi list size, which locates idx1.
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
    out.u32UsPerFrame = GetLe32(h + kUsPerFrameOffset);
    if (out.u32UsPerFrame == 0) {
        return VR_REC_ERR_MALFORMED;
    }
    // Whole frames per second: 40000 us gives 25. At 15 us or less the quotient passes 65535 and
    // is clamped.
    const uint32_t rate = 1000000u / out.u32UsPerFrame;
    AVI_VIDEO_PARAM_S &v = out.sInfo.sVideo;
    v.u16Codec = AVI_VCODEC_H264;
    v.u16FrameRate = static_cast<uint16_t>(rate > UINT16_MAX ? UINT16_MAX : rate);
    v.u32Width = GetLe32(h + kWidthOffset);
    v.u32Height = GetLe32(h + kHeightOffset);

    if (GetLe32(h + kVideoStrhSizeOffset) != kStrhSize) {
        return VR_REC_ERR_MALFORMED;
    }
    if (!IsTag(h + kVideoHandlerOffset, "x264")) {
        return VR_REC_ERR_ARG;
    }
    if (GetLe32(h + kAudioStrhSizeOffset) != kStrhSize) {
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
    // The format block follows the WAVEFORMATEX layout; its format tag at fmt+0 is not read,
    // because the codec comes from the handler tag.
    const uint8_t *fmt = h + kAudioFormatOffset;
    a.u16Channels = GetLe16(fmt + 2);
    a.u32SampleRate = GetLe32(fmt + 4);
    a.u32BytesPerSec = GetLe32(fmt + 8);
    a.u16BlockAlign = GetLe16(fmt + 12);
    a.u16BitsPerSample = GetLe16(fmt + 14);

    if (!IsTag(h + kMoviListOffset, "LIST") || !IsTag(h + kMoviTagOffset, "movi")) {
        return VR_REC_ERR_MALFORMED;
    }
    // The LIST size counts from the movi tag at offset 322, so idx1 starts at 322 plus this size.
    out.u32MoviSize = GetLe32(h + kMoviSizeOffset);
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

}  // namespace

int AviReader::Open(const char *path, ReaderVariant variant, bool loadKeys)
{
    const int ret = Attach(path, variant, VR_REC_FRAME_BUF_SIZE, VR_REC_ORB_AVI_BUF_SIZE);
    return ret != VR_REC_OK ? ret : Load(loadKeys);
}

int AviReader::Open(vr::UniqueFile file, ReaderVariant variant, bool loadKeys)
{
    const int ret = Attach(std::move(file), variant, VR_REC_FRAME_BUF_SIZE, VR_REC_ORB_AVI_BUF_SIZE);
    return ret != VR_REC_OK ? ret : Load(loadKeys);
}

int AviReader::Load(bool loadKeys)
{
    HeaderFields fields;
    int ret = ReadHeader(File(), fields);
    if (ret == VR_REC_OK) {
        info_ = fields.sInfo;
        // Truncated to whole ms: 40000 us gives 40, and anything under 1000 us gives 0, so every
        // video frame then gets the same time.
        frameIntervalMs_ = fields.u32UsPerFrame / 1000;
        if (loadKeys && fields.u32MoviSize != 0) {
            ret = LoadKeyTable(fields.u32MoviSize);
        }
    }
    // Reading the header and the index both move the file position, so frame reading restarts at
    // offset 326.
    if (ret == VR_REC_OK && !SeekTo(File(), kFirstChunkOffset)) {
        ret = VR_REC_ERR_MALFORMED;
    }
    return ret;
}

void AviReader::SetDuration(uint64_t durationMs)
{
    durationMs_ = durationMs;
    const uint64_t seconds = durationMs / 1000;
    // Hours do not wrap at 24: 3725000 ms gives 1 h, 2 min, 5 s.
    info_.u32Hours = static_cast<uint32_t>(durationMs / 3600000);
    info_.u32Minutes = static_cast<uint32_t>((seconds % 3600) / 60);
    info_.u32Seconds = static_cast<uint32_t>(seconds % 60);
}

// Walks the idx1 index behind the movi list: every video entry advances the time
// by one frame interval; key entries fill the key table while it has room.
int AviReader::LoadKeyTable(uint32_t moviSize)
{
    if (moviSize < 4) {
        return VR_REC_ERR_MALFORMED;  // smaller than the "movi" tag it counts
    }
    FILE *f = File();
    uint8_t head[8];
    if (!SeekTo(f, uint64_t{kFirstChunkOffset} + moviSize - 4) || !ReadAll(f, head, sizeof head) ||
        !IsTag(head, "idx1")) {
        return VR_REC_ERR_MALFORMED;
    }
    // Only whole 16-byte entries count. They are read 512 at a time.
    uint32_t remaining = GetLe32(head + 4) / kIndexEntrySize;
    uint64_t videoEntries = 0;
    uint64_t lastVideoMs = 0;
    uint32_t keys = 0;
    IndexEntry block[512];
    while (remaining > 0) {
        const uint32_t n = remaining < 512 ? remaining : 512;
        if (!ReadAll(f, block, n * sizeof(IndexEntry))) {
            return VR_REC_ERR_MALFORMED;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (block[i].u32ChunkId != Fourcc("00dc")) {
                continue;
            }
            // The nth video entry is at (n-1) intervals. With 40 ms and three video entries the
            // times are 0, 40 and 80, and 80 becomes the duration.
            lastVideoMs = frameIntervalMs_ * videoEntries++;
            // Keys past AVI_MAX_KEY_ENTRIES are dropped, but later video entries still extend the
            // duration.
            if ((block[i].u32Flags & kKeyFlag) != 0 && keys < AVI_MAX_KEY_ENTRIES) {
                keys_[keys++] = {block[i].u32Offset, static_cast<uint32_t>(lastVideoMs)};
            }
        }
        remaining -= n;
    }
    SetDuration(lastVideoMs);
    keyTableValid_ = true;
    return VR_REC_OK;
}

int AviReader::ReadFrame(AVI_FRAME_S &frame, bool noHeadroom)
{
    if (!IsOpen()) {
        return VR_REC_ERR_ARG;
    }
    FILE *f = File();
    uint8_t head[kChunkHeaderSize];
    if (!ReadAll(f, head, sizeof head)) {
        return VR_REC_ERR_READ;
    }
    uint32_t type = 0;
    uint64_t clockMs = 0;
    if (IsTag(head, "00dc")) {
        // The clock advances before stamping, so after Open the first video frame is at one
        // interval, 40 ms for 25 fps.
        videoClockMs_ += frameIntervalMs_;
        clockMs = videoClockMs_;
        type = AVI_READ_VIDEO;
    } else if (IsTag(head, "01wb")) {
        audioClockMs_ += AVI_AUDIO_TICK_MS;
        clockMs = audioClockMs_;
        type = AVI_READ_AUDIO;
    } else {
        // The index, or not a chunk of this file. Stay in front of it, so that a
        // further read fails the same way instead of taking index entries for chunks.
        (void)StepBack(f, sizeof head);
        return VR_REC_ERR_READ;
    }
    const uint32_t size = GetLe32(head + 4);
    // A null from FrameSpace gives VR_REC_FAIL after the eight header bytes have already been
    // consumed.
    uint8_t *data = FrameSpace(size, noHeadroom, sizeof head);
    if (data == nullptr) {
        return VR_REC_FAIL;
    }
    if (!ReadAll(f, data, size)) {
        return VR_REC_ERR_READ;
    }
    // Milliseconds to 100 ns units: 40 ms gives 400000.
    frame.u64Time = clockMs * 10000;
    frame.pData = data;
    frame.u32Len = size;
    frame.u32Type = type;
    // Key frames begin with a start code and the sequence parameter set.
    uint32_t key = 0;
    if (type == AVI_READ_VIDEO && size >= 5) {
        // data[4] is the NAL header after the four-byte start code, and type 7 is an H.264
        // sequence parameter set. Masking the low five bits accepts 0x27 as well as 0x67, while
        // kOrb needs exactly 0x67.
        key = Variant() == ReaderVariant::kOrb ? (data[4] == 0x67) : ((data[4] & 0x1f) == 7);
    }
    frame.u32Key = key;
    return VR_REC_OK;
}

int AviReader::Seek(int64_t timeMs)
{
    if (!IsOpen() || !keyTableValid_) {
        return VR_REC_FAIL;
    }
    // Negative times clamp to 0. Past the last video frame's time the result is
    // VR_REC_ERR_SEEK_RANGE.
    const uint64_t target = timeMs < 0 ? 0 : static_cast<uint64_t>(timeMs);
    if (target > durationMs_) {
        return VR_REC_ERR_SEEK_RANGE;
    }
    // With keys at 0, 2000 and 4000 ms, a target of 2500 lands on 4000. A target after the last
    // key but within the duration gives VR_REC_FAIL.
    for (uint32_t i = 0; i < AVI_MAX_KEY_ENTRIES && keys_[i].u32Offset != 0; ++i) {
        const KeyEntry &e = keys_[i];
        if (e.u32TimeMs < target) {
            continue;
        }
        // Only the first key frame may sit at time 0; a later one there is damage.
        if (i > 0 && e.u32TimeMs == 0) {
            return VR_REC_FAIL;
        }
        if (!SeekTo(File(), e.u32Offset)) {
            return VR_REC_ERR_READ;
        }
        // The file now sits at the key's chunk id, so the next ReadFrame returns that frame at key
        // time plus one interval.
        videoClockMs_ = e.u32TimeMs;
        audioClockMs_ = e.u32TimeMs;
        return VR_REC_OK;
    }
    return VR_REC_FAIL;
}

int AviReader::UpdateIndex(uint32_t startOffset)
{
    if (!IsOpen()) {
        return VR_REC_ERR_ARG;
    }
    FILE *f = File();
    const int64_t readPos = Tell(f);
    // Clearing the table lets a zero offset end it even when fewer keys are found than before.
    std::memset(keys_, 0, sizeof keys_);
    uint64_t offset = startOffset;
    uint64_t videoChunks = 0;
    uint64_t lastVideoMs = 0;
    uint32_t keys = 0;
    // Offsets in the key table are 32-bit: the walk ends where they would not fit.
    while (offset <= UINT32_MAX - kChunkHeaderSize) {
        uint8_t head[kChunkHeaderSize + 5];
        if (!SeekTo(f, offset) || !ReadAll(f, head, kChunkHeaderSize)) {
            break;
        }
        const uint32_t size = GetLe32(head + 4);
        const uint32_t peek = size < 5 ? size : 5;
        if (!ReadAll(f, head + kChunkHeaderSize, peek)) {
            break;
        }
        if (IsTag(head, "00dc")) {
            lastVideoMs = frameIntervalMs_ * videoChunks++;
            static constexpr uint8_t kSpsStart[5] = {0, 0, 0, 1, 0x67};
            // Unlike ReadFrame, the whole start code plus 0x67 must match, for both variants.
            if (peek == 5 && std::memcmp(head + kChunkHeaderSize, kSpsStart, 5) == 0 && keys < AVI_MAX_KEY_ENTRIES) {
                keys_[keys++] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(lastVideoMs)};
            }
        } else if (!IsTag(head, "01wb")) {
            // Any other tag, such as idx1, ends the walk, and so does a short read.
            break;
        }
        // No pad byte is added: sizes are taken as even, so the next header lies size + 8 bytes
        // on.
        offset += uint64_t{size} + kChunkHeaderSize;
    }
    SetDuration(lastVideoMs);
    if (readPos >= 0) {
        (void)SeekTo(f, static_cast<uint64_t>(readPos));
    }
    return VR_REC_OK;
}

int AviReader::ReadParams(FILE *f, uint32_t *width, uint32_t *height, uint32_t *audioCodec)
{
    HeaderFields fields;
    // The header is read from where f stands, so f must be at offset 0.
    const int ret = ReadHeader(f, fields);
    if (ret != VR_REC_OK) {
        return ret;
    }
    *width = fields.sInfo.sVideo.u32Width;
    *height = fields.sInfo.sVideo.u32Height;
    *audioCodec = fields.sInfo.sAudio.u16Codec;
    return VR_REC_OK;
}

}  // namespace vrrec

#include "record/avi_writer.h"

#include <cstring>

#include "record/rec_io.h"

namespace vrrec {

using namespace avi;

namespace {

void BuildHeader(uint8_t *h, const AVI_VIDEO_PARAM_S &v, const AVI_AUDIO_PARAM_S &a)
{
    const bool g726 = a.u16Codec == AVI_ACODEC_G726;
    std::memset(h, 0, AVI_HEADER_SIZE);
    PutTag(h + 0, "RIFF");
    PutLe32(h + 4, 0);  // file size - 8, patched at the end
    PutTag(h + 8, "AVI ");
    PutTag(h + 12, "LIST");
    PutLe32(h + 16, kHdrlSize);
    PutTag(h + 20, "hdrl");

    PutTag(h + 24, "avih");
    PutLe32(h + 28, 56);
    PutLe32(h + 32, 1000000u / v.u16FrameRate);
    PutLe32(h + 36, 0x40000000);  // max bytes per second
    PutLe32(h + 40, 0);           // padding granularity
    PutLe32(h + 44, 0x130);       // flags
    PutLe32(h + 48, 0);           // total frames, patched at the end
    PutLe32(h + 52, 0);
    PutLe32(h + 56, 2);           // streams
    PutLe32(h + 60, 0x40000000);  // suggested buffer size
    PutLe32(h + 64, v.u32Width);
    PutLe32(h + 68, v.u32Height);
    // 72..87 reserved

    PutTag(h + 88, "LIST");
    PutLe32(h + 92, 116);
    PutTag(h + 96, "strl");
    PutTag(h + 100, "strh");
    PutLe32(h + 104, kStrhSize);
    PutTag(h + 108, "vids");
    PutTag(h + 112, "x264");
    PutLe32(h + 128, 1);  // scale
    PutLe32(h + 132, v.u16FrameRate);
    PutLe32(h + 140, 0);  // length, patched at the end
    PutLe32(h + 148, 10000);
    PutLe16(h + 160, static_cast<uint16_t>(v.u32Width));
    PutLe16(h + 162, static_cast<uint16_t>(v.u32Height));
    PutTag(h + 164, "strf");
    PutLe32(h + 168, 40);
    PutLe32(h + 172, 40);
    PutLe32(h + 176, v.u32Width);
    PutLe32(h + 180, v.u32Height);
    PutLe16(h + 184, 1);   // planes
    PutLe16(h + 186, 24);  // bit count
    PutTag(h + 188, "H264");
    PutLe32(h + 192, v.u32Width * v.u32Height * 4u);
    // 196..211 pixels per metre and colours: zero

    PutTag(h + 212, "LIST");
    PutLe32(h + 216, 94);
    PutTag(h + 220, "strl");
    PutTag(h + 224, "strh");
    PutLe32(h + 228, kStrhSize);
    PutTag(h + 232, "auds");
    PutTag(h + 236, g726 ? "g726" : "g711");
    PutLe32(h + 252, g726 ? 4 : 1);  // scale
    PutLe32(h + 256, a.u32SampleRate);
    PutLe32(h + 264, 0);  // length in payload bytes, patched at the end
    PutLe32(h + 272, 10000);
    PutLe32(h + 276, 1);  // sample size
    PutTag(h + 288, "strf");
    PutLe32(h + 292, 18);
    PutLe16(h + 296, g726 ? 0x45 : 6);
    PutLe16(h + 298, a.u16Channels);
    PutLe32(h + 300, a.u32SampleRate);
    PutLe32(h + 304, a.u32BytesPerSec);
    PutLe16(h + 308, a.u16BlockAlign);
    PutLe16(h + 310, a.u16BitsPerSample);
    PutLe16(h + 312, 18);

    PutTag(h + 314, "LIST");
    PutLe32(h + 318, 0);  // movi size, patched at the end
    PutTag(h + 322, "movi");
}

}  // namespace

int AviWriter::SetVideoParams(const AVI_VIDEO_PARAM_S &params)
{
    return SetBeforeBegin(video_, params);
}

int AviWriter::SetAudioParams(const AVI_AUDIO_PARAM_S &params)
{
    return SetBeforeBegin(audio_, params);
}

void AviWriter::ResetCounters()
{
    indexCount_ = 0;
    writtenBytes_ = 0;
    videoFrames_ = 0;
    audioBytes_ = 0;
    chunkBytes_ = 0;
    lastElapsedMs_ = 0;
    firstVideoMs_ = 0;
    firstVideoSeen_ = false;
}

int AviWriter::Begin()
{
    AVI_VIDEO_PARAM_S video = video_;
    if (video.u16FrameRate == 0) {
        video.u16FrameRate = 25;
    }
    uint8_t header[AVI_HEADER_SIZE];
    BuildHeader(header, video, audio_);
    const int ret = Create(header, sizeof header);
    if (ret != VR_REC_OK) {
        return ret;
    }
    video_ = video;
    ResetCounters();
    writtenBytes_ = AVI_HEADER_SIZE;
    return VR_REC_OK;
}

int AviWriter::WriteFrame(const uint8_t *data, uint32_t len, uint32_t type, uint64_t timeMs)
{
    if (!IsOpen()) {
        return VR_REC_ERR_ARG;
    }
    const uint64_t padded = (uint64_t{len} + 1) & ~uint64_t{1};
    // Offsets and sizes in the file are 32-bit: refuse a frame that would take the
    // finished file (chunks plus the index of every entry) past 4 GiB.
    const uint64_t indexBytes = 8 + uint64_t{indexCount_ + 1} * kIndexEntrySize;
    if (uint64_t{writtenBytes_} + kChunkHeaderSize + padded + indexBytes > UINT32_MAX) {
        return VR_REC_ERR_ARG;
    }
    const bool video = type != AVI_FRAME_AUDIO;
    const uint32_t id = video ? Fourcc("00dc") : Fourcc("01wb");
    uint8_t chunk[kChunkHeaderSize];
    PutLe32(chunk, id);
    PutLe32(chunk + 4, static_cast<uint32_t>(padded));
    static constexpr uint8_t kZeroPad[1] = {0};
    const uint32_t offset = writtenBytes_;
    if (!Append(offset, {chunk, {data, len}, {kZeroPad, static_cast<size_t>(padded - len)}}, video)) {
        return VR_REC_ERR_WRITE;
    }
    const auto chunkBytes = static_cast<uint32_t>(kChunkHeaderSize + padded);
    writtenBytes_ += chunkBytes;
    chunkBytes_ += chunkBytes;
    if (video) {
        ++videoFrames_;
        if (!firstVideoSeen_) {
            firstVideoSeen_ = true;
            firstVideoMs_ = timeMs;
        }
        // A clock that steps back counts as no time passed.
        lastElapsedMs_ = timeMs >= firstVideoMs_ ? timeMs - firstVideoMs_ : 0;
    } else {
        audioBytes_ += len;
    }
    if (indexCount_ < AVI_MAX_INDEX_ENTRIES) {
        index_[indexCount_++] = {id, type == AVI_FRAME_VIDEO_KEY ? kKeyFlag : 0u, offset,
                                 static_cast<uint32_t>(padded)};
    }
    return VR_REC_OK;
}

// Header counts, frame-rate correction, index and RIFF size. False on a short write.
bool AviWriter::Finish()
{
    FILE *f = File();
    if (std::fflush(f) != 0) {
        return false;
    }
    // A camera that delivered fewer frames than configured would otherwise play
    // too fast: store the rate measured from the video time stamps.
    if (videoFrames_ > 0) {
        const uint64_t meanMs = lastElapsedMs_ / videoFrames_;
        if (meanMs != 0) {
            const uint64_t measured = 1000 / meanMs;
            if (measured != 0 && measured != video_.u16FrameRate) {
                if (!PatchWord(f, kUsPerFrameOffset, static_cast<uint32_t>(1000000 / measured)) ||
                    !PatchWord(f, kVideoRateOffset, static_cast<uint32_t>(measured))) {
                    return false;
                }
            }
        }
    }
    if (!PatchWord(f, kTotalFramesOffset, videoFrames_) || !PatchWord(f, kVideoLengthOffset, videoFrames_) ||
        !PatchWord(f, kAudioLengthOffset, audioBytes_) || !PatchWord(f, kMoviSizeOffset, chunkBytes_ + 4)) {
        return false;
    }
    uint8_t idx[8];
    PutTag(idx, "idx1");
    PutLe32(idx + 4, indexCount_ * kIndexEntrySize);
    if (!SeekTo(f, writtenBytes_) || !WriteAll(f, idx, sizeof idx) ||
        !WriteAll(f, index_, static_cast<size_t>(indexCount_) * kIndexEntrySize)) {
        return false;
    }
    const uint64_t fileSize = uint64_t{writtenBytes_} + sizeof idx + uint64_t{indexCount_} * kIndexEntrySize;
    return PatchWord(f, kRiffSizeOffset, static_cast<uint32_t>(fileSize - 8)) && std::fflush(f) == 0;
}

int AviWriter::End()
{
    if (!IsOpen()) {
        return VR_REC_ERR_ARG;
    }
    const bool ok = Finish();
    const bool closed = CloseFile();
    // The file is closed either way; an incomplete one is reported, not hidden.
    return ok && closed ? VR_REC_OK : VR_REC_ERR_WRITE;
}

}  // namespace vrrec

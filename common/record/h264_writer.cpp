/*
 * Writes .264 recordings. Begin writes the 16-byte parameter header and resets the counters.
 * WriteFrame appends each caller block whole and indexes key video frames by offset and time since
 * the first video frame. End appends the full 200000-byte index table, with unused entries zero,
 * and closes the file. SetParams takes effect only before Begin.
 */
#include "record/h264_writer.h"

#include <cstring>

#include "record/rec_io.h"

namespace vrrec {

int H264Writer::SetParams(const H264_STREAM_PARAM_S &params)
{
    return SetBeforeBegin(params_, params);
}

void H264Writer::ResetCounters()
{
    indexCount_ = 0;
    lastElapsedMs_ = 0;
    firstVideoMs_ = 0;
    firstVideoSeen_ = false;
    writtenBytes_ = 0;
    std::memset(index_, 0, sizeof index_);
}

int H264Writer::Begin()
{
    uint8_t header[H264_FILE_HEADER_SIZE];
    PutLe32(header, params_.u32FrameRate);
    PutLe32(header + 4, params_.u32Width);
    PutLe32(header + 8, params_.u32Height);
    PutLe32(header + 12, params_.u32AudioCodec);
    const int ret = Create(header, sizeof header);
    if (ret != VR_REC_OK) {
        return ret;
    }
    ResetCounters();
    writtenBytes_ = H264_FILE_HEADER_SIZE;
    return VR_REC_OK;
}

int H264Writer::WriteFrame(const uint8_t *block, uint32_t len, uint32_t timeMs, uint32_t magic, uint32_t key)
{
    if (!IsOpen()) {
        return VR_REC_ERR_ARG;
    }
    // Index offsets are 32-bit: keep the finished file below 4 GiB.
    if (uint64_t{writtenBytes_} + len + H264_INDEX_TRAILER_SIZE > UINT32_MAX) {
        return VR_REC_ERR_ARG;
    }
    const uint32_t offset = writtenBytes_;
    const bool video = magic == H264_MAGIC_VIDEO;
    if (!Append(offset, {{block, len}}, video)) {
        return VR_REC_ERR_WRITE;
    }
    if (video) {
        if (!firstVideoSeen_) {
            firstVideoSeen_ = true;
            firstVideoMs_ = timeMs;
        }
        // Modulo 2^32, so a camera clock that wraps still gives the right elapsed time.
        lastElapsedMs_ = timeMs - firstVideoMs_;
        // Key frames past 25000 entries are still written but not indexed.
        if (key == 1 && indexCount_ < H264_MAX_KEY_ENTRIES) {
            index_[indexCount_++] = {offset, lastElapsedMs_};
        }
    }
    writtenBytes_ += len;
    return VR_REC_OK;
}

int H264Writer::End()
{
    if (!IsOpen()) {
        return VR_REC_ERR_ARG;
    }
    if (!Append(writtenBytes_, {{reinterpret_cast<const uint8_t *>(index_), H264_INDEX_SIZE}}, true)) {
        return VR_REC_ERR_WRITE;
    }
    const bool closed = CloseFile();
    // Counters and index are cleared even when closing failed.
    ResetCounters();
    return closed ? VR_REC_OK : VR_REC_ERR_WRITE;
}

}  // namespace vrrec

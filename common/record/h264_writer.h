// Frame-header (.264) recording writer: the blocks are stored as given, key
// video frames are indexed, and the fixed-size index is appended at the end.
// Not locked: the C layer (H264_* of h264_file.h) holds a mutex around every call.
#pragma once

#include <cstdint>

#include "record/h264_file.h"
#include "record/record_writer.h"

namespace vrrec {

class H264Writer : public RecordWriter {
public:
    H264Writer() = default;

    // VR_REC_ERR_ARG once writing has begun.
    int SetParams(const H264_STREAM_PARAM_S &params);
    int Begin();
    // block: frame header and payload as one block of len bytes.
    int WriteFrame(const uint8_t *block, uint32_t len, uint32_t timeMs, uint32_t magic, uint32_t key);
    // Appends the index and closes the file. When the index cannot be written
    // the file stays open, so that the caller may try again.
    int End();

    struct IndexEntry {
        uint32_t u32Offset;  // file offset of the key frame's header
        uint32_t u32TimeMs;  // ms since the first video frame
    };

private:
    void ResetCounters();

    uint32_t indexCount_ = 0;
    uint32_t lastElapsedMs_ = 0;
    uint32_t firstVideoMs_ = 0;
    bool firstVideoSeen_ = false;
    uint32_t writtenBytes_ = 0;
    H264_STREAM_PARAM_S params_{25, 704, 576, 0};
    IndexEntry index_[H264_MAX_KEY_ENTRIES]{};
};

static_assert(sizeof(H264Writer::IndexEntry) * H264_MAX_KEY_ENTRIES == H264_INDEX_SIZE);

}  // namespace vrrec

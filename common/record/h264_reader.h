// Frame-header (.264) recording reader: frames with their 16-byte headers, the
// key-frame index at the end for seeking. Every length is bounded by the fixed
// frame buffer. Not locked: the C layer (H264_* of h264_file.h) holds a mutex
// around every call.
#pragma once

#include <cstdint>

#include "base/unique_fd.h"
#include "record/h264_file.h"
#include "record/record_reader.h"

namespace vrrec {

class H264Reader : public RecordReader {
public:
    H264Reader() = default;

    // Opens the recording and loads the index behind its "HXFI" header (a file
    // without one plays from the start only). 0 or a VR_REC_* code.
    int Open(const char *path, ReaderVariant variant);
    int Open(vr::UniqueFile file, ReaderVariant variant);

    const H264_STREAM_PARAM_S &Params() const { return params_; }
    int ReadFrame(H264_FRAME_S &frame, bool noHeadroom);
    // To the first key frame at or after position x 10 x seek unit ms; past the
    // last key frame the read position stays.
    int Seek(int32_t position);

    // Stream parameters from the header of a file open for reading.
    static int ReadParams(FILE *f, uint32_t *width, uint32_t *height, uint32_t *audioCodec);

private:
    struct IndexEntry {
        uint32_t u32Offset;  // 0 ends the table
        uint32_t u32TimeMs;
    };
    static_assert(sizeof(IndexEntry) * H264_MAX_KEY_ENTRIES == H264_INDEX_SIZE);

    int Load();
    void LoadIndex();

    uint32_t seekUnit_ = 0;  // 0: no usable index
    H264_STREAM_PARAM_S params_{};
    IndexEntry index_[H264_MAX_KEY_ENTRIES]{};
};

}  // namespace vrrec

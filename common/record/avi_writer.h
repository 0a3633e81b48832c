// AVI recording writer: a fixed 326-byte header, one chunk per frame with the
// index kept in memory, and the header counts and the index written at the end.
// Not locked: the C layer (AVI_* of avi_file.h) holds a mutex around every call.
#pragma once

#include <cstdint>

#include "record/avi_file.h"
#include "record/avi_layout.h"
#include "record/record_writer.h"

namespace vrrec {

class AviWriter : public RecordWriter {
public:
    AviWriter() = default;

    // Stream parameters; VR_REC_ERR_ARG once writing has begun.
    int SetVideoParams(const AVI_VIDEO_PARAM_S &params);
    int SetAudioParams(const AVI_AUDIO_PARAM_S &params);
    int Begin();
    // type: AVI_FRAME_VIDEO_KEY, AVI_FRAME_VIDEO or AVI_FRAME_AUDIO; time in ms.
    int WriteFrame(const uint8_t *data, uint32_t len, uint32_t type, uint64_t timeMs);
    uint32_t WrittenBytes() const { return writtenBytes_; }
    // Writes the counts and the index and closes the file, also after a failure.
    int End();

private:
    void ResetCounters();
    bool Finish();

    uint32_t indexCount_ = 0;
    uint32_t writtenBytes_ = 0;
    uint32_t videoFrames_ = 0;
    uint32_t audioBytes_ = 0;
    uint32_t chunkBytes_ = 0;
    AVI_VIDEO_PARAM_S video_{AVI_VCODEC_H264, 25, 704, 576};
    AVI_AUDIO_PARAM_S audio_{AVI_ACODEC_G726, 1, 8000, 2000, 1, 2};
    uint64_t lastElapsedMs_ = 0;
    uint64_t firstVideoMs_ = 0;
    bool firstVideoSeen_ = false;  // a first frame at time 0 is a valid base too
    avi::IndexEntry index_[AVI_MAX_INDEX_ENTRIES];  // left uninitialised: filled as frames arrive
};

}  // namespace vrrec

// Records camera frames to the SD card as the camera's main service does: one
// AVI or frame-header (.264) file per recording in the directory of its start
// day, and on Close the recording's record in that day's "recdata.db".
//
//   vrrec::SdRecorder rec(sdRoot);                 // e.g. "<IPC root>/tmpfs/sd"
//   rec.Open({2026, 11, 3}, 8 * 3600, vrrec::RecFormat::kAvi, info, 2);
//   rec.WriteFrame(head, payload);                 // frames as libdevnet delivers them
//   rec.Close();
//
// One recorder is used by one thread at a time; separate recorders may run in
// parallel, also into the same day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libdevnet.h"
#include "rec_index.h"

struct AVI_WRITER_S;
struct H264_WRITER_S;

namespace vrrec {

enum class RecFormat { kAvi, kH264 };

struct RecStreamInfo {
    uint32_t u32Width = 1280;
    uint32_t u32Height = 720;
    uint32_t u32FrameRate = 25;
    uint32_t u32AudioCodec = 0;  // 0 G.711 A-law, 1 G.726 16 kbit/s; both 8 kHz mono
};

// Seek unit of the .264 index header: word 100000 gives a seek unit of 100, so a
// playback position p seeks to the first key frame at or after p x 10 x 100 ms,
// i.e. positions count seconds from the start of the recording.
constexpr uint32_t kH264SeekUnitX1000 = 100000;

// The records Close wrote, for callers that want to report them.
struct RecClosed {
    std::string path;
    RecDate startDay;
    std::vector<RecIndexRecord> records;  // first in the start day, then the following days
};

class SdRecorder {
public:
    explicit SdRecorder(std::string sdRoot);
    ~SdRecorder();
    SdRecorder(const SdRecorder &) = delete;
    SdRecorder &operator=(const SdRecorder &) = delete;

    // Starts a recording that begins on a local date at a second of that day.
    // The file is sdRoot/YYYYMMDD/HHMMSS_<type>.avi (or .264). Returns 0, -1 for
    // a bad argument, an open recording or a path longer than an index record
    // holds, else the writer's result code.
    int Open(const RecDate &day, uint32_t startSecond, RecFormat format, const RecStreamInfo &info,
             uint32_t eventType);

    // One frame: the 16-byte frame header and its payload. Video ("HXVF") payloads
    // are access units with 4-byte start codes; audio ("HXAF") payloads are camera
    // audio packets (00 01 L 00 + data) or bare codec data. Frames before the
    // first key frame are dropped, so every recording starts decodable.
    int WriteFrame(const VR_FRAME_HEAD_S &head, const uint8_t *payload);

    // Finishes the file and appends its index record: [start, end) in the start
    // day, end = start + the media time rounded up to whole seconds. A recording
    // that runs past midnight ends at 86400 there and gets a record from 0 in each
    // following day it reaches (same path and size). Returns 0, or the first error.
    int Close(RecClosed *closed = nullptr);

    bool IsOpen() const { return avi_ != nullptr || h264_ != nullptr; }
    const std::string &Path() const { return path_; }

private:
    int WriteVideo(const VR_FRAME_HEAD_S &head, const uint8_t *payload, bool key);
    int WriteAudio(const VR_FRAME_HEAD_S &head, const uint8_t *payload);
    void NoteTime(uint32_t timeStamp, uint32_t durationMs);

    std::string sdRoot_;
    std::string path_;
    RecDate day_;
    uint32_t startSecond_ = 0;
    uint32_t eventType_ = 0;
    RecStreamInfo info_;
    AVI_WRITER_S *avi_ = nullptr;
    H264_WRITER_S *h264_ = nullptr;
    bool keySeen_ = false;
    bool timeSeen_ = false;
    uint32_t firstStamp_ = 0;
    uint64_t mediaEndMs_ = 0;  // end of the last frame, ms after the first
    uint32_t keyFrames_ = 0;
    int error_ = 0;
    std::vector<uint8_t> block_;  // header + payload of a .264 frame
};

}  // namespace vrrec

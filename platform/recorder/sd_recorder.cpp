/*
 * Writes one recording at a time as an AVI or .264 file under the SD root, then indexes it. Open
 * checks its arguments, creates the day directory, reserves a unique file name and starts one of
 * the two writers; that writer's handle is also what marks the recorder open. WriteFrame drops
 * frames until the first key frame, then hands each frame to WriteVideo or WriteAudio, which write
 * through the active writer and extend the media end through NoteTime. Close ends the file, turns
 * the media time into whole seconds and appends an index record to each day the recording reaches.
 */
#include "sd_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/avi_file.h"
#include "record/h264_file.h"
#include "sample_media.h"

namespace vrrec {

namespace {

constexpr uint32_t kAudioFrameMs = 20;

bool HasAudioPacketHeader(const uint8_t *p, uint32_t len)
{
    // True for 00 01 L 00 followed by exactly 2*L bytes, for example len 164 with L = 80. Bare
    // codec data fails the length check.
    return len >= 4 && p[0] == 0x00 && p[1] == 0x01 && p[3] == 0x00 && uint32_t{p[2]} * 2 == len - 4;
}

AVI_AUDIO_PARAM_S AviAudioParams(uint32_t codec)
{
    // Codec 1 selects the G.726 parameters; any other value gets the G.711 ones.
    if (codec == 1) {
        return {AVI_ACODEC_G726, 1, 8000, 2000, 1, 2};
    }
    return {AVI_ACODEC_G711, 1, 8000, 8000, 1, 8};
}

uint64_t FileSize(const std::string &path)
{
    struct stat st {};
    // Gives 0 when stat fails, so a missing file is indexed with size 0.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

SdRecorder::SdRecorder(std::string sdRoot) : sdRoot_(std::move(sdRoot)) {}

SdRecorder::~SdRecorder()
{
    // Closes a recording left open and drops its result code; the index records are still
    // appended.
    if (IsOpen()) {
        (void)Close();
    }
}

int SdRecorder::Open(const RecDate &day, uint32_t startSecond, RecFormat format, const RecStreamInfo &info,
                     uint32_t eventType)
{
    // A frame rate of zero is rejected because WriteVideo divides by it. Rates above 0xffff are
    // rejected because the AVI video parameters hold the rate in 16 bits.
    if (IsOpen() || startSecond >= kSecondsPerDay || vr::DaysInMonth(day.year, day.month) < day.day ||
        day.day < 1 || info.u32FrameRate == 0 || info.u32FrameRate > 0xffff) {
        return -1;
    }
    const std::string dayDir = sdRoot_ + "/" + DayDirName(day);
    if (!MakeDirs(dayDir)) {
        return -1;
    }
    const char *ext = format == RecFormat::kAvi ? "avi" : "264";
    char name[64];
    // For example, startSecond 30000 with event type 2 gives "082000_2".
    std::snprintf(name, sizeof name, "%02u%02u%02u_%u", startSecond / 3600, startSecond / 60 % 60,
                  startSecond % 60, eventType);
    // Reserve the name by creating the file exclusively: recorders of several
    // streams may start in the same second with the same event type.
    std::string path;
    for (int n = 0;; ++n) {
        path = dayDir + "/" + name + (n == 0 ? std::string() : "_" + std::to_string(n)) + "." + ext;
        // The path must fit szPath of an index record with room for its terminator. Open gives up
        // after the suffix _999.
        if (path.size() >= sizeof(RecIndexRecord::szPath) || n > 999) {
            return -1;
        }
        // O_EXCL makes creation fail with EEXIST when another recorder already holds the name, and
        // the next suffix (_1, _2, ...) is then tried. The empty file is closed here and opened
        // again by the writer.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }

    int ret = 0;
    if (format == RecFormat::kAvi) {
        ret = AVI_CreateWriter(&avi_, path.c_str());
        const AVI_VIDEO_PARAM_S video{AVI_VCODEC_H264, static_cast<uint16_t>(info.u32FrameRate),
                                      info.u32Width, info.u32Height};
        const AVI_AUDIO_PARAM_S audio = AviAudioParams(info.u32AudioCodec);
        if (ret == 0) {
            ret = AVI_SetVideoStreamParams(avi_, &video);
        }
        if (ret == 0) {
            ret = AVI_SetAudioStreamParams(avi_, &audio);
        }
        if (ret == 0) {
            ret = AVI_BeginWriting(avi_);
        }
        // A writer that was created but could not start is destroyed, so IsOpen stays false.
        if (ret != 0 && avi_ != nullptr) {
            AVI_DestroyWriter(avi_);
            avi_ = nullptr;
        }
    } else {
        ret = H264_CreateWriter(&h264_, path.c_str());
        const H264_STREAM_PARAM_S params{info.u32FrameRate, info.u32Width, info.u32Height,
                                         info.u32AudioCodec};
        if (ret == 0) {
            ret = H264_SetVAStreamParams(h264_, &params);
        }
        if (ret == 0) {
            ret = H264_BeginWriting(h264_);
        }
        if (ret != 0 && h264_ != nullptr) {
            H264_DestroyWriter(h264_);
            h264_ = nullptr;
        }
    }
    // The reserved empty file is removed on any writer failure.
    if (ret != 0) {
        ::unlink(path.c_str());
        return ret;
    }
    // Per-recording state is reset only after success, so a failed Open leaves the recorder closed
    // with no stale path.
    path_ = path;
    day_ = day;
    startSecond_ = startSecond;
    eventType_ = eventType;
    info_ = info;
    keySeen_ = false;
    timeSeen_ = false;
    firstStamp_ = 0;
    mediaEndMs_ = 0;
    keyFrames_ = 0;
    error_ = 0;
    return 0;
}

void SdRecorder::NoteTime(uint32_t timeStamp, uint32_t durationMs)
{
    // The first timestamp after Open becomes time zero.
    if (!timeSeen_) {
        timeSeen_ = true;
        firstStamp_ = timeStamp;
    }
    // Modulo 2^32 like the camera's millisecond clock.
    const uint64_t end = uint64_t{timeStamp - firstStamp_} + durationMs;
    // For example, a first stamp of 0xFFFFFF00 and a stamp of 0x00000100 give a difference of 512
    // ms. A difference of 2^31 or more is treated as a stamp before the first and ignored, and
    // mediaEndMs_ never shrinks.
    if (end > mediaEndMs_ && timeStamp - firstStamp_ < 0x80000000u) {
        mediaEndMs_ = end;
    }
}

int SdRecorder::WriteVideo(const VR_FRAME_HEAD_S &head, const uint8_t *payload, bool key)
{
    int ret = 0;
    if (avi_ != nullptr) {
        ret = AVI_WriteFrame(avi_, payload, head.u32Len, key ? AVI_FRAME_VIDEO_KEY : AVI_FRAME_VIDEO,
                             head.u32TimeStamp);
    } else {
        VR_FRAME_HEAD_S stored = head;
        // The stored flag is rewritten to 1 or 0 so it agrees with how WriteFrame detected the key
        // frame.
        stored.u32Flag = key ? 1 : 0;
        // block_ is reused from frame to frame; it holds the header copy followed by the payload.
        block_.resize(sizeof stored + head.u32Len);
        std::memcpy(block_.data(), &stored, sizeof stored);
        std::memcpy(block_.data() + sizeof stored, payload, head.u32Len);
        ret = H264_WriteFrame(h264_, block_.data(), static_cast<uint32_t>(block_.size()), head.u32TimeStamp,
                              H264_MAGIC_VIDEO, key ? 1 : 0);
    }
    if (ret == 0) {
        keyFrames_ += key ? 1 : 0;
        // Each video frame lasts 1000 / frame rate ms by integer division, for example 40 ms at 25
        // fps and 33 ms at 30 fps.
        NoteTime(head.u32TimeStamp, 1000 / info_.u32FrameRate);
    }
    return ret;
}

int SdRecorder::WriteAudio(const VR_FRAME_HEAD_S &head, const uint8_t *payload)
{
    const bool packet = HasAudioPacketHeader(payload, head.u32Len);
    int ret = 0;
    if (avi_ != nullptr) {
        // AVI audio chunks hold the bare codec data.
        const uint32_t skip = packet ? 4 : 0;
        ret = AVI_WriteFrame(avi_, payload + skip, head.u32Len - skip, AVI_FRAME_AUDIO, head.u32TimeStamp);
    } else {
        // Audio in .264 files keeps the camera's packet header.
        VR_FRAME_HEAD_S stored = head;
        block_.clear();
        if (packet) {
            // The header slot is zero-filled here and overwritten by the memcpy below. The stored
            // length stays head.u32Len because the payload already carries its packet header.
            block_.resize(sizeof stored);
            block_.insert(block_.end(), payload, payload + head.u32Len);
        } else {
            const std::vector<uint8_t> wrapped = MakeAudioPacket(payload, head.u32Len);
            // Wrapping adds the 4-byte header, so the stored length grows, for example from 160 to
            // 164.
            stored.u32Len = static_cast<uint32_t>(wrapped.size());
            block_.resize(sizeof stored);
            block_.insert(block_.end(), wrapped.begin(), wrapped.end());
        }
        std::memcpy(block_.data(), &stored, sizeof stored);
        ret = H264_WriteFrame(h264_, block_.data(), static_cast<uint32_t>(block_.size()), head.u32TimeStamp,
                              H264_MAGIC_AUDIO, 0);
    }
    if (ret == 0) {
        // Every audio frame counts as 20 ms, whatever its size.
        NoteTime(head.u32TimeStamp, kAudioFrameMs);
    }
    return ret;
}

int SdRecorder::WriteFrame(const VR_FRAME_HEAD_S &head, const uint8_t *payload)
{
    // A null payload is accepted only with length 0. Lengths above VR_REC_FRAME_BUF_SIZE are
    // rejected before anything is written.
    if (!IsOpen() || (payload == nullptr && head.u32Len != 0) || head.u32Len > VR_REC_FRAME_BUF_SIZE) {
        return -1;
    }
    int ret = 0;
    if (head.u32Magic == VR_FRAME_MAGIC_VIDEO) {
        // A frame is key when its header flag is 1, or when the byte after a 4-byte start code has
        // type 7 (SPS).
        const bool key = head.u32Flag == 1 || (head.u32Len >= 5 && (payload[4] & 0x1f) == 7);
        keySeen_ = keySeen_ || key;
        // Dropped frames also return 0, so callers cannot tell them from written ones.
        if (!keySeen_) {
            return 0;
        }
        ret = WriteVideo(head, payload, key);
    } else if (head.u32Magic == VR_FRAME_MAGIC_AUDIO) {
        // Audio before the first key frame is dropped too, so no recording starts with sound
        // alone.
        if (!keySeen_) {
            return 0;
        }
        ret = WriteAudio(head, payload);
    } else {
        // An unknown magic fails without setting error_.
        return -1;
    }
    // Only the first write failure is kept, and Close reports it even if later frames succeed.
    if (ret != 0 && error_ == 0) {
        error_ = ret;
    }
    return ret;
}

int SdRecorder::Close(RecClosed *closed)
{
    if (!IsOpen()) {
        return -1;
    }
    // The returned code follows this order: a frame write error first, then a failure ending the
    // file, then a failed index append.
    int ret = error_;
    int endRet = 0;
    if (avi_ != nullptr) {
        endRet = AVI_DestroyWriter(avi_);
        avi_ = nullptr;
    } else {
        // The index header goes in front of the index the writer appends.
        uint8_t header[H264_INDEX_HEADER_SIZE];
        // The key-frame count in the header is capped at H264_MAX_KEY_ENTRIES.
        const H264_INDEX_HEADER_S words{
            H264_MAGIC_INDEX, H264_INDEX_SIZE, kH264SeekUnitX1000,
            keyFrames_ < H264_MAX_KEY_ENTRIES ? keyFrames_ : H264_MAX_KEY_ENTRIES};
        std::memcpy(header, &words, sizeof header);
        endRet = H264_WriteFrame(h264_, header, sizeof header, 0, H264_MAGIC_INDEX, 0);
        const int destroyRet = H264_DestroyWriter(h264_);
        h264_ = nullptr;
        // The destroy result is reported only when the header write succeeded.
        if (endRet == 0) {
            endRet = destroyRet;
        }
    }
    if (ret == 0) {
        ret = endRet;
    }

    const uint64_t size = FileSize(path_);
    // Rounds up to whole seconds, with a one-second minimum: 4040 ms gives 5 s and a recording
    // with no frames gives 1 s.
    const uint64_t seconds = (mediaEndMs_ + 999) / 1000;
    uint64_t end = uint64_t{startSecond_} + (seconds == 0 ? 1 : seconds);
    RecClosed result;
    result.path = path_;
    result.startDay = day_;
    RecDate day = day_;
    uint32_t start = startSecond_;
    // A recording past midnight is listed in every day it reaches.
    for (;;) {
        // For example, start 86390 with 25001 ms gives end 86416. The start day gets [86390,
        // 86400); end then becomes 16, and the next day gets [0, 16).
        const uint32_t dayEnd = end > kSecondsPerDay ? kSecondsPerDay : static_cast<uint32_t>(end);
        RecIndexRecord rec{};
        MakeIndexRecord(rec, path_, eventType_, start, dayEnd,
                        static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size));
        // A failed append sets -1 only when no earlier error is pending; the record still goes
        // into the result.
        if (AppendIndexRecord(sdRoot_ + "/" + DayDirName(day), rec) != 0 && ret == 0) {
            ret = -1;
        }
        result.records.push_back(rec);
        if (end <= kSecondsPerDay) {
            break;
        }
        end -= kSecondsPerDay;
        start = 0;
        day = vr::NextDay(day);
    }
    if (closed != nullptr) {
        *closed = std::move(result);
    }
    // With both writer pointers already null, clearing the path also leaves Path() empty.
    path_.clear();
    return ret;
}

}  // namespace vrrec

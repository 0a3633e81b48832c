// thread_PlayBack: sends one recording on the playback channel (3) of the
// client's session, in real time by the video time stamps.
//
// Every frame goes out behind its 16-byte frame header. Parameter-set frames
// (SEI, SPS, PPS) that carry no picture are held back and sent together with
// the next picture, so that a client always receives them in one piece with the
// key frame they belong to. Position requests (.264 files only) and pause are
// polled between frames; the end marker is sent on every exit.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "base/unique_fd.h"
#include "base/vr_le.h"
#include "libdevnet.h"
#include "libp2papi.h"
#include "playback/pb_client.h"
#include "playback/pb_internal.h"
#include "playback/playback.h"
#include "record/avi_reader.h"
#include "record/h264_reader.h"
#include "registry/platform_record.h"
#include "thread/slot_worker.h"

namespace vr::playback {

namespace {

constexpr uint32_t kHeadSize = 16;
constexpr uint32_t kMaxFrame = 524288;          // largest frame payload sent
constexpr uint32_t kMaxHeldParams = 64 * 1024;  // parameter sets held for the next picture
constexpr uint32_t kFrameHint = 0x40000;        // size hint of an ordinary frame
constexpr uint32_t kMarkerHint = 0x100000;      // size hint of the markers
constexpr uint32_t kFirstDelayMs = 40;          // pacing before the first video frame
constexpr uint32_t kOddGapDelayMs = 55;         // pacing after a gap outside 1..1000 ms
constexpr uint32_t kPauseStepMs = 100;
constexpr uint32_t kRetryMs = 10;         // after a full send buffer
constexpr uint32_t kMarkerRetryMs = 100;  // position marker after a full send buffer
constexpr int kEndMarkerTries = 100;      // end marker: up to about a second

bool IsParamSet(uint32_t nal)
{
    return nal == 6 || nal == 7 || nal == 8;
}

// True when an access unit holds a picture (a slice NAL unit, types 1 to 5)
// behind its leading NAL unit; the first start code is at offset 0.
bool HoldsSlice(const uint8_t *p, uint32_t len)
{
    for (uint32_t i = 4; i + 3 < len; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const uint32_t nal = p[i + 3] & 0x1f;
            if (nal >= 1 && nal <= 5) {
                return true;
            }
            i += 2;
        }
    }
    return false;
}

void PutHead(uint8_t *p, uint32_t magic, uint32_t len, uint32_t stamp, uint32_t flag)
{
    vr::PutLe32(p, magic);
    vr::PutLe32(p + 4, len);
    vr::PutLe32(p + 8, stamp);
    vr::PutLe32(p + 12, flag);
}

// One frame as read from the recording.
struct SourceFrame {
    uint32_t magic = 0;
    uint32_t stamp = 0;
    uint32_t flag = 0;
    const uint8_t *data = nullptr;
    uint32_t len = 0;
};

class Player {
public:
    Player(int slot, std::stop_token stop)
        : lock_(all_info.sAVClient[slot].mutex), c_(g_sPbClient[slot]),
          tag_(static_cast<uint32_t>(all_info.sAVClient[slot].s32Handle.load())), stop_(std::move(stop))
    {
    }

    void Run();

private:
    bool Stopped() const { return stop_.stop_requested(); }
    bool Open();
    void CloseReader();
    bool ReadFrame(SourceFrame *f);
    // Builds the next frame to send in buf_; false ends the playback.
    bool Prepare();
    bool ApplyPosition();
    void Pace(uint32_t stamp);
    void Finish();

    std::mutex &lock_;  // the slot lock
    VR_PB_CLIENT_S &c_;
    uint32_t tag_ = 0;
    std::stop_token stop_;
    char path_[128] = {};
    RecKind kind_ = RecKind::kAvi;
    std::unique_ptr<vrrec::AviReader> avi_;
    std::unique_ptr<vrrec::H264Reader> h264_;

    std::unique_ptr<uint8_t[]> buf_;   // frame header + payload
    std::unique_ptr<uint8_t[]> held_;  // parameter sets waiting for their picture
    uint32_t heldLen_ = 0;
    uint32_t heldFlag_ = 0;

    bool pending_ = false;  // buf_ holds a frame still to send
    uint32_t pendingLen_ = 0;
    bool haveStamp_ = false;
    uint32_t lastStamp_ = 0;
    uint32_t delayMs_ = kFirstDelayMs;
};

bool Player::Open()
{
    vr::UniqueFile file;
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::memcpy(path_, c_.szPbPath, sizeof(path_) - 1);
        file = std::move(c_.pPbFile);
    }
    switch (KindOfPath(path_, &kind_)) {
        case KindCheck::kNoExtension:
            printf("thread_PlayBack: filename error(%s).\n", path_);
            return false;
        case KindCheck::kUnsupported:
            printf("thread_PlayBack: no support format(%s)!\n", path_);
            return false;
        case KindCheck::kOk:
            break;
    }
    // The preparation opened the file once, by the path it checked; the reader takes it over.
    int ret = VR_REC_ERR_OPEN;
    if (kind_ == RecKind::kH264) {
        h264_.reset(new (std::nothrow) vrrec::H264Reader);
        ret = h264_ ? h264_->Open(std::move(file), vrrec::ReaderVariant::kLink) : VR_REC_ERR_NOMEM;
    } else {
        avi_.reset(new (std::nothrow) vrrec::AviReader);
        ret = avi_ ? avi_->Open(std::move(file), vrrec::ReaderVariant::kLink, false) : VR_REC_ERR_NOMEM;
    }
    if (ret != 0) {
        CloseReader();
        printf("thread_PlayBack: open file(%s) failed!\n", path_);
        return false;
    }
    return true;
}

void Player::CloseReader()
{
    avi_.reset();
    h264_.reset();
}

bool Player::ReadFrame(SourceFrame *f)
{
    if (h264_) {
        H264_FRAME_S fr{};
        if (h264_->ReadFrame(fr, true) != 0) {
            return false;
        }
        *f = SourceFrame{fr.u32Magic, static_cast<uint32_t>(fr.u64Time), fr.u32Flag, fr.pData, fr.u32Len};
        return true;
    }
    AVI_FRAME_S fr{};
    if (!avi_ || avi_->ReadFrame(fr, true) != 0) {
        return false;
    }
    const uint32_t magic = fr.u32Type == AVI_READ_VIDEO   ? VR_FRAME_MAGIC_VIDEO
                           : fr.u32Type == AVI_READ_AUDIO ? VR_FRAME_MAGIC_AUDIO
                                                          : 0;
    *f = SourceFrame{magic, static_cast<uint32_t>(fr.u64Time / 10000), fr.u32Key, fr.pData, fr.u32Len};
    return true;
}

void Player::Pace(uint32_t stamp)
{
    if (haveStamp_) {
        const int64_t gap = static_cast<int64_t>(stamp) - static_cast<int64_t>(lastStamp_);
        delayMs_ = (gap >= 1 && gap <= 1000) ? static_cast<uint32_t>(gap - 5) : kOddGapDelayMs;
    }
    vr::SleepUnlessStopped(stop_, std::chrono::milliseconds(delayMs_));
    haveStamp_ = true;
    lastStamp_ = stamp;
}

bool Player::Prepare()
{
    // Parameter sets are read on without sending; a stop still ends the reading.
    while (!Stopped()) {
        SourceFrame f;
        if (!ReadFrame(&f)) {
            return false;  // end of the recording, or a frame it cannot deliver
        }
        if (f.len > kMaxFrame) {
            printf("thread_PlayBack: Big frame(%d)***\n", f.len);
            return false;
        }
        if (f.magic == VR_FRAME_MAGIC_AUDIO) {
            const uint8_t *data = f.data;
            uint32_t len = f.len;
            // .264 files keep the camera's 4-byte audio packet header.
            if (kind_ == RecKind::kH264 && (len == 164 || len == 44)) {
                data += 4;
                len -= 4;
            }
            std::memcpy(buf_.get() + kHeadSize, data, len);
            PutHead(buf_.get(), VR_FRAME_MAGIC_AUDIO, len, f.stamp, f.flag);
            pendingLen_ = kHeadSize + len;
            return true;
        }
        if (f.magic != VR_FRAME_MAGIC_VIDEO) {
            printf("thread_PlayBack: unknown frame(0x%x)\n", f.magic);
            return false;
        }

        const uint32_t nal = f.len > 4 ? (f.data[4] & 0x1f) : 0;
        if (IsParamSet(nal) && !HoldsSlice(f.data, f.len)) {
            if (heldLen_ + f.len > kMaxHeldParams) {
                printf("thread_PlayBack: %u bytes of parameter sets without a picture dropped\n", heldLen_);
                heldLen_ = 0;
            }
            if (f.len <= kMaxHeldParams) {
                if (heldLen_ == 0) {
                    heldFlag_ = f.flag;
                }
                std::memcpy(held_.get() + heldLen_, f.data, f.len);
                heldLen_ += f.len;
            }
            continue;
        }
        // A picture: the held parameter sets go out in front of it, with the
        // flag of the first of them.
        uint32_t flag = f.flag;
        uint32_t lead = 0;
        if (heldLen_ > 0) {
            if (heldLen_ + f.len <= kMaxFrame) {
                std::memcpy(buf_.get() + kHeadSize, held_.get(), heldLen_);
                lead = heldLen_;
                flag = heldFlag_;
            } else {
                printf("thread_PlayBack: %u bytes of parameter sets dropped\n", heldLen_);
            }
            heldLen_ = 0;
        }
        std::memcpy(buf_.get() + kHeadSize + lead, f.data, f.len);
        PutHead(buf_.get(), VR_FRAME_MAGIC_VIDEO, lead + f.len, f.stamp, flag);
        pendingLen_ = kHeadSize + lead + f.len;
        Pace(f.stamp);
        return true;
    }
    return false;
}

bool Player::ApplyPosition()
{
    int32_t pos = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        pos = c_.s32PbPos;
        c_.s32PbPos = 0;
    }
    if (h264_) {
        if (h264_->Seek(pos) != 0) {
            printf("thread_PlayBack: seek(%d) failed\n", pos);
            return false;
        }
        haveStamp_ = false;
        delayMs_ = kFirstDelayMs;
        heldLen_ = 0;  // parameter sets of the old position
    }
    // AVI recordings are not repositioned; the client still learns that its
    // request has been handled.
    uint8_t marker[kHeadSize];
    PutHead(marker, VR_PB_MAGIC_POS, 0, 0, 0);
    for (;;) {
        const int ret = VR_P2P_WriteFrameExt(tag_, VR_P2P_CHN_PLAYBACK, marker, kHeadSize, kMarkerHint);
        if (ret == 0) {
            puts("send pos flag success");
            return true;
        }
        if (ret != VR_P2P_ERR_BUFFER_FULL) {
            printf("send pos flag failed(s32Ret=%d)\n", ret);
            return false;
        }
        printf("VR_P2P_WriteFrame0 failed(%d)\n", ret);
        if (!vr::SleepUnlessStopped(stop_, std::chrono::milliseconds(kMarkerRetryMs))) {
            return false;
        }
    }
}

void Player::Run()
{
    buf_.reset(new (std::nothrow) uint8_t[kHeadSize + kMaxFrame]);
    held_.reset(new (std::nothrow) uint8_t[kMaxHeldParams]);
    if (!buf_ || !held_) {
        puts("thread_PlayBack malloc error");
        Finish();
        return;
    }
    if (Open()) {
        while (!Stopped()) {
            if (c_.bPbPause == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPauseStepMs));
                continue;
            }
            if (c_.s32PbPos != 0) {
                if (!ApplyPosition()) {
                    break;
                }
                continue;
            }
            if (!pending_) {
                if (!Prepare()) {
                    break;
                }
                pending_ = true;
                if (Stopped()) {
                    break;
                }
            }
            const uint32_t hint = pendingLen_ > kFrameHint ? pendingLen_ : kFrameHint;
            const int ret = VR_P2P_WriteFrameExt(tag_, VR_P2P_CHN_PLAYBACK, buf_.get(), pendingLen_, hint);
            if (ret == VR_P2P_ERR_BUFFER_FULL) {
                printf("VR_P2P_WriteFrame failed(%d)\n", ret);
                std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
                continue;
            }
            if (ret != 0) {
                printf("thread_PlayBack: VR_P2P_WriteFrame failed(s32Ret=%d)\n", ret);
                break;
            }
            pending_ = false;
        }
    }
    Finish();
}

void Player::Finish()
{
    CloseReader();
    buf_.reset();
    held_.reset();
    {
        std::lock_guard<std::mutex> lock(lock_);
        c_.bPbIdle = 1;
        c_.bPbPause = 0;
        std::memset(c_.szPbPath, 0, sizeof(c_.szPbPath));
        c_.pPbFile.reset();
    }
    uint8_t marker[kHeadSize];
    PutHead(marker, VR_PB_MAGIC_END, 0, 0, 0);
    int ret = VR_P2P_ERR_BUFFER_FULL;
    for (int i = 0; i < kEndMarkerTries && ret == VR_P2P_ERR_BUFFER_FULL; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
        }
        ret = VR_P2P_WriteFrameExt(tag_, VR_P2P_CHN_PLAYBACK, marker, kHeadSize, kMarkerHint);
    }
    if (ret != 0) {
        printf("VR_P2P_WriteFrame: playbakc end failed(%d)\n", ret);
    }
    puts("thread_PlayBack: playback end.");
}

}  // namespace

void thread_PlayBack(int slot, std::stop_token stop)
{
    if (slot < 0 || slot >= VR_MAX_CLIENT) {
        return;
    }
    Player player(slot, std::move(stop));
    player.Run();
}

}  // namespace vr::playback

// thread_RecUpload: sends a recording file as it is stored, in packets on the
// upload channel (5) of the client's session. The packet size and the pause
// after each packet follow the session's send backlog, so a slow link gets
// small packets and a fast one large packets.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "base/vr_le.h"
#include "core/platform.h"
#include "libp2papi.h"
#include "playback/pb_internal.h"
#include "playback/playback.h"

namespace vr::playback {

namespace {

constexpr uint32_t kMaxChunk = 65536;
constexpr uint32_t kFirstChunk = 32768;
constexpr uint32_t kPauseStepMs = 10;
constexpr uint32_t kRetryMs = 40;  // after a full send buffer

struct Pacing {
    uint32_t chunk;
    uint32_t sleepMs;
};

// Next packet size and pause by the backlog (bytes) the last send reported.
Pacing PacingFor(uint32_t backlog)
{
    if (backlog == 0) {
        return {65536, 10};
    }
    if (backlog < 65536) {
        return {32768, 20};
    }
    if (backlog < 131072) {
        return {16384, 40};
    }
    if (backlog < 262144) {
        return {8192, 80};
    }
    return {4096, 120};
}

struct FileCloser {
    void operator()(FILE *f) const { (void)std::fclose(f); }  // read only
};

class Uploader {
public:
    explicit Uploader(VR_AV_CLIENT_S &c) : c_(c) {}
    void Run();

private:
    FILE *Open();
    // Sends the packet in buf_, retrying while the send buffer is full.
    // 0, or the error that ends the upload (-1 when stopped).
    int SendPacket(uint32_t len, uint32_t *backlog);
    void Finish();

    VR_AV_CLIENT_S &c_;
    int handle_ = -1;
    char path_[128] = {};
    std::unique_ptr<uint8_t[]> buf_;
    int seconds_ = 0;
};

FILE *Uploader::Open()
{
    {
        std::lock_guard<std::mutex> lock(c_.mutex);
        std::memcpy(path_, c_.szUpPath, sizeof(path_) - 1);
    }
    RecKind kind = RecKind::kAvi;
    switch (KindOfPath(path_, &kind)) {
        case KindCheck::kNoExtension:
            printf("thread_RecUpload: filename error(%s).\n", path_);
            return nullptr;
        case KindCheck::kUnsupported:
            printf("thread_RecUpload: no support format(%s)!\n", path_);
            return nullptr;
        case KindCheck::kOk:
            break;
    }
    FILE *f = std::fopen(path_, "rb");
    if (f == nullptr) {
        printf("thread_RecUpload: open file(%s) failed!\n", path_);
    }
    return f;
}

int Uploader::SendPacket(uint32_t len, uint32_t *backlog)
{
    for (;;) {
        const int ret = VR_P2P_UploadStream(handle_, VR_P2P_CHN_UPLOAD, buf_.get(), len, backlog);
        if (ret != VR_P2P_ERR_BUFFER_FULL) {
            return ret;
        }
        SleepUnless(kRetryMs, c_.bUpStop);
        while (c_.bUpPause == 1 && c_.bUpStop == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseStepMs));
        }
        if (c_.bUpStop != 0) {
            return -1;
        }
    }
}

void Uploader::Run()
{
    handle_ = c_.s32Handle;
    buf_.reset(new (std::nothrow) uint8_t[VR_UP_HEAD_SIZE + kMaxChunk]);
    if (!buf_) {
        puts("thread_RecUpload malloc error");
        Finish();
        return;
    }
    std::unique_ptr<FILE, FileCloser> file(Open());
    if (!file) {
        Finish();
        return;
    }

    using Clock = std::chrono::steady_clock;
    uint32_t chunk = kFirstChunk;
    bool first = true;
    auto lastReport = Clock::now();
    uint64_t bytesSinceReport = 0;
    int packetsSinceReport = 0;
    while (c_.bUpStop == 0) {
        if (c_.bUpPause == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseStepMs));
            continue;
        }
        const size_t n = std::fread(buf_.get() + VR_UP_HEAD_SIZE, 1, chunk, file.get());
        const bool end = n == 0;
        const uint8_t kind = first ? VR_UP_KIND_FIRST : end ? VR_UP_KIND_END : VR_UP_KIND_DATA;
        vr::PutLe32(buf_.get(), VR_UP_MAGIC);
        vr::PutLe32(buf_.get() + 4, static_cast<uint32_t>(n));
        buf_[8] = kind;
        buf_[9] = buf_[10] = buf_[11] = 0;

        const auto now = Clock::now();
        if (now - lastReport > std::chrono::milliseconds(999)) {
            printf("VR_Send_UploadDatas 1seconds send %d KB FrameCount=%d\n",
                   static_cast<int>(bytesSinceReport / 1024), packetsSinceReport);
            bytesSinceReport = 0;
            packetsSinceReport = 0;
            lastReport = now;
            ++seconds_;
        }

        uint32_t backlog = 0;
        const int ret = SendPacket(VR_UP_HEAD_SIZE + static_cast<uint32_t>(n), &backlog);
        if (ret != 0) {
            if (c_.bUpStop == 0) {
                printf("thread_RecUpload: VR_P2P_UploadStream failed(s32Ret=%d)\n", ret);
            }
            break;
        }
        first = false;
        bytesSinceReport += n;
        ++packetsSinceReport;
        if (end) {
            puts("thread_RecUpload end file");
            break;
        }
        const Pacing next = PacingFor(backlog);
        chunk = next.chunk;
        SleepUnless(next.sleepMs, c_.bUpStop);
    }
    Finish();
}

void Uploader::Finish()
{
    buf_.reset();
    {
        std::lock_guard<std::mutex> lock(c_.mutex);
        c_.bUpStop = 1;
        c_.bUpPause = 0;
        std::memset(c_.szUpPath, 0, sizeof(c_.szUpPath));
    }
    printf("thread_RecUpload end,use %d seconds.\n", seconds_);
}

}  // namespace

void thread_RecUpload(int slot)
{
    if (slot < 0 || slot >= VR_MAX_CLIENT) {
        return;
    }
    Uploader uploader(all_info.sAVClient[slot]);
    uploader.Run();
}

}  // namespace vr::playback

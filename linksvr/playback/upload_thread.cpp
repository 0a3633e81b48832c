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

#include "base/unique_fd.h"
#include "base/vr_le.h"
#include "libp2papi.h"
#include "playback/pb_client.h"
#include "playback/pb_internal.h"
#include "playback/playback.h"
#include "registry/platform_record.h"
#include "thread/slot_worker.h"

namespace vr::playback {

namespace {

// Largest payload read into one packet; buf_ is sized for the header plus this many bytes, and
// PacingFor never asks for more.
constexpr uint32_t kMaxChunk = 65536;
// Size of the first read, used before any send has reported a backlog.
constexpr uint32_t kFirstChunk = 32768;
constexpr uint32_t kPauseStepMs = 10;
constexpr uint32_t kRetryMs = 40;  // after a full send buffer

// chunk is the number of bytes to read for the next packet; sleepMs is the pause after the packet
// just sent.
struct Pacing {
    uint32_t chunk;
    uint32_t sleepMs;
};

// Next packet size and pause by the backlog (bytes) the last send reported.
Pacing PacingFor(uint32_t backlog)
{
    // Each higher backlog band gives a smaller packet and a longer pause. Example: a backlog of
    // 100000 bytes is at least 65536 and below 131072, so the next packet carries 16384 bytes
    // after a 40 ms pause.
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

// Run allocates the buffer, takes the file from the slot, then reads, frames and sends packets
// until the file ends, a send fails or a stop is requested; Finish ends every path and releases
// the slot's upload state.
class Uploader {
public:
    Uploader(int slot, std::stop_token stop)
        : lock_(all_info.sAVClient[slot].mutex), c_(g_sPbClient[slot]), handle_(all_info.sAVClient[slot].s32Handle),
          stop_(std::move(stop))
    {
    }
    void Run();

private:
    vr::UniqueFile Open();
    // Sends the packet in buf_, retrying while the send buffer is full.
    // 0, or the error that ends the upload (-1 when stopped).
    int SendPacket(uint32_t len, uint32_t *backlog);
    void WhilePaused();
    void Finish();

    std::mutex &lock_;  // the slot lock
    VR_PB_CLIENT_S &c_;
    // The session handle as it was when the thread started; every send goes to that session.
    int handle_ = -1;
    std::stop_token stop_;
    char path_[128] = {};
    std::unique_ptr<uint8_t[]> buf_;
    // Number of one-second report intervals passed, printed by Finish as the upload's duration.
    int seconds_ = 0;
};

// Copies the path and moves the file out of c_.pUpFile under the slot lock, so the slot no longer
// holds the file; copying one byte less than path_ keeps its zeroed last byte as a terminator.
vr::UniqueFile Uploader::Open()
{
    vr::UniqueFile file;
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::memcpy(path_, c_.szUpPath, sizeof(path_) - 1);
        file = std::move(c_.pUpFile);
    }
    // The kind is only checked here; the upload sends the file's bytes as stored, whatever the
    // kind.
    RecKind kind = RecKind::kAvi;
    switch (KindOfPath(path_, &kind)) {
        case KindCheck::kNoExtension:
            printf("thread_RecUpload: filename error(%s).\n", path_);
            return {};
        case KindCheck::kUnsupported:
            printf("thread_RecUpload: no support format(%s)!\n", path_);
            return {};
        case KindCheck::kOk:
            break;
    }
    // The preparation opened the file once, by the path it checked.
    if (!file) {
        printf("thread_RecUpload: open file(%s) failed!\n", path_);
    }
    return file;
}

void Uploader::WhilePaused()
{
    // bUpPause is read without the slot lock; the wait ends on resume or on a stop.
    while (c_.bUpPause == 1 && !stop_.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseStepMs));
    }
}

// The same buffer and length are sent again after each full-buffer result, so a packet is never
// skipped or split; backlog ends up holding what the last call reported.
int Uploader::SendPacket(uint32_t len, uint32_t *backlog)
{
    for (;;) {
        const int ret = VR_P2P_UploadStream(handle_, VR_P2P_CHN_UPLOAD, buf_.get(), len, backlog);
        if (ret != VR_P2P_ERR_BUFFER_FULL) {
            return ret;
        }
        vr::SleepUnlessStopped(stop_, std::chrono::milliseconds(kRetryMs));
        WhilePaused();
        if (stop_.stop_requested()) {
            return -1;
        }
    }
}

void Uploader::Run()
{
    // Room for the packet header plus the largest chunk; the payload is always read in just behind
    // the header.
    buf_.reset(new (std::nothrow) uint8_t[VR_UP_HEAD_SIZE + kMaxChunk]);
    if (!buf_) {
        puts("thread_RecUpload malloc error");
        Finish();
        return;
    }
    const vr::UniqueFile file = Open();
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
    while (!stop_.stop_requested()) {
        if (c_.bUpPause == 1) {
            WhilePaused();
            continue;
        }
        const size_t n = std::fread(buf_.get() + VR_UP_HEAD_SIZE, 1, chunk, file.get());
        // A zero-byte read makes the end packet. Example: a 32768-byte file sends a FIRST packet
        // of 32768 bytes, then an END packet of length 0. An empty file sends a single FIRST
        // packet of length 0, because first wins over end, and the loop then stops.
        const bool end = n == 0;
        const uint8_t kind = first ? VR_UP_KIND_FIRST : end ? VR_UP_KIND_END : VR_UP_KIND_DATA;
        // Header: magic at offset 0, payload length at 4, packet kind at 8, bytes 9 to 11 zero.
        vr::PutLe32(buf_.get(), VR_UP_MAGIC);
        vr::PutLe32(buf_.get() + 4, static_cast<uint32_t>(n));
        buf_[8] = kind;
        buf_[9] = buf_[10] = buf_[11] = 0;

        const auto now = Clock::now();
        // The counts logged are those of the packets sent since the last report, not counting the
        // packet about to go out.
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
            // A stop during a retry returns -1; that case ends the upload without an error line.
            if (!stop_.stop_requested()) {
                printf("thread_RecUpload: VR_P2P_UploadStream failed(s32Ret=%d)\n", ret);
            }
            break;
        }
        // first is cleared only after a successful send.
        first = false;
        bytesSinceReport += n;
        ++packetsSinceReport;
        if (end) {
            puts("thread_RecUpload end file");
            break;
        }
        // The backlog reported by this send sets the next packet's size and the pause before it.
        const Pacing next = PacingFor(backlog);
        chunk = next.chunk;
        vr::SleepUnlessStopped(stop_, std::chrono::milliseconds(next.sleepMs));
    }
    Finish();
}

// Called on every exit of Run. It sets bUpStop, clears the pause and the path, and drops any file
// the slot still holds, all under the slot lock.
void Uploader::Finish()
{
    buf_.reset();
    {
        std::lock_guard<std::mutex> lock(lock_);
        c_.bUpStop = 1;
        c_.bUpPause = 0;
        std::memset(c_.szUpPath, 0, sizeof(c_.szUpPath));
        c_.pUpFile.reset();
    }
    printf("thread_RecUpload end,use %d seconds.\n", seconds_);
}

}  // namespace

void thread_RecUpload(int slot, std::stop_token stop)
{
    // A slot outside 0..VR_MAX_CLIENT-1 returns at once, before all_info is indexed.
    if (slot < 0 || slot >= VR_MAX_CLIENT) {
        return;
    }
    Uploader uploader(slot, std::move(stop));
    uploader.Run();
}

}  // namespace vr::playback

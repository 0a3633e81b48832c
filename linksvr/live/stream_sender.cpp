// thread_realStreamSend: one per watching client. It owns a frame buffer for
// its whole life, takes frame after frame out of the slot's ring buffer,
// applies the client's video/audio choice and the wait for a key frame, and
// writes each frame to the session on media channel 2.
//
// Waiting for data is WaitForData alone: today it polls the ring every
// millisecond; a sender woken by the fan-out replaces just that.
#include "live/stream_sender.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stop_token>
#include <thread>

#include "libdevnet.h"
#include "libp2papi.h"
#include "live/live_client.h"

namespace {

constexpr uint32_t kHeadSize = sizeof(VR_FRAME_HEAD_S);

// Payload limit of the sender's frame buffer per login entry.
uint32_t PayloadLimitOfEntry(int entry) { return entry == 1 ? 0x60000 : 204800; }

class StreamSender {
public:
    StreamSender(int slot, VR_LIVE_CLIENT_S &c, VR_RING_BUF_S *ring, int handle)
        : slot_(slot), c_(c), ring_(ring), handle_(handle), limit_(PayloadLimitOfEntry(c.s32avChnIndex))
    {
    }

    void Run(std::stop_token stop);

private:
    enum class Take { kFrame, kEmpty, kEnd };

    // Takes the next whole frame out of the ring into head_ and the buffer.
    Take TakeFrame();
    void WaitForData(std::stop_token stop);
    // Applies the video/audio choice and the wait for a key frame.
    bool Admit(const uint8_t *payload);
    // false ends the sender.
    bool Send(uint8_t *payload);

    int slot_;
    VR_LIVE_CLIENT_S &c_;
    VR_RING_BUF_S *ring_;
    int handle_;
    uint32_t limit_;
    std::unique_ptr<uint8_t[]> buf_;
    VR_FRAME_HEAD_S head_{};
    bool headPending_ = false;
};

StreamSender::Take StreamSender::TakeFrame()
{
    if (!headPending_) {
        const int ret = VR_RING_BufferGet(ring_, &head_, kHeadSize);
        if (ret == VR_RING_ERR_NODATA) {
            return Take::kEmpty;
        }
        if (ret != 0) {
            printf("thread_realStreamSend: read ringbuff(hdr) failed(ret=%d,cntindex=%d)!\n", ret, slot_);
            return Take::kEnd;
        }
        if (head_.u32Len > limit_) {
            printf("thread_realStreamSend: Big frame(%d)***\n", head_.u32Len);
            return Take::kEnd;
        }
        headPending_ = true;
    }
    if (head_.u32Len > 0) {
        const int ret = VR_RING_BufferGet(ring_, buf_.get() + kHeadSize, head_.u32Len);
        if (ret == VR_RING_ERR_NODATA) {
            return Take::kEmpty;  // the header stays pending
        }
        if (ret != 0) {
            printf("thread_SendMediaData: read ringbuff(data) failed(ret=%d,cntindex=%d)!\n", ret, slot_);
            return Take::kEnd;
        }
    }
    headPending_ = false;
    return Take::kFrame;
}

void StreamSender::WaitForData(std::stop_token /*stop*/)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool StreamSender::Admit(const uint8_t *payload)
{
    const bool video = head_.u32Magic == VR_FRAME_MAGIC_VIDEO;
    if ((video && c_.bVideoOn == 0) || (head_.u32Magic == VR_FRAME_MAGIC_AUDIO && c_.bAudioOn == 0)) {
        return false;
    }
    if (c_.bWaitIFrame == 1) {
        // Start (or resume after a loss) only at a sequence parameter set.
        if (!video || head_.u32Len < 5 || (payload[4] & 0x1f) != 7) {
            return false;
        }
        c_.bWaitIFrame = 0;
    }
    return true;
}

bool StreamSender::Send(uint8_t *payload)
{
    uint8_t *out = payload - kHeadSize;
    if (head_.u32Magic != VR_FRAME_MAGIC_VIDEO) {
        // Audio and other frames lose the 4-byte camera packet header.
        if (head_.u32Len < 4) {
            return true;
        }
        head_.u32Len -= 4;
        out += 4;
    }
    std::memcpy(out, &head_, kHeadSize);
    const int ret = VR_P2P_WriteFrame(handle_, VR_P2P_CHN_LIVE, out, kHeadSize + head_.u32Len);
    if (ret == 0) {
        return true;
    }
    if (ret == VR_P2P_ERR_BUFFER_FULL) {
        printf("VR_P2P_WriteFrame: (%d)\n", ret);
        c_.bWaitIFrame = 1;  // the frame is lost: resume at the next key frame
        return true;
    }
    printf("thread_realStreamSend: VR_P2P_WriteFrame failed(s32Ret=%d)\n", ret);
    return false;
}

void StreamSender::Run(std::stop_token stop)
{
    printf("thread_realStreamSend entry(cntIndex=%d,u32ClientTag=%d)...\n", slot_, handle_);
    buf_.reset(new (std::nothrow) uint8_t[kHeadSize + limit_]);
    if (!buf_) {
        puts("thread_realStreamSend malloc error");
        return;
    }
    uint8_t *payload = buf_.get() + kHeadSize;
    while (!stop.stop_requested()) {
        const Take took = TakeFrame();
        if (took == Take::kEnd) {
            break;
        }
        if (took == Take::kEmpty) {
            WaitForData(stop);
            continue;
        }
        if (Admit(payload) && !Send(payload)) {
            break;
        }
    }
    puts("thread_realStreamSend exit");
}

}  // namespace

int VR_Live_StartSender(int slot)
{
    if (slot < 0 || slot >= VR_MAX_CLIENT) {
        return EINVAL;
    }
    VR_LIVE_CLIENT_S &c = g_sLiveClient[slot];
    VR_RING_BUF_S *ring = c.pRingBuf.load();
    if (ring == nullptr) {
        return EINVAL;
    }
    const int handle = all_info.sAVClient[slot].s32Handle;
    return c.hSendThread.Start([slot, &c, ring, handle](std::stop_token stop) {
        StreamSender sender(slot, c, ring, handle);
        sender.Run(std::move(stop));
    });
}

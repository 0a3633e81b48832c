/*
 * Plays a looping video sample and tone packets on one pacing thread per engine, wraps each in a
 * frame message and hands it to the subscribed connections whose content bits ask for it.
 * Subscribe, SetParams, RequestKeyFrame, SetStalled and Stop change shared state under mutex_, and
 * most of them wake the thread. Run holds mutex_ except while delivering; then it holds
 * deliverMutex_, so Unsubscribe can wait out a delivery in progress. Time stamps are milliseconds
 * since one steady-clock epoch shared by all engines.
 */
#include "stream_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "devnet_wire.h"
#include "libdevnet.h"

namespace camsvc {

namespace {

constexpr int64_t kMaxLagUs = 1000000;  // further behind than this, skip ahead instead of bursting
constexpr size_t kG711Packet = 160;
constexpr size_t kG726Packet = 40;

// The start of the frame clock, shared by all streams so that audio and video
// time stamps of the service agree.
std::chrono::steady_clock::time_point FrameClockEpoch()
{
    // The epoch is fixed on the first call, so time stamps count from the first use of the frame
    // clock in the process.
    static const auto epoch = std::chrono::steady_clock::now();
    return epoch;
}

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - FrameClockEpoch())
        .count();
}

// Layout is the wire header, then a frame header of magic, payload length, time in ms and flag,
// then payload1 followed by the optional payload2. Example: an audio packet of 4 + 160 bytes gets
// a header len of kFrameHeaderSize + 164.
Message FrameMessage(uint32_t magic, uint32_t timeMs, uint32_t flag, const uint8_t *payload1, size_t len1,
                     const uint8_t *payload2, size_t len2)
{
    const size_t payload = len1 + len2;
    auto m = std::make_shared<std::vector<uint8_t>>(devnet::kHeaderSize + devnet::kFrameHeaderSize + payload);
    devnet::Header h;
    h.type = devnet::kFrame;
    h.len = static_cast<uint32_t>(devnet::kFrameHeaderSize + payload);
    uint8_t *p = m->data();
    devnet::EncodeHeader(p, h);
    p += devnet::kHeaderSize;
    devnet::PutU32(p, magic);
    devnet::PutU32(p + 4, static_cast<uint32_t>(payload));
    devnet::PutU32(p + 8, timeMs);
    devnet::PutU32(p + 12, flag);
    p += devnet::kFrameHeaderSize;
    std::memcpy(p, payload1, len1);
    if (len2 > 0) {
        std::memcpy(p + len1, payload2, len2);
    }
    return m;
}

}  // namespace

int64_t FrameClockEpochUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(FrameClockEpoch().time_since_epoch()).count();
}

StreamEngine::StreamEngine(const Media &media, bool fast) : media_(media), fast_(fast) {}

StreamEngine::~StreamEngine()
{
    Stop();
}

// params.sample must be set, and video starts at its first key frame. The fields are written
// before the thread starts, so Run sees them without a lock.
void StreamEngine::Start(const Params &params)
{
    params_ = params;
    videoPos_ = params.sample->NextKey(0);
    thread_ = std::thread([this] { Run(); });
}

void StreamEngine::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    // The join happens after mutex_ is released, since Run needs that lock to see stop_ and leave
    // its loop.
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    subscribers_.clear();
}

// A connection that is already subscribed only has its content bits replaced, and this causes no
// key-frame jump.
void StreamEngine::Subscribe(const std::shared_ptr<Connection> &conn, uint8_t content)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Subscriber &s : subscribers_) {
        if (s.conn == conn) {
            s.content = content;
            return;
        }
    }
    subscribers_.push_back({conn, content});
    keyRequested_ = true;
    wake_.notify_all();
}

// mutex_ is released before deliverMutex_ is taken. This keeps the lock order of Run, which takes
// deliverMutex_ while it still holds mutex_.
void StreamEngine::Unsubscribe(const Connection *conn)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subscribers_.erase(std::remove_if(subscribers_.begin(), subscribers_.end(),
                                          [&](const Subscriber &s) { return s.conn.get() == conn; }),
                           subscribers_.end());
        wake_.notify_all();
    }
    // Wait for a delivery that may still hold the connection.
    std::lock_guard<std::mutex> delivering(deliverMutex_);
}

// There is no wake-up here; the flag is read when the next video frame is built.
void StreamEngine::RequestKeyFrame()
{
    std::lock_guard<std::mutex> lock(mutex_);
    keyRequested_ = true;
}

void StreamEngine::SetParams(const Params &params)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A new sample restarts at its first key frame. A codec change restarts the tone at offset 0,
    // because the packet size differs between codecs.
    if (params.sample != params_.sample) {
        videoPos_ = params.sample->NextKey(0);
    }
    if (params.g726 != params_.g726) {
        audioPos_ = 0;
    }
    params_ = params;
    changed_ = true;
    wake_.notify_all();
}

void StreamEngine::SetStalled(bool stalled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = stalled;
}

size_t StreamEngine::Subscribers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return subscribers_.size();
}

// Called from Run with mutex_ held. The sample loops through the modulo, and the flag is 1 on key
// frames.
Message StreamEngine::NextVideo(int64_t timeUs)
{
    const VideoSample &v = *params_.sample;
    if (keyRequested_) {
        videoPos_ = v.NextKey(videoPos_);
        keyRequested_ = false;
    }
    const std::vector<uint8_t> &frame = v.frames[videoPos_];
    const bool key = v.key[videoPos_];
    videoPos_ = (videoPos_ + 1) % v.frames.size();
    ++videoFrames_;
    return FrameMessage(VR_FRAME_MAGIC_VIDEO, static_cast<uint32_t>(timeUs / 1000), key ? 1 : 0, frame.data(),
                        frame.size(), nullptr, 0);
}

Message StreamEngine::NextAudio(int64_t timeUs)
{
    const std::vector<uint8_t> &tone = params_.g726 ? media_.g726 : media_.g711;
    const size_t n = params_.g726 ? kG726Packet : kG711Packet;
    if (tone.size() < n) {
        return nullptr;
    }
    // A tail shorter than one packet is skipped. Example: with a 500-byte tone and n of 160,
    // packets start at offsets 0, 160 and 320, then wrap to 0.
    if (audioPos_ + n > tone.size()) {
        audioPos_ = 0;
    }
    // Camera audio packet: 00 01 L 00, L = payload length in 16-bit words.
    const uint8_t head[4] = {0x00, 0x01, static_cast<uint8_t>(n / 2), 0x00};
    Message m = FrameMessage(VR_FRAME_MAGIC_AUDIO, static_cast<uint32_t>(timeUs / 1000), 0, head,
                             sizeof(head), tone.data() + audioPos_, n);
    audioPos_ += n;
    ++audioFrames_;
    return m;
}

// Each pass serves whichever of video or audio is due first. It advances that clock by one period
// even when nothing is sent.
void StreamEngine::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    bool idle = true;
    while (!stop_) {
        if (subscribers_.empty()) {
            idle = true;
            wake_.wait(lock, [&] { return stop_ || !subscribers_.empty(); });
            continue;
        }
        if (fast_ && stalled_) {
            wake_.wait_for(lock, std::chrono::milliseconds(10));  // nothing to deliver, nothing to pace
            continue;
        }
        // When subscribers return after an idle spell, both clocks restart at now, so no backlog
        // of frames goes out.
        if (idle) {
            idle = false;
            nextVideoUs_ = nextAudioUs_ = NowUs();
        }
        const int64_t due = std::min(nextVideoUs_, nextAudioUs_);
        if (!fast_) {
            const int64_t now = NowUs();
            if (due > now) {
                // changed_ is cleared before the wait, so only a SetParams made during this wait
                // ends it early.
                changed_ = false;
                wake_.wait_for(lock, std::chrono::microseconds(due - now),
                               [&] { return stop_ || changed_ || subscribers_.empty(); });
                continue;  // look again: stopped, changed, or due now
            }
            if (now - due > kMaxLagUs) {
                nextVideoUs_ = nextAudioUs_ = now;
                continue;
            }
        }
        Message m;
        uint8_t want = 0;
        // A stalled camera keeps its clock running but delivers nothing.
        if (nextVideoUs_ <= nextAudioUs_) {
            m = stalled_ ? nullptr : NextVideo(nextVideoUs_);
            want = kContentVideo;
            // Example: 25 fps gives 40000 us between frames. fps is clamped to 1..60 first.
            nextVideoUs_ += 1000000 / std::clamp<uint32_t>(params_.fps, 1, 60);
        } else {
            m = stalled_ || !params_.audio ? nullptr : NextAudio(nextAudioUs_);
            want = kContentAudio;
            nextAudioUs_ += kAudioIntervalUs;
        }
        if (!m) {
            continue;
        }
        // deliverMutex_ is taken before mutex_ is released and the list is copied. So an
        // Unsubscribe either removes its connection before this copy is made, or waits until this
        // delivery ends.
        std::unique_lock<std::mutex> delivering(deliverMutex_);
        const std::vector<Subscriber> targets = subscribers_;
        lock.unlock();
        for (const Subscriber &s : targets) {
            if ((s.content & want) != 0) {
                s.conn->Enqueue(m, fast_);
            }
        }
        delivering.unlock();
        lock.lock();
    }
}

}  // namespace camsvc

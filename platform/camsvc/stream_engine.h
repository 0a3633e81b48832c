// One encoder channel of the camera (SDK stream 0, 1 or 2): plays its sample
// in a loop at the configured frame rate with audio packets every 20 ms, and
// hands every frame to the clients that started this stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "connection.h"
#include "media.h"

namespace camsvc {

// Where frame time stamps count from: microseconds on the monotonic clock
// (CLOCK_MONOTONIC), so a local client can tell how old a frame is.
int64_t FrameClockEpochUs();

// Content bits of the start record.
enum Content : uint8_t { kContentVideo = 1, kContentAudio = 2, kContentAlarm = 4 };

class StreamEngine {
public:
    static constexpr int64_t kAudioIntervalUs = 20000;

    struct Params {
        const VideoSample *sample = nullptr;
        uint32_t fps = 25;
        bool audio = true;
        bool g726 = false;
    };

    // fast: no real-time pacing, producers wait for slow clients instead (benchmarks).
    StreamEngine(const Media &media, bool fast);
    ~StreamEngine();
    StreamEngine(const StreamEngine &) = delete;
    StreamEngine &operator=(const StreamEngine &) = delete;

    void Start(const Params &params);
    void Stop();

    // A new subscriber's first video frame is a key frame (the stream jumps to
    // the next one). After Unsubscribe returns no frame is queued for the
    // connection any more.
    void Subscribe(const std::shared_ptr<Connection> &conn, uint8_t content);
    void Unsubscribe(const Connection *conn);
    // The next video frame is the next key frame of the sample.
    void RequestKeyFrame();
    void SetParams(const Params &params);
    void SetStalled(bool stalled);

    size_t Subscribers();
    uint64_t videoFrames() const { return videoFrames_; }
    uint64_t audioFrames() const { return audioFrames_; }

private:
    struct Subscriber {
        std::shared_ptr<Connection> conn;
        uint8_t content;
    };

    void Run();
    Message NextVideo(int64_t timeUs);
    Message NextAudio(int64_t timeUs);

    const Media &media_;
    const bool fast_;
    std::thread thread_;

    std::mutex mutex_;  // everything below; taken before deliverMutex_
    std::condition_variable wake_;
    bool stop_ = false;
    bool changed_ = false;
    bool stalled_ = false;
    bool keyRequested_ = false;
    Params params_;
    std::vector<Subscriber> subscribers_;
    size_t videoPos_ = 0;
    size_t audioPos_ = 0;
    int64_t nextVideoUs_ = 0;
    int64_t nextAudioUs_ = 0;

    std::mutex deliverMutex_;  // held while frames are handed to connections

    std::atomic<uint64_t> videoFrames_{0};
    std::atomic<uint64_t> audioFrames_{0};
};

}  // namespace camsvc

// One P2PT session on the device side: its socket, the bounded send buffer of
// every outgoing channel, the bounded queues of received messages, and the
// handshake state before the session is admitted. The channels behave as the
// host's Config says.
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2pt.h"
#include "p2pt/handshake.h"
#include "p2pt/transport_config.h"
#include "p2pt/wire.h"

namespace p2pt {

class Transport;

class Session {
public:
    // config must outlive the session.
    Session(const Config &config, int sid, int fd, int epfd, std::string peer);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int sid() const { return sid_; }

    // Calls of the host, on a readable (Read) or writable (Write) channel.
    int Read(int chn, void *buf, uint32_t size, int timeoutMs);
    int Write(int chn, const struct iovec *iov, int iovcnt, uint32_t *backlog);
    int CheckBuffer(int chn, P2PT_BUFFER_S *info);
    void Check(P2PT_SESSION_S *info);
    // Local close: waiting and later calls fail; nothing more is sent.
    void Close();

    // Calls of the I/O thread.
    enum class ReadResult { kOk, kHelloReady, kGone };
    ReadResult OnReadable(bool hangup);
    void OnWritable();

private:
    friend class Transport;

    enum class State { kHandshake, kOpen, kPeerClosed, kClosed };

    struct OutMsg {
        std::vector<uint8_t> data;
        size_t off = 0;
    };
    struct OutChannel {
        std::deque<OutMsg> q;
        size_t bytes = 0;  // unsent bytes, frame heads included
    };
    struct InChannel {
        std::deque<std::vector<uint8_t>> q;
        uint32_t dropped = 0;  // messages dropped because nobody read them in time
    };

    bool ParseLocked();
    void FlushLocked();
    void UpdateEventsLocked();
    void ShutLocked(State to);

    const Config &config_;
    const int sid_;
    const int fd_;
    const int epfd_;
    const std::string peer_;
    const size_t rxCap_;  // holds any complete incoming message

    // Outgoing channels: those sent first, then those sent in turn, in channel order.
    int firstChannels_[wire::kChannels] = {};
    int firstCount_ = 0;
    int rrChannels_[wire::kChannels] = {};
    int rrCount_ = 0;

    std::mutex mu_;
    std::condition_variable cv_;
    State state_ = State::kHandshake;
    uint32_t events_ = 0;  // current epoll interest

    std::unique_ptr<uint8_t[]> rx_;
    size_t rxLen_ = 0;
    bool paused_ = false;  // a full queue that may not drop stops reading the socket
    InChannel in_[wire::kChannels];

    OutChannel out_[wire::kChannels];
    size_t queued_ = 0;    // sum of out_[].bytes
    int partialChn_ = -1;  // channel whose front message is partly on the wire
    int rrNext_ = 0;       // index into rrChannels_ of the next channel in turn

    uint64_t bytesIn_ = 0;
    uint64_t bytesOut_ = 0;

    // Handshake (I/O thread only until the session is admitted).
    uint8_t deviceNonce_[wire::kNonceSize] = {};
};

}  // namespace p2pt

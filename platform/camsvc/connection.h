// The sending half of one client connection: a bounded queue of whole wire
// messages drained by a writer thread. Frames are shared between all clients
// of a stream, so queueing a frame copies nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace camsvc {

using Message = std::shared_ptr<const std::vector<uint8_t>>;

// A wire message with its header filled in.
Message MakeMessage(uint16_t type, uint32_t seq, const void *body1, size_t len1, const void *body2 = nullptr,
                    size_t len2 = 0);

class Connection {
public:
    static constexpr std::chrono::seconds kFastWait{5};

    // backlog: bytes that may wait for the client before it counts as not reading.
    Connection(int fd, uint32_t id, size_t backlog);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int fd() const { return fd_; }
    uint32_t id() const { return id_; }

    // Queues a message. When the backlog is full the client has stopped reading
    // and the connection is closed (false). With wait the caller first waits up
    // to kFastWait for room (the unpaced benchmark mode).
    bool Enqueue(Message m, bool wait = false);
    // A response: i32 status, then data.
    bool Respond(uint16_t requestType, uint32_t seq, int32_t status, const void *data = nullptr,
                 size_t len = 0);
    // Closes the connection once everything queued so far is sent.
    void CloseAfterFlush();
    // Ends the connection at once; the reader and writer threads return.
    void Close();
    bool closed();
    size_t queued();

    // Body of the writer thread.
    void RunWriter();

private:
    const int fd_;
    const uint32_t id_;
    const size_t backlog_;
    std::mutex mutex_;
    std::condition_variable ready_;  // messages queued or closed
    std::condition_variable room_;   // bytes sent
    std::deque<Message> queue_;      // a null message closes after the ones before it
    size_t queued_ = 0;
    bool closed_ = false;
};

}  // namespace camsvc

// Client side of a camera's P2P session: connect to the device with its UID and
// key, send requests and wait for their responses, receive media frames and
// send talk frames. Results are the VR_P2P_* codes of libp2papi.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2pt/client_link.h"

namespace vr::client {

using Ms = std::chrono::milliseconds;

struct Response {
    uint32_t cmd = 0;
    int32_t status = 0;
    uint32_t chn = 0;  // the device's channel word: 0 for answers, other values for notices
    std::vector<uint8_t> body;
};

// The login body: u32 user index, then the Base64 text of "user:password" and a NUL.
std::vector<uint8_t> LoginBody(uint32_t userIndex, const std::string &user, const std::string &password);
std::string Base64Encode(const void *data, size_t len);

class P2PClient {
public:
    // Media waiting to be read is bounded per channel; frames beyond it are
    // dropped and counted, so that an idle reader never stalls responses.
    static constexpr size_t kMediaQueueBytes = size_t{16} * 1024 * 1024;
    static constexpr size_t kResponseQueueMax = 64;

    // Connects to the device at "host:port", proves the key and checks the
    // device's proof in return. On failure *why (if given) tells the reason.
    // recvBuffer > 0 sets the socket's receive buffer (bytes), as on a small device.
    static int Connect(const std::string &address, const std::string &uid, const std::string &key,
                       std::unique_ptr<P2PClient> *out, std::string *why = nullptr, Ms timeout = Ms(5000),
                       int recvBuffer = 0);
    ~P2PClient();
    P2PClient(const P2PClient &) = delete;
    P2PClient &operator=(const P2PClient &) = delete;

    uint32_t session() const { return link_.session(); }
    bool connected() const;

    // Sends a request (body up to 1000 bytes) without waiting.
    int Send(uint32_t cmd, const void *body, size_t len);
    // Takes the oldest response with this command code, waiting up to timeout.
    int WaitResponse(uint32_t cmd, Response *resp, Ms timeout);
    int Request(uint32_t cmd, const void *body, size_t len, Response *resp, Ms timeout = Ms(10000));
    // Takes the oldest response of any code (notices, answers nobody waited for).
    int NextResponse(Response *resp, Ms timeout);
    int Login(uint32_t userIndex, const std::string &user, const std::string &password, Response *resp,
              Ms timeout = Ms(10000));

    // Media frames of channel chn (2..7) in arrival order.
    int ReadFrame(int chn, std::vector<uint8_t> *frame, Ms timeout);
    // Sends one frame on the talk channel (1), at most 4096 bytes.
    int WriteFrame(int chn, const void *data, size_t len);
    uint64_t Dropped(int chn) const;
    // Stops (or resumes) reading the socket, as a stalled client would: the
    // device's send buffers fill up behind it.
    void PauseReceiving(bool paused) { receivePaused_ = paused; }

    void Close();

private:
    explicit P2PClient(p2pt::client::Link link);
    void ReadLoop();
    int SendMessage(int chn, const void *a, size_t alen, const void *b, size_t blen);
    int ClosedResult() const;

    p2pt::client::Link link_;
    std::atomic<bool> receivePaused_{false};
    std::thread reader_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = true;
    bool closedLocally_ = false;
    std::deque<Response> responses_;
    struct MediaQueue {
        std::deque<std::vector<uint8_t>> frames;
        size_t bytes = 0;
        uint64_t dropped = 0;
    };
    MediaQueue media_[8];
};

}  // namespace vr::client

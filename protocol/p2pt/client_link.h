// The client end of a P2PT connection, for every client of a P2PT device:
// connect, run the key handshake, then send and receive whole messages (frame
// head and payload). What the messages mean is the client's business.
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace p2pt::client {

using Ms = std::chrono::milliseconds;

enum class Result { kOk, kParam, kSystem, kTimeout, kClosed, kRefused };

class Link {
public:
    // Connects to "host:port", names uid and proves key; checks the device's
    // proof in return. *why tells the reason of a failure. recvBuffer > 0 sets
    // the socket's receive buffer (bytes), as on a small phone.
    static Result Connect(const std::string &address, const std::string &uid, const std::string &key,
                          Ms timeout, int recvBuffer, Link *out, std::string *why);

    Link() = default;
    Link(Link &&) = default;
    Link &operator=(Link &&) = default;

    uint32_t session() const { return session_; }
    bool valid() const { return fd_.Valid(); }

    // Sends one message on chn made of the pieces (at most 3), whole or not at
    // all; a failure leaves the connection shut (a message cut short would
    // corrupt the stream). Thread-safe.
    bool Send(uint8_t chn, const iovec *pieces, int count);
    // Reads the next message: false when the connection ends or a head is
    // malformed or longer than maxLen(chn) allows (0: the channel is not
    // allowed). One reader at a time.
    bool Receive(const std::function<size_t(uint8_t chn)> &maxLen, uint8_t *chn,
                 std::vector<uint8_t> *payload);
    // Wakes a blocked Receive and ends the connection for both directions.
    void Shutdown();

private:
    vr::UniqueFd fd_;
    uint32_t session_ = 0;
    std::unique_ptr<std::mutex> sendMu_ = std::make_unique<std::mutex>();
};

}  // namespace p2pt::client

// Receive side of a login's connection: bulk reads into one buffer, messages
// handed out in place, so a frame is copied once (socket to buffer) on its way
// to the callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "devnet_wire.h"

namespace devnet {

class RecvBuffer {
public:
    static constexpr size_t kBulkArea = size_t{256} * 1024;

    // maxBody bounds every message body. The buffer reserves the bulk area plus
    // one maximal message; only the bulk area is in regular use.
    explicit RecvBuffer(uint32_t maxBody);

    // Reads the next message. body points into the buffer and stays valid until
    // the next call. False on the peer's close, a socket error or a malformed
    // header (bad magic, body above the bound).
    bool Next(int fd, Header *h, const uint8_t **body);

private:
    bool Fill(int fd, size_t need);

    // Bulk reads never go past bulkLimit_ (one maximal message before the end),
    // so a message that begins inside the bulk area always fits behind it.
    // Reads beyond it ask for exactly the rest of the current message; once that
    // message is consumed the buffer is empty and starts over at 0. No byte is
    // ever moved inside the buffer.
    const size_t bulkLimit_;
    const size_t capacity_;
    const uint32_t maxBody_;
    std::unique_ptr<uint8_t[]> data_;
    size_t start_ = 0;
    size_t end_ = 0;
    size_t consumed_ = 0;  // size of the message handed out last
};

}  // namespace devnet

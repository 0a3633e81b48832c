/*
 * Next releases the message handed out last, then Fill reads until the header and then its body
 * lie contiguously in the buffer, and the body is returned in place.
 */
#include "recv_buffer.h"

#include <sys/socket.h>

#include <cerrno>

namespace devnet {

RecvBuffer::RecvBuffer(uint32_t maxBody)
    : bulkLimit_(kBulkArea),
      capacity_(kBulkArea + kHeaderSize + maxBody),
      maxBody_(maxBody),
      data_(new uint8_t[capacity_])
{
}

bool RecvBuffer::Next(int fd, Header *h, const uint8_t **body)
{
    start_ += consumed_;
    consumed_ = 0;
    if (start_ == end_) {
        start_ = end_ = 0;
    }
    if (!Fill(fd, kHeaderSize) || !DecodeHeader(data_.get() + start_, maxBody_, h)) {
        return false;
    }
    const size_t total = kHeaderSize + h->len;
    if (!Fill(fd, total)) {
        return false;
    }
    *body = data_.get() + start_ + kHeaderSize;
    consumed_ = total;
    return true;
}

bool RecvBuffer::Fill(int fd, size_t need)
{
    while (end_ - start_ < need) {
        // Below bulkLimit_ a read takes all room up to it; beyond it, exactly the missing rest.
        // For example, with start_ 262000, need 300 and end_ 262144, it asks for 156 bytes.
        const size_t room = end_ < bulkLimit_ ? bulkLimit_ - end_ : start_ + need - end_;
        const ssize_t n = recv(fd, data_.get() + end_, room, 0);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace devnet

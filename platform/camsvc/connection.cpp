/*
 * Frames wire messages and feeds them through a byte-bounded queue that one writer thread drains
 * with gathered sendmsg calls. Enqueue and its helpers add to queued_ under mutex_ and signal
 * ready_. RunWriter sends a batch without the lock, then subtracts its bytes and signals room_.
 * Close only shuts the socket down, and the destructor closes fd_, so threads still using the
 * number never see it reused.
 */
#include "connection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devnet_wire.h"

namespace camsvc {

namespace {

constexpr size_t kBatch = 64;

// Sends all count buffers, retrying on EINTR and after short sends. It consumes the caller's iovec
// array in place: with lengths 100 and 50 and 120 bytes sent, the next call starts 20 bytes into
// the second entry. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool WriteV(int fd, iovec *iov, size_t count)
{
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        auto sent = static_cast<size_t>(n);
        while (count > 0 && sent >= iov->iov_len) {
            sent -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<uint8_t *>(iov->iov_base) + sent;
            iov->iov_len -= sent;
        }
    }
    return true;
}

}  // namespace

Message MakeMessage(uint16_t type, uint32_t seq, const void *body1, size_t len1, const void *body2,
                    size_t len2)
{
    // Body1 and body2 follow the header back to back, which lets Respond put its status before the
    // caller's data without joining them first.
    auto m = std::make_shared<std::vector<uint8_t>>(devnet::kHeaderSize + len1 + len2);
    devnet::Header h;
    h.type = type;
    h.seq = seq;
    h.len = static_cast<uint32_t>(len1 + len2);
    devnet::EncodeHeader(m->data(), h);
    if (len1 > 0) {
        std::memcpy(m->data() + devnet::kHeaderSize, body1, len1);
    }
    if (len2 > 0) {
        std::memcpy(m->data() + devnet::kHeaderSize + len1, body2, len2);
    }
    return m;
}

Connection::Connection(int fd, uint32_t id, size_t backlog) : fd_(fd), id_(id), backlog_(backlog) {}

Connection::~Connection()
{
    close(fd_);
}

bool Connection::Enqueue(Message m, bool wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) {
        return false;
    }
    const size_t n = m->size();
    // An empty queue always admits the message, so one larger than backlog still goes out.
    // Otherwise waiting bytes plus this message must stay within backlog: for example, 900 KB
    // waiting plus 200 KB fails a 1 MB backlog.
    const auto fits = [&] { return closed_ || queued_ == 0 || queued_ + n <= backlog_; };
    if (!fits() && wait) {
        room_.wait_for(lock, kFastWait, fits);
    }
    if (closed_) {
        return false;
    }
    if (!fits()) {
        const size_t waiting = queued_;
        // Unlocked first because Close takes mutex_ again.
        lock.unlock();
        std::printf("camsvc: conn %u: client does not read (%zu bytes waiting), connection closed\n", id_,
                    waiting);
        Close();
        return false;
    }
    // Counts bytes still owed to the client, including those the writer has taken but not yet
    // sent.
    queued_ += n;
    queue_.push_back(std::move(m));
    ready_.notify_one();
    return true;
}

bool Connection::Respond(uint16_t requestType, uint32_t seq, int32_t status, const void *data, size_t len)
{
    uint8_t st[4];
    devnet::PutU32(st, static_cast<uint32_t>(status));
    return Enqueue(MakeMessage(static_cast<uint16_t>(requestType | devnet::kResponseBit), seq, st, sizeof(st),
                               data, len));
}

void Connection::CloseAfterFlush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
        // The null marker adds no bytes to queued_.
        queue_.push_back(nullptr);
        ready_.notify_one();
    }
}

void Connection::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return;
    }
    closed_ = true;
    // Both waits are notified so the writer and any Enqueue blocked for room return.
    shutdown(fd_, SHUT_RDWR);
    ready_.notify_all();
    room_.notify_all();
}

bool Connection::closed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

size_t Connection::queued()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_;
}

void Connection::RunWriter()
{
    std::vector<Message> batch;
    iovec iov[kBatch];
    for (;;) {
        bool closeAfter = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            // Messages still queued at this point are dropped.
            if (closed_) {
                return;
            }
            // The batch is capped at kBatch to fit iov, and the send below runs unlocked, so
            // Enqueue does not wait on the socket.
            while (!queue_.empty() && batch.size() < kBatch) {
                Message m = std::move(queue_.front());
                queue_.pop_front();
                if (!m) {
                    closeAfter = true;
                    break;
                }
                batch.push_back(std::move(m));
            }
        }
        size_t bytes = 0;
        for (size_t i = 0; i < batch.size(); ++i) {
            iov[i].iov_base = const_cast<uint8_t *>(batch[i]->data());
            iov[i].iov_len = batch[i]->size();
            bytes += batch[i]->size();
        }
        // When the close marker was first in the queue, the batch is empty and WriteV returns true
        // at once.
        const bool ok = WriteV(fd_, iov, batch.size());
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Bytes are released even after a failed send, because the connection closes right
            // after.
            queued_ -= bytes;
            room_.notify_all();
        }
        if (!ok || closeAfter) {
            Close();
            return;
        }
    }
}

}  // namespace camsvc

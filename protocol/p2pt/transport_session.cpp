/*
 * Holds one connection's state and moves its bytes. The I/O thread calls OnReadable to read the
 * socket, cut frames and queue their payloads per channel, and OnWritable to flush queued output.
 * Host threads call Read, Write, CheckBuffer and Check, and all of them share mu_ and cv_. A full
 * inbound queue pauses reading until Read makes room. ShutLocked ends a live session in
 * kPeerClosed, which keeps received messages for the host, or kClosed, which drops them.
 */
#include "p2pt/transport_session.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace p2pt {
namespace {

// Up to 8 host pieces plus the frame header fit in a single sendmsg.
constexpr int kMaxWriteIov = 8;      // pieces one P2PT_Write may pass
constexpr int kFlushIov = 64;        // messages gathered into one socket write
// A flush stops gathering after 64 messages or once 256 KiB is reached; the last message taken may
// push it past 256 KiB.
constexpr size_t kFlushBytes = 256 * 1024;

constexpr size_t kRxMin = 16 * 1024;  // reads in large pieces whatever the messages' size

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// The buffer must hold one whole frame of the largest inbound message. If every inMax is small, it
// is the 16 KiB floor; an inMax of 1 MiB makes it one header plus 1 MiB.
size_t ReceiveCapacity(const Config &config)
{
    size_t largest = 0;
    for (const ChannelRule &rule : config.channels) {
        largest = std::max<size_t>(largest, rule.inMax);
    }
    return std::max(kRxMin, wire::kHeadSize + largest);
}

}  // namespace

Session::Session(const Config &config, int sid, int fd, int epfd, std::string peer)
    : config_(config),
      sid_(sid),
      fd_(fd),
      epfd_(epfd),
      peer_(std::move(peer)),
      rxCap_(ReceiveCapacity(config)),
      rx_(new uint8_t[rxCap_])
{
    // Writable channels are split, in channel order, into those always sent first and those that
    // take turns.
    for (int c = 0; c < wire::kChannels; ++c) {
        if (config_.Writable(c)) {
            if (config_.channels[c].first) {
                firstChannels_[firstCount_++] = c;
            } else {
                rrChannels_[rrCount_++] = c;
            }
        }
    }
}

// The socket is closed only when the last owner releases the session; ShutLocked merely shuts it
// down. The descriptor number therefore cannot be reused while another thread still holds the
// session.
Session::~Session() { close(fd_); }

void Session::UpdateEventsLocked()
{
    // After a shutdown the socket is no longer in epoll, so there is nothing to modify.
    if (state_ != State::kOpen && state_ != State::kHandshake) {
        return;
    }
    // While paused the interest set may be empty, yet epoll still reports errors and hang-ups,
    // which OnReadable handles. EPOLLOUT is wanted only while open with output queued, so an idle
    // socket does not wake the thread, and an unchanged set skips the system call.
    uint32_t want = paused_ ? 0 : EPOLLIN | EPOLLRDHUP;
    if (queued_ > 0 && state_ == State::kOpen) {
        want |= EPOLLOUT;
    }
    if (want == events_) {
        return;
    }
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = static_cast<uint64_t>(sid_);
    epoll_ctl(epfd_, EPOLL_CTL_MOD, fd_, &ev);
    events_ = want;
}

void Session::ShutLocked(State to)
{
    // The socket leaves epoll and is shut down only once, when leaving a live state. Later calls
    // only change the state.
    if (state_ == State::kOpen || state_ == State::kHandshake) {
        epoll_ctl(epfd_, EPOLL_CTL_DEL, fd_, nullptr);
        shutdown(fd_, SHUT_RDWR);
    }
    state_ = to;
    for (auto &ch : out_) {
        ch.q.clear();
        ch.bytes = 0;
    }
    queued_ = 0;
    partialChn_ = -1;
    rxLen_ = 0;
    // Output is always discarded, but received messages survive kPeerClosed so the host can still
    // read them; kClosed drops those too. The notify wakes every Read waiting on the session.
    if (to == State::kClosed) {
        for (auto &ch : in_) {
            ch.q.clear();
        }
    }
    cv_.notify_all();
}

void Session::Close()
{
    std::lock_guard<std::mutex> lk(mu_);
    if (state_ != State::kClosed) {
        ShutLocked(State::kClosed);
    }
}

bool Session::ParseLocked()
{
    // pos counts the bytes consumed by whole frames. Frames are cut while at least a full header
    // is buffered.
    size_t pos = 0;
    bool arrived = false;
    while (rxLen_ - pos >= wire::kHeadSize) {
        wire::FrameHead head;
        if (!wire::DecodeHead(rx_.get() + pos, &head)) {
            return false;
        }
        // The head alone decides: an oversized or misdirected message is refused
        // before its payload is waited for.
        const ChannelRule &rule = config_.channels[head.chn];
        // A zero length ends the session, and so does any length on a channel whose inMax is 0.
        if (head.len == 0 || head.len > rule.inMax) {
            return false;
        }
        if (rxLen_ - pos - wire::kHeadSize < head.len) {
            break;
        }
        InChannel &in = in_[head.chn];
        // On a full queue, a dropOldest channel discards its oldest message and counts the drop.
        // Otherwise, or when inQueue is 0, reading pauses and the frame stays in rx_ until Read
        // makes room.
        if (in.q.size() >= rule.inQueue) {
            if (!rule.dropOldest || rule.inQueue == 0) {
                paused_ = true;  // back-pressure on the peer until the host reads
                break;
            }
            in.q.pop_front();
            ++in.dropped;
        }
        const uint8_t *payload = rx_.get() + pos + wire::kHeadSize;
        in.q.emplace_back(payload, payload + head.len);
        arrived = true;
        pos += wire::kHeadSize + head.len;
    }
    // Consumed bytes are removed so the next recv appends right after any partial frame that is
    // left.
    if (pos > 0) {
        std::memmove(rx_.get(), rx_.get() + pos, rxLen_ - pos);
        rxLen_ -= pos;
    }
    if (arrived) {
        cv_.notify_all();
    }
    UpdateEventsLocked();
    return true;
}

Session::ReadResult Session::OnReadable(bool hangup)
{
    std::lock_guard<std::mutex> lk(mu_);
    if (state_ != State::kOpen && state_ != State::kHandshake) {
        return ReadResult::kGone;
    }
    if (paused_) {
        // Reading is paused until the device takes requests; only a hang-up matters now.
        if (hangup) {
            ShutLocked(State::kPeerClosed);
            return ReadResult::kGone;
        }
        return ReadResult::kOk;
    }
    // During the handshake at most kHelloSize bytes are read, so the HELLO sits alone at the start
    // of rx_. After that the whole buffer is available.
    const size_t want = state_ == State::kHandshake ? wire::kHelloSize : rxCap_;
    // At most 4 reads are made per event so that one busy peer cannot hold the I/O thread;
    // level-triggered epoll reports whatever is left.
    for (int round = 0; round < 4 && rxLen_ < want; ++round) {
        const size_t room = want - rxLen_;
        const ssize_t n = recv(fd_, rx_.get() + rxLen_, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && WouldBlock(errno)) {
            break;
        }
        // A result of 0 is an orderly close by the peer; any other error also ends the session.
        if (n <= 0) {
            ShutLocked(State::kPeerClosed);
            return ReadResult::kGone;
        }
        rxLen_ += static_cast<size_t>(n);
        bytesIn_ += static_cast<uint64_t>(n);
        if (state_ == State::kHandshake) {
            // The HELLO is complete at exactly kHelloSize bytes. A shorter one waits for more, and
            // the handshake deadline bounds that wait.
            if (rxLen_ == wire::kHelloSize) {
                return ReadResult::kHelloReady;
            }
            continue;
        }
        if (!ParseLocked()) {
            ShutLocked(State::kPeerClosed);
            return ReadResult::kGone;
        }
        // A read shorter than the room left means the socket is drained for now.
        if (paused_ || static_cast<size_t>(n) < room) {
            break;
        }
    }
    return ReadResult::kOk;
}

int Session::Read(int chn, void *buf, uint32_t size, int timeoutMs)
{
    if (!config_.Readable(chn) || buf == nullptr || size == 0) {
        return P2PT_ERR_PARAM;
    }
    std::unique_lock<std::mutex> lk(mu_);
    auto &q = in_[chn].q;
    // The wait ends on a message or when the session ends; a negative timeout waits without limit.
    auto ready = [&] { return !q.empty() || state_ == State::kPeerClosed || state_ == State::kClosed; };
    if (timeoutMs < 0) {
        cv_.wait(lk, ready);
    } else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready)) {
        return P2PT_ERR_TIMEOUT;
    }
    // Messages received before the peer closed are still delivered. Only an empty queue reports
    // P2PT_ERR_CLOSED.
    if (state_ == State::kClosed) {
        return P2PT_ERR_SESSION;
    }
    if (q.empty()) {
        return P2PT_ERR_CLOSED;
    }
    std::vector<uint8_t> msg = std::move(q.front());
    q.pop_front();
    // A message longer than size is cut and the rest is discarded. For example, a 300-byte message
    // read into 100 bytes returns 100 and the other 200 bytes are lost.
    const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(msg.size()));
    std::memcpy(buf, msg.data(), n);
    // Parsing may pause reading again at once if buffered frames refill the queue. If it rejects a
    // frame, the session ends after this message has been returned.
    if (paused_ && state_ == State::kOpen) {
        // Room again: take what is already buffered, then let the I/O thread read on.
        paused_ = false;
        if (!ParseLocked()) {
            ShutLocked(State::kPeerClosed);
        }
    }
    return static_cast<int>(n);
}

int Session::Write(int chn, const struct iovec *iov, int iovcnt, uint32_t *backlog)
{
    // These checks need no lock because config_ does not change.
    if (!config_.Writable(chn) || iov == nullptr || iovcnt < 1 || iovcnt > kMaxWriteIov) {
        return P2PT_ERR_PARAM;
    }
    size_t total = 0;
    for (int i = 0; i < iovcnt; ++i) {
        if (iov[i].iov_len > 0 && iov[i].iov_base == nullptr) {
            return P2PT_ERR_PARAM;
        }
        total += iov[i].iov_len;
    }
    if (total == 0) {
        return P2PT_ERR_PARAM;
    }
    const ChannelRule &rule = config_.channels[chn];
    if (total > rule.outMax) {
        return P2PT_ERR_TOO_BIG;
    }
    std::lock_guard<std::mutex> lk(mu_);
    if (state_ == State::kClosed) {
        return P2PT_ERR_SESSION;
    }
    if (state_ != State::kOpen) {
        return P2PT_ERR_CLOSED;
    }
    OutChannel &ch = out_[chn];
    const size_t need = wire::kHeadSize + total;
    // An empty channel takes any frame up to the size limit; otherwise the frame
    // must fit beside the backlog.
    if (ch.bytes > 0 && ch.bytes + need > rule.outCapacity) {
        if (backlog != nullptr) {
            *backlog = static_cast<uint32_t>(ch.bytes);
        }
        // For example, with outCapacity 1000 and 900 bytes waiting, a 200-byte frame is refused
        // and backlog reports 900. With nothing waiting, a frame larger than outCapacity but
        // within outMax is still accepted.
        return P2PT_ERR_BUFFER_FULL;
    }
    uint8_t head[wire::kHeadSize];
    wire::EncodeHead(head, static_cast<uint8_t>(chn), static_cast<uint32_t>(total));

    size_t sent = 0;
    // The frame goes to the socket directly only when no channel has anything queued, so it can
    // never overtake frames already waiting.
    if (queued_ == 0) {
        // Nothing waits: hand the frame to the socket directly, without a copy.
        iovec v[1 + kMaxWriteIov];
        v[0].iov_base = head;
        v[0].iov_len = sizeof(head);
        std::copy(iov, iov + iovcnt, v + 1);
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = static_cast<size_t>(iovcnt) + 1;
        ssize_t n;
        do {
            n = sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        // EAGAIN counts as 0 bytes sent and the whole frame is queued; any other error ends the
        // session.
        if (n < 0 && !WouldBlock(errno)) {
            ShutLocked(State::kPeerClosed);
            return P2PT_ERR_CLOSED;
        }
        sent = n > 0 ? static_cast<size_t>(n) : 0;
        bytesOut_ += sent;
        if (sent == need) {
            if (backlog != nullptr) {
                *backlog = static_cast<uint32_t>(ch.bytes);
            }
            return P2PT_OK;
        }
    }
    // Queue what the socket did not take.
    OutMsg msg;
    // Only the unsent part is copied. append skips the first sent bytes across the header and the
    // pieces; with sent = 5, the first 5 header bytes are dropped and the rest of the frame is
    // copied whole.
    msg.data.resize(need - sent);
    uint8_t *dst = msg.data.data();
    size_t skip = sent;
    auto append = [&](const void *src, size_t len) {
        const size_t drop = std::min(skip, len);
        skip -= drop;
        std::memcpy(dst, static_cast<const uint8_t *>(src) + drop, len - drop);
        dst += len - drop;
    };
    append(head, sizeof(head));
    for (int i = 0; i < iovcnt; ++i) {
        append(iov[i].iov_base, iov[i].iov_len);
    }
    if (sent > 0) {
        partialChn_ = chn;  // the rest of this frame must go before anything else
    }
    ch.q.push_back(std::move(msg));
    // ch.bytes is this channel's backlog against outCapacity, and queued_ is the total across all
    // channels that decides whether EPOLLOUT is wanted.
    ch.bytes += need - sent;
    queued_ += need - sent;
    UpdateEventsLocked();
    if (backlog != nullptr) {
        *backlog = static_cast<uint32_t>(ch.bytes);
    }
    return P2PT_OK;
}

void Session::FlushLocked()
{
    while (queued_ > 0) {
        // Gather messages in sending order: a partly sent frame first, then every
        // message of the channels sent first (responses), then the other
        // channels in turn, one message each.
        iovec v[kFlushIov];
        int chnOf[kFlushIov];
        size_t next[wire::kChannels] = {};
        int n = 0;
        size_t bytes = 0;
        int rr = rrNext_;
        auto take = [&](int c) {
            OutMsg &m = out_[c].q[next[c]++];
            v[n].iov_base = m.data.data() + m.off;
            v[n].iov_len = m.data.size() - m.off;
            chnOf[n++] = c;
            bytes += m.data.size() - m.off;
        };
        // A partly sent frame is always the front of its channel. Its next[] index starts at 0, so
        // take picks that frame first and moves past it.
        if (partialChn_ >= 0) {
            take(partialChn_);
        }
        while (n < kFlushIov && bytes < kFlushBytes) {
            int c = -1;
            for (int k = 0; k < firstCount_ && c < 0; ++k) {
                c = next[firstChannels_[k]] < out_[firstChannels_[k]].q.size() ? firstChannels_[k] : -1;
            }
            if (c >= 0) {
                take(c);
                continue;
            }
            // The turns start at rrNext_. For example, with turn channels 2, 3 and 5 and rr at 1,
            // one message each is taken from 3, then 5, then 2.
            for (int k = 0; k < rrCount_; ++k) {
                const int turn = (rr + k) % rrCount_;
                if (next[rrChannels_[turn]] < out_[rrChannels_[turn]].q.size()) {
                    c = rrChannels_[turn];
                    rr = (turn + 1) % rrCount_;
                    break;
                }
            }
            if (c < 0) {
                break;
            }
            take(c);
        }
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = static_cast<size_t>(n);
        const ssize_t sent = sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            // On EINTR the same gathered set is sent again.
            if (errno == EINTR) {
                continue;
            }
            if (!WouldBlock(errno)) {
                ShutLocked(State::kPeerClosed);
                return;
            }
            break;
        }
        bytesOut_ += static_cast<uint64_t>(sent);
        // rrNext_ advances only after a send succeeds, so a blocked send does not cost a channel
        // its turn.
        rrNext_ = rr;
        size_t left = static_cast<size_t>(sent);
        // Sent bytes are charged in gathering order. Each channel's messages were taken front to
        // back, so every iovec matches the current front of its queue.
        for (int i = 0; i < n && left > 0; ++i) {
            OutChannel &ch = out_[chnOf[i]];
            OutMsg &front = ch.q.front();
            const size_t k = std::min(left, front.data.size() - front.off);
            front.off += k;
            ch.bytes -= k;
            queued_ -= k;
            left -= k;
            // A frame cut off midway becomes partialChn_, so the next round sends its tail before
            // anything else.
            if (front.off == front.data.size()) {
                ch.q.pop_front();
                partialChn_ = -1;
            } else {
                partialChn_ = chnOf[i];
            }
        }
        if (static_cast<size_t>(sent) < bytes) {
            break;  // the socket is full; wait for the next EPOLLOUT
        }
    }
    UpdateEventsLocked();
}

void Session::OnWritable()
{
    std::lock_guard<std::mutex> lk(mu_);
    if (state_ == State::kOpen) {
        FlushLocked();
    }
}

int Session::CheckBuffer(int chn, P2PT_BUFFER_S *info)
{
    // Receive counts are filled only for readable channels, and send capacity only for writable
    // ones; the other fields stay zero.
    if (chn < 0 || chn >= wire::kChannels || info == nullptr) {
        return P2PT_ERR_PARAM;
    }
    std::lock_guard<std::mutex> lk(mu_);
    if (state_ == State::kClosed) {
        return P2PT_ERR_SESSION;
    }
    *info = P2PT_BUFFER_S{};
    info->u32SendBacklog = static_cast<uint32_t>(out_[chn].bytes);
    info->u32SendCapacity = config_.Writable(chn) ? config_.channels[chn].outCapacity : 0;
    if (config_.Readable(chn)) {
        info->u32RecvFrames = static_cast<uint32_t>(in_[chn].q.size());
        info->u32RecvDropped = in_[chn].dropped;
    }
    return P2PT_OK;
}

void Session::Check(P2PT_SESSION_S *info)
{
    std::lock_guard<std::mutex> lk(mu_);
    *info = P2PT_SESSION_S{};
    // Every state other than kOpen, including kHandshake, reports closed.
    info->u32State = state_ == State::kOpen ? P2PT_STATE_OPEN : P2PT_STATE_CLOSED;
    std::snprintf(info->szPeerAddr, sizeof(info->szPeerAddr), "%s", peer_.c_str());
    info->u64BytesIn = bytesIn_;
    info->u64BytesOut = bytesOut_;
}

}  // namespace p2pt

/*
 * Runs one ORB session on one transport session, with per-channel state (pending start, reply, I/O
 * control and audio queues, binding) under mu_. No thread of its own reads the transport: a caller
 * waiting for control messages becomes the single reader while others wait on cv_, and audio calls
 * drain the uplink without waiting. On the server side ReserveChannel, AwaitStart and then Accept
 * or Refuse bind a channel; on the client side Start does. Stop releases the channel. EndLocked
 * keeps only the first cause of the session's end in gone_, which most calls then return.
 */
#include "orb_session.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstring>

#include "link.h"
#include "orbav.h"
#include "p2pt.h"

namespace orbav {
namespace {

// The layer's result for a failed P2PT call; CLOSED means the peer left.
int FromTransport(int rc)
{
    // TOO_BIG and PARAM become ORBAV_ER_INVALID_ARG; every code not listed becomes
    // ORB_ER_SESSION_CLOSED.
    switch (rc) {
        case P2PT_ERR_CLOSED:
            return ORBAV_ER_SESSION_CLOSE_BY_REMOTE;
        case P2PT_ERR_BUFFER_FULL:
            return ORBAV_ER_BUFFER_FULL;
        case P2PT_ERR_TOO_BIG:
        case P2PT_ERR_PARAM:
            return ORBAV_ER_INVALID_ARG;
        default:
            return ORB_ER_SESSION_CLOSED;
    }
}

int MsUntil(Clock::time_point deadline, Clock::time_point now)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    // Never 0 and never more than one slice: a deadline 0.2 ms away gives 1, and a far deadline is
    // read in slices so conditions and gone_ are checked again between reads.
    return static_cast<int>(std::clamp<int64_t>(left, 1, OrbSession::kReadSliceMs));
}

}  // namespace

// lk must hold mu_. check returns 1 when done, 0 to keep waiting, or a negative error that is
// returned as is. The result is 0, that error, gone_ or ORBAV_ER_TIMEOUT. check is tested before
// gone_, so what was filed before the end is still delivered.
template <typename Check>
int OrbSession::WaitCtrl(std::unique_lock<std::mutex> &lk, Clock::time_point deadline, Check check)
{
    uint8_t buf[wire::kCtrlInMax];
    bool looked = false;
    for (;;) {
        const int c = check();
        if (c != 0) {
            return c > 0 ? 0 : c;
        }
        if (gone_ != 0) {
            return gone_;
        }
        const auto now = Clock::now();
        // Even without time to wait, what has arrived is looked at once.
        const bool late = now >= deadline;
        // With a deadline already past, the first round still reads with wait 0, and the next
        // round returns the timeout; if another caller is reading, the timeout comes at once.
        if (late && (looked || ctrlReading_)) {
            return ORBAV_ER_TIMEOUT;
        }
        if (ctrlReading_) {
            // Wakes when the reader notifies or after at most one slice, then checks this caller's
            // own condition again.
            cv_.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(kReadSliceMs)));
            continue;
        }
        ctrlReading_ = true;
        looked = true;
        // The first message may be waited for; what arrived with it is filed
        // too before anyone looks, so that a start followed by its stop never
        // counts as a start.
        int waitMs = late ? 0 : MsUntil(deadline, now);
        // The lock is released around each read so other calls can use the session. The
        // kIoQueueMax bound keeps one reader's turn finite.
        for (size_t round = 0; round < kIoQueueMax && gone_ == 0; ++round) {
            lk.unlock();
            const int n = link::Read(sid_, wire::kCtrlChannel, buf, sizeof(buf), waitMs);
            lk.lock();
            if (n > 0) {
                RouteCtrlLocked(buf, static_cast<size_t>(n));
                // After the first message, later reads in the same turn take only what is already
                // there.
                waitMs = 0;
                continue;
            }
            // A timeout only ends the turn; any other failure ends the session.
            if (n != P2PT_ERR_TIMEOUT) {
                EndLocked(FromTransport(n));
            }
            break;
        }
        ctrlReading_ = false;
        // Wakes every waiter to test its condition against the newly filed messages, and to let
        // one of them become the reader.
        cv_.notify_all();
    }
}

void OrbSession::ClearChan(Chan &c)
{
    // Resets everything, including the reservation, the frame counters and the audio sequence
    // state.
    c = Chan{};
}

void OrbSession::EndLocked(int code)
{
    if (gone_ == 0) {
        gone_ = code;
    }
    cv_.notify_all();
}

void OrbSession::ProtocolErrorLocked()
{
    // A peer that breaks the message rules is disconnected, as the transport
    // does with a malformed frame head.
    link::Close(sid_);
    EndLocked(ORBAV_ER_SESSION_CLOSE_BY_REMOTE);
}

void OrbSession::RouteCtrlLocked(const uint8_t *msg, size_t len)
{
    wire::Head h;
    // A head that fails to decode, or media kinds on the control channel, disconnect the peer.
    if (!wire::DecodeHead(msg, len, &h) || h.kind == wire::kVideo || h.kind == wire::kAudio) {
        ProtocolErrorLocked();
        return;
    }
    Chan &c = chans_[h.chn];
    const uint8_t *body = msg + wire::kHeadSize;
    switch (h.kind) {
        case wire::kStart: {
            wire::Start st;
            if (!wire::DecodeStart(body, &st)) {
                ProtocolErrorLocked();
                return;
            }
            // A start on a bound channel, or on one waiting for its own reply, is answered at once
            // with CHANNEL_IN_USE and not stored.
            if (c.bound.index >= 0 || c.awaitingReply) {
                (void)SendCtrlLocked(wire::kReply, h.chn, static_cast<uint32_t>(ORBAV_ER_CHANNEL_IN_USE),
                                     nullptr, 0);
                return;
            }
            c.start = st;  // a repeated start replaces the one not yet taken
            c.remoteStopped = false;
            break;
        }
        case wire::kReply:
            if (c.awaitingReply) {
                wire::Reply r;
                // A reply nobody waits for is only counted in dropped_.
                wire::DecodeReplyBody(body, h.word, &r);
                c.reply = r;
            } else {
                ++dropped_;
            }
            break;
        case wire::kStop:
            // A stop withdraws a pending start that has not yet been taken.
            c.start.reset();
            // Also before the start is answered: the client has given up waiting.
            if (c.bound.index >= 0 || c.serving) {
                c.remoteStopped = true;
            }
            if (c.awaitingReply) {
                c.reply = wire::Reply{ORBAV_ER_REMOTE_STOPPED, 0, 0};
            }
            break;
        case wire::kIoCtrl:
            // Dropped and counted: messages for an unbound or stopped channel, messages with an
            // empty body, and any message once kIoQueueMax are queued.
            if (c.bound.index < 0 || c.remoteStopped || len == wire::kHeadSize ||
                c.io.size() >= kIoQueueMax) {
                ++dropped_;
                break;
            }
            c.io.push_back(IoMsg{h.word, std::vector<uint8_t>(body, msg + len)});
            break;
        default:
            break;
    }
}

void OrbSession::RouteUplinkLocked(const uint8_t *msg, size_t len)
{
    wire::Head h;
    if (!wire::DecodeHead(msg, len, &h) || h.kind != wire::kAudio) {
        ProtocolErrorLocked();
        return;
    }
    Chan &c = chans_[h.chn];
    // Audio is kept only on a channel this side bound as client.
    if (c.bound.role != Role::kClient || c.remoteStopped) {
        ++dropped_;
        return;
    }
    if (c.audio.size() >= kAudioQueueMax) {
        c.audio.pop_front();  // the receiver sees the gap in the frame numbers
    }
    AudioMsg a;
    a.no = h.word;
    std::memcpy(a.info, msg + wire::kHeadSize, wire::kInfoSize);
    a.data.assign(msg + wire::kHeadSize + wire::kInfoSize, msg + len);
    c.audio.push_back(std::move(a));
}

// uplinkReading_ lets only one caller drain at a time. A second caller returns at once and sees
// only what is already filed.
void OrbSession::PullUplinkLocked(std::unique_lock<std::mutex> &lk)
{
    if (uplinkReading_ || gone_ != 0) {
        return;
    }
    uplinkReading_ = true;
    std::vector<uint8_t> buf(wire::kUplinkInMax);
    // Everything that has arrived, without waiting; bounded by what the
    // transport keeps for the channel.
    for (size_t round = 0; round < kAudioQueueMax && gone_ == 0; ++round) {
        lk.unlock();
        const int n =
            link::Read(sid_, wire::kUplinkChannel, buf.data(), static_cast<uint32_t>(buf.size()), 0);
        lk.lock();
        if (n > 0) {
            RouteUplinkLocked(buf.data(), static_cast<size_t>(n));
            continue;
        }
        if (n != P2PT_ERR_TIMEOUT) {
            EndLocked(FromTransport(n));
        }
        break;
    }
    uplinkReading_ = false;
}

int OrbSession::SendCtrlLocked(uint8_t kind, uint8_t chn, uint32_t word, const void *body, size_t len)
{
    uint8_t head[wire::kHeadSize];
    wire::EncodeHead(head, wire::Head{kind, chn, word});
    iovec v[2] = {{head, sizeof(head)}, {const_cast<void *>(body), len}};
    // Without a body, only the head is written.
    const int rc = link::Write(sid_, wire::kCtrlChannel, v, len > 0 ? 2 : 1, nullptr);
    if (rc == P2PT_OK) {
        return 0;
    }
    const int code = FromTransport(rc);
    // A full buffer or invalid argument is returned without ending the session.
    if (code == ORBAV_ER_SESSION_CLOSE_BY_REMOTE || code == ORB_ER_SESSION_CLOSED) {
        EndLocked(code);
    }
    return code;
}

bool OrbSession::Busy(const Chan &c)
{
    // A reservation is not part of Busy; ReserveChannel checks it separately.
    return c.bound.index >= 0 || c.serving || c.awaitingReply;
}

int OrbSession::UsableLocked(const Chan &c, int index) const
{
    if (gone_ != 0) {
        return gone_;
    }
    if (c.bound.index != index) {
        return ORBAV_ER_INVALID_INDEX;
    }
    return c.remoteStopped ? ORBAV_ER_REMOTE_STOPPED : 0;
}

int OrbSession::ReserveChannel()
{
    std::lock_guard<std::mutex> lk(mu_);
    if (gone_ != 0) {
        return gone_;
    }
    // Channel 0 is never handed out.
    for (uint8_t chn = 1; chn < wire::kChannels; ++chn) {
        Chan &c = chans_[chn];
        if (!Busy(c) && !c.reserved) {
            c.reserved = true;
            return chn;
        }
    }
    return ORB_ER_NO_FREE_CHANNEL;
}

int OrbSession::AwaitStart(uint8_t chn, Clock::time_point deadline, wire::Start *start)
{
    std::unique_lock<std::mutex> lk(mu_);
    Chan &c = chans_[chn];
    if (gone_ != 0 || Busy(c)) {
        return gone_ != 0 ? gone_ : ORBAV_ER_CHANNEL_IN_USE;
    }
    // serving lets a stop that arrives while waiting mark the channel remotely stopped.
    c.serving = true;
    const int rc = WaitCtrl(lk, deadline, [&] { return c.start.has_value() ? 1 : 0; });
    if (rc != 0) {
        // A failed wait releases the channel, including a reservation.
        c.serving = false;
        c.reserved = false;
        return rc;
    }
    *start = *c.start;
    c.start.reset();
    return 0;
}

int OrbSession::Accept(uint8_t chn, int index, uint32_t svrType)
{
    std::lock_guard<std::mutex> lk(mu_);
    Chan &c = chans_[chn];
    const wire::Reply r{0, svrType, 0};
    uint8_t body[wire::kReplyBody];
    wire::EncodeReplyBody(r, body);
    const int rc = gone_ != 0 ? gone_ : SendCtrlLocked(wire::kReply, chn, 0, body, sizeof(body));
    // A stop that arrived between AwaitStart and Accept survives the reset, so later calls report
    // ORBAV_ER_REMOTE_STOPPED.
    const bool stopped = c.remoteStopped;
    ClearChan(c);
    if (rc != 0) {
        return rc;
    }
    // The binding is set only after the reply was queued; on failure the channel stays cleared.
    c.bound = Binding{index, Role::kServer};
    c.remoteStopped = stopped;
    return 0;
}

void OrbSession::Refuse(uint8_t chn, int result)
{
    std::lock_guard<std::mutex> lk(mu_);
    if (gone_ == 0) {
        // The result travels in the head word, and the body is zeros.
        uint8_t body[wire::kReplyBody] = {};
        (void)SendCtrlLocked(wire::kReply, chn, static_cast<uint32_t>(result), body, sizeof(body));
    }
    ClearChan(chans_[chn]);
}

int OrbSession::Start(uint8_t chn, int index, const char *name, const char *password,
                      Clock::time_point deadline, wire::Reply *reply)
{
    uint8_t body[wire::kStartBody];
    // Encoded before locking; a failed encode returns ORBAV_ER_INVALID_ARG and changes nothing.
    if (!wire::EncodeStart(name, password, body)) {
        return ORBAV_ER_INVALID_ARG;
    }
    std::unique_lock<std::mutex> lk(mu_);
    Chan &c = chans_[chn];
    if (gone_ != 0 || Busy(c)) {
        return gone_ != 0 ? gone_ : ORBAV_ER_CHANNEL_IN_USE;
    }
    int rc = SendCtrlLocked(wire::kStart, chn, 0, body, sizeof(body));
    if (rc == 0) {
        c.awaitingReply = true;
        c.reply.reset();
        rc = WaitCtrl(lk, deadline, [&] { return c.reply.has_value() ? 1 : 0; });
    }
    // Copied before ClearChan wipes it; this is used only when rc is 0, which means a reply came.
    const std::optional<wire::Reply> got = c.reply;
    ClearChan(c);
    // A stop is sent only after a timeout on a live session.
    if (rc == ORBAV_ER_TIMEOUT && gone_ == 0) {
        // The server may still answer; the stop makes it forget the start.
        (void)SendCtrlLocked(wire::kStop, chn, 0, nullptr, 0);
    }
    if (rc != 0) {
        return rc;
    }
    *reply = *got;
    if (got->result != 0) {
        // A negative result from the server is passed through, and any positive one, for example
        // 3, becomes ORBAV_ER_WRONG_PASSWORD; either way the channel stays cleared.
        return got->result < 0 ? got->result : ORBAV_ER_WRONG_PASSWORD;
    }
    c.bound = Binding{index, Role::kClient};
    return 0;
}

void OrbSession::Stop(uint8_t chn, int index, bool tellPeer)
{
    std::lock_guard<std::mutex> lk(mu_);
    Chan &c = chans_[chn];
    // A stale or foreign index is ignored, so a second Stop does nothing.
    if (c.bound.index != index) {
        return;
    }
    // No stop is sent when the peer stopped first or the session has ended.
    if (tellPeer && gone_ == 0 && !c.remoteStopped) {
        (void)SendCtrlLocked(wire::kStop, chn, 0, nullptr, 0);
    }
    ClearChan(c);
    cv_.notify_all();
}

int OrbSession::SendIoCtrl(uint8_t chn, int index, uint32_t type, const void *data, size_t len)
{
    std::lock_guard<std::mutex> lk(mu_);
    const int rc = UsableLocked(chans_[chn], index);
    return rc != 0 ? rc : SendCtrlLocked(wire::kIoCtrl, chn, type, data, len);
}

int OrbSession::RecvIoCtrl(uint8_t chn, int index, Clock::time_point deadline, IoMsg *msg)
{
    std::unique_lock<std::mutex> lk(mu_);
    Chan &c = chans_[chn];
    // Messages that arrived before the session ended are still delivered.
    const int rc = WaitCtrl(lk, deadline, [&] {
        // Tested on every wakeup, because a concurrent Stop can clear the binding during the wait.
        if (c.bound.index != index) {
            return ORBAV_ER_INVALID_INDEX;
        }
        if (!c.io.empty()) {
            return 1;
        }
        // Queued messages come before ORBAV_ER_REMOTE_STOPPED.
        return c.remoteStopped ? ORBAV_ER_REMOTE_STOPPED : 0;
    });
    if (rc != 0) {
        return rc;
    }
    *msg = std::move(c.io.front());
    c.io.pop_front();
    return 0;
}

int OrbSession::SendFrame(uint8_t chn, int index, wire::Kind kind, const void *info, const void *data,
                          size_t len, size_t limitBytes)
{
    std::lock_guard<std::mutex> lk(mu_);
    Chan &c = chans_[chn];
    int rc = UsableLocked(c, index);
    if (rc != 0) {
        return rc;
    }
    if (c.bound.role != Role::kServer) {
        return ORBAV_ER_WRONG_ROLE;
    }
    const int media = wire::MediaChannel(chn);
    const size_t need = wire::kHeadSize + wire::kInfoSize + len;
    uint32_t queued = 0;
    rc = link::Backlog(sid_, media, &queued);
    if (rc != P2PT_OK) {
        EndLocked(FromTransport(rc));
        return gone_;
    }
    // An empty channel takes any frame; otherwise it must fit beside the backlog.
    if (queued > 0 && queued + need > limitBytes) {
        return ORBAV_ER_EXCEED_MAX_SIZE;
    }
    // Video and audio are numbered separately, and a counter grows only when its frame is queued.
    uint32_t &counter = kind == wire::kVideo ? c.sentVideo : c.sentAudio;
    uint8_t head[wire::kHeadSize];
    wire::EncodeHead(head, wire::Head{kind, chn, counter});
    iovec v[3] = {
        {head, sizeof(head)}, {const_cast<void *>(info), wire::kInfoSize}, {const_cast<void *>(data), len}};
    uint32_t backlog = 0;
    rc = link::Write(sid_, media, v, 3, &backlog);
    if (rc == P2PT_ERR_BUFFER_FULL || rc == P2PT_ERR_TOO_BIG) {
        return ORBAV_ER_EXCEED_MAX_SIZE;
    }
    if (rc != P2PT_OK) {
        EndLocked(FromTransport(rc));
        return gone_;
    }
    ++counter;
    // The alarm is told once each time the backlog passes half the limit.
    if (backlog > limitBytes / 2) {
        if (!c.overAlarm) {
            c.overAlarm = true;
            return ORBAV_ER_EXCEED_MAX_ALARM;
        }
    } else {
        c.overAlarm = false;
    }
    return 0;
}

int OrbSession::AudioWaiting(uint8_t chn, int index)
{
    std::unique_lock<std::mutex> lk(mu_);
    // Filed audio is drained first, so the count includes frames that just arrived.
    PullUplinkLocked(lk);
    Chan &c = chans_[chn];
    if (c.bound.index != index) {
        return ORBAV_ER_INVALID_INDEX;
    }
    // Queued audio is counted even after a stop or the session's end.
    if (!c.audio.empty()) {
        return static_cast<int>(c.audio.size());
    }
    const int rc = UsableLocked(c, index);
    return rc != 0 ? rc : 0;
}

int OrbSession::TakeAudio(uint8_t chn, int index, AudioMsg *msg, uint32_t *lostFrom)
{
    std::unique_lock<std::mutex> lk(mu_);
    PullUplinkLocked(lk);
    Chan &c = chans_[chn];
    if (c.bound.index != index) {
        return ORBAV_ER_INVALID_INDEX;
    }
    if (c.bound.role != Role::kClient) {
        return ORBAV_ER_WRONG_ROLE;
    }
    if (c.audio.empty()) {
        const int rc = UsableLocked(c, index);
        return rc != 0 ? rc : ORBAV_ER_TIMEOUT;
    }
    AudioMsg &front = c.audio.front();
    // For example, with audioNext 10 and a front frame numbered 13, this returns AUDIO_LOST with
    // *lostFrom 10 and sets audioNext to 13, so the next call delivers frame 13.
    if (c.audioSeen && front.no != c.audioNext) {
        // Report the gap once; the frame comes with the next call.
        *lostFrom = c.audioNext;
        c.audioNext = front.no;
        return ORBAV_ER_AUDIO_LOST;
    }
    c.audioSeen = true;
    c.audioNext = front.no + 1;
    *msg = std::move(front);
    c.audio.pop_front();
    return 0;
}

void OrbSession::CloseLocal(int code)
{
    std::lock_guard<std::mutex> lk(mu_);
    EndLocked(code);
}

std::vector<int> OrbSession::BoundIndexes()
{
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<int> out;
    for (const Chan &c : chans_) {
        if (c.bound.index >= 0) {
            out.push_back(c.bound.index);
        }
    }
    return out;
}

uint64_t OrbSession::Dropped()
{
    std::lock_guard<std::mutex> lk(mu_);
    return dropped_;
}

}  // namespace orbav

/*
 * Runs the client side of the ORB AV protocol over a p2pt Link, plus a UDP search for devices.
 * Connect hands the link to an OrbClient whose reader thread checks each message's head. In Route
 * it files the message into the Chan of its AV channel: start, reply and stop state, an io-control
 * queue and a byte-bounded frame queue. Callers hold mu_ and block on cv_ through Wait until their
 * entry appears or open_ falls; the reader and failed sends clear open_. StartClient and Serve are
 * the two sides of starting an AV channel; io-controls and audio go out through SendAv.
 */
#include "orb_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "orb/orb_codes.h"

namespace vr::orbclient {
namespace {

namespace wire = orbav::wire;
namespace search = orbav::search;

// The longest message the device may send on a P2PT channel; 0: none there.
size_t MaxFromDevice(uint8_t p2ptChn)
{
    // Control-channel messages are bounded by head plus the largest io-control, media channels by
    // head, frame info and the largest frame; any other channel gets 0.
    if (p2ptChn == wire::kCtrlChannel) {
        return wire::kHeadSize + wire::kIoCtrlMax;
    }
    if (p2ptChn >= wire::kFirstMediaChannel && p2ptChn < wire::kFirstMediaChannel + wire::kMediaChannels) {
        return wire::kHeadSize + wire::kInfoSize + ORBAV_FRAME_MAX;
    }
    return 0;
}

int FromLink(p2pt::client::Result r)
{
    // Refusal and any Result not listed both become ORBAV_ER_INVALID_SID.
    switch (r) {
        case p2pt::client::Result::kOk:
            return ORBAV_ER_NoERROR;
        case p2pt::client::Result::kParam:
            return ORBAV_ER_INVALID_ARG;
        case p2pt::client::Result::kTimeout:
            return ORBAV_ER_TIMEOUT;
        case p2pt::client::Result::kClosed:
            return ORBAV_ER_SESSION_CLOSE_BY_REMOTE;
        default:
            return ORBAV_ER_INVALID_SID;
    }
}

}  // namespace

int OrbClient::Connect(const std::string &address, const std::string &uid, std::unique_ptr<OrbClient> *out,
                       std::string *why, Ms timeout, const std::string &key, int recvBuffer)
{
    std::string scratch;
    p2pt::client::Link link;
    const p2pt::client::Result r = p2pt::client::Link::Connect(address, uid, key, timeout, recvBuffer, &link,
                                                               why != nullptr ? why : &scratch);
    // On failure *out is left as it was and the link's Result is mapped to an ORBAV code.
    if (r != p2pt::client::Result::kOk) {
        return FromLink(r);
    }
    out->reset(new OrbClient(std::move(link)));
    return ORBAV_ER_NoERROR;
}

std::vector<Found> OrbClient::Search(const std::string &host, uint16_t first, uint16_t last,
                                     const std::string &uid, Ms timeout)
{
    std::vector<Found> found;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    // The UID must be shorter than kUidField and first must not exceed last; either failure, or a
    // host with no IPv4 address, gives an empty list.
    if (uid.size() >= search::kUidField || first > last ||
        getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
        return found;
    }
    sockaddr_in to{};
    std::memcpy(&to, res->ai_addr, sizeof(to));
    freeaddrinfo(res);
    vr::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return found;
    }
    search::Record probe;
    probe.magic = search::kProbeMagic;
    std::memcpy(probe.uid, uid.data(), uid.size());
    uint8_t out[search::kRecordSize];
    search::Encode(probe, out);
    // The counter is 32-bit so that last = 65535 ends the loop instead of wrapping; the default
    // range 20000..21006 sends 1007 probes before any answer is read.
    for (uint32_t port = first; port <= last; ++port) {
        to.sin_port = htons(static_cast<uint16_t>(port));
        (void)sendto(fd.Get(), out, sizeof(out), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now()).count();
        pollfd p{fd.Get(), POLLIN, 0};
        // Answers are collected until the time-out; a poll that fails or times out returns what
        // was found so far.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) {
            return found;
        }
        // One byte larger than a record, so an oversized datagram is not cut down to exactly a
        // record's size before Decode sees it.
        uint8_t in[search::kRecordSize + 1];
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n =
            recvfrom(fd.Get(), in, sizeof(in), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        search::Record answer;
        if (n > 0 && search::Decode(in, static_cast<size_t>(n), &answer) &&
            answer.magic == search::kAnswerMagic) {
            // The UDP port is the one the answer came from; the session port is the one the device
            // reports inside the answer.
            found.push_back(Found{answer.uid, ntohs(from.sin_port), answer.port});
        }
    }
}

OrbClient::OrbClient(p2pt::client::Link link) : link_(std::move(link))
{
    reader_ = std::thread(&OrbClient::ReadLoop, this);
}

OrbClient::~OrbClient()
{
    // Close must come first: Shutdown makes the reader's Receive return, so join can finish.
    Close();
    reader_.join();
}

void OrbClient::Close()
{
    std::lock_guard<std::mutex> lk(mu_);
    // Shutdown runs at most once; every call clears open_ and wakes waiters, which then get
    // ORB_ER_SESSION_CLOSED.
    if (!closedLocally_) {
        closedLocally_ = true;
        link_.Shutdown();  // wakes the reader
    }
    open_ = false;
    cv_.notify_all();
}

bool OrbClient::connected() const
{
    std::lock_guard<std::mutex> lk(mu_);
    return open_;
}

int OrbClient::ClosedResult() const
{
    // Callers hold mu_. A local Close reports ORB_ER_SESSION_CLOSED; an end seen by the reader or
    // a failed send reports ORBAV_ER_SESSION_CLOSE_BY_REMOTE.
    return closedLocally_ ? ORB_ER_SESSION_CLOSED : ORBAV_ER_SESSION_CLOSE_BY_REMOTE;
}

void OrbClient::ReadLoop()
{
    uint8_t chn = 0;
    std::vector<uint8_t> msg;
    for (;;) {
        // While paused the socket is left unread, checked every 10 ms until the pause is lifted or
        // the session is closed.
        while (receivePaused_ && connected()) {
            std::this_thread::sleep_for(Ms(10));
        }
        if (!link_.Receive(MaxFromDevice, &chn, &msg)) {
            break;
        }
        std::lock_guard<std::mutex> lk(mu_);
        const bool ok = Route(chn, msg);
        // Waiters are woken even when Route refused the message, so they see open_ fall just
        // after.
        cv_.notify_all();
        if (!ok) {
            break;  // a device that breaks the message rules ends the session
        }
    }
    std::lock_guard<std::mutex> lk(mu_);
    // The link is shut from this side too, since the loop also ends on a message Route refused
    // while the link was still up.
    link_.Shutdown();
    open_ = false;
    cv_.notify_all();
}

bool OrbClient::Route(uint8_t p2ptChn, const std::vector<uint8_t> &msg)
{
    wire::Head h;
    // A head that does not decode ends the session.
    if (!wire::DecodeHead(msg.data(), msg.size(), &h)) {
        return false;
    }
    const bool frame = h.kind == wire::kVideo || h.kind == wire::kAudio;
    // Video and audio must arrive on a media P2PT channel, the one MediaChannel gives for their AV
    // channel, and every other kind on the control channel; any mismatch ends the session.
    if (frame != (p2ptChn != wire::kCtrlChannel) || (frame && p2ptChn != wire::MediaChannel(h.chn))) {
        return false;
    }
    Chan &c = chans_[h.chn];
    const uint8_t *body = msg.data() + wire::kHeadSize;
    switch (h.kind) {
        case wire::kStart:
            // A device's start is what Serve waits for; it also clears stopped.
            c.startSeen = true;
            c.stopped = false;
            break;
        case wire::kReply: {
            wire::Reply r;
            wire::DecodeReplyBody(body, h.word, &r);
            // A newer reply replaces one that StartClient has not taken yet.
            c.reply = r;
            break;
        }
        case wire::kStop:
            c.stopped = true;
            break;
        case wire::kIoCtrl:
            // At kIoQueueMax queued io-controls the oldest is discarded.
            if (c.io.size() >= kIoQueueMax) {
                c.io.pop_front();
            }
            c.io.push_back(IoCtrl{h.word, std::vector<uint8_t>(body, msg.data() + msg.size())});
            break;
        default: {
            // Only the payload after the head and frame info counts against kFrameQueueBytes;
            // ReadFrame gives the same amount back.
            const size_t len = msg.size() - wire::kHeadSize - wire::kInfoSize;
            if (c.frameBytes + len > kFrameQueueBytes) {
                ++c.dropped;
                break;
            }
            Frame f;
            f.video = h.kind == wire::kVideo;
            f.no = h.word;
            f.info = wire::DecodeFrameInfo(body);
            f.payload.assign(body + wire::kInfoSize, msg.data() + msg.size());
            c.frameBytes += len;
            c.frames.push_back(std::move(f));
            break;
        }
    }
    return true;
}

template <typename Ready>
int OrbClient::Wait(std::unique_lock<std::mutex> &lk, Ms timeout, Ready ready)
{
    // ready is checked again after waking, so an entry that is present counts even when the
    // session has closed.
    if (!cv_.wait_for(lk, timeout, [&] { return ready() || !open_; })) {
        return ORBAV_ER_TIMEOUT;
    }
    return ready() ? ORBAV_ER_NoERROR : ClosedResult();
}

int OrbClient::SendAv(uint8_t p2ptChn, uint8_t kind, uint8_t chn, uint32_t word, const void *a, size_t alen,
                      const void *b, size_t blen)
{
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!open_) {
            return ClosedResult();
        }
    }
    uint8_t head[wire::kHeadSize];
    wire::EncodeHead(head, wire::Head{kind, chn, word});
    const iovec v[3] = {{head, sizeof(head)}, {const_cast<void *>(a), alen}, {const_cast<void *>(b), blen}};
    // The head always goes; a and b are added only when they hold bytes.
    if (!link_.Send(p2ptChn, v, 1 + (alen > 0 ? 1 : 0) + (blen > 0 ? 1 : 0))) {
        std::lock_guard<std::mutex> lk(mu_);
        open_ = false;
        cv_.notify_all();
        // A failed send ends the session for every waiter.
        return ORBAV_ER_SESSION_CLOSE_BY_REMOTE;
    }
    return ORBAV_ER_NoERROR;
}

int OrbClient::StartClient(uint8_t chn, const std::string &user, const std::string &password,
                           uint32_t *svrType, Ms timeout)
{
    uint8_t body[wire::kStartBody];
    // The account must fit the start body; EncodeStart reports when it does not.
    if (chn >= wire::kChannels || !wire::EncodeStart(user.c_str(), password.c_str(), body)) {
        return ORBAV_ER_INVALID_ARG;
    }
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Clearing any earlier reply before sending means only a reply routed after this point
        // ends the wait; stopped is cleared for the new start.
        chans_[chn].reply.reset();
        chans_[chn].stopped = false;
    }
    int rc = SendAv(wire::kCtrlChannel, wire::kStart, chn, 0, body, sizeof(body));
    if (rc != ORBAV_ER_NoERROR) {
        return rc;
    }
    std::unique_lock<std::mutex> lk(mu_);
    Chan &c = chans_[chn];
    rc = Wait(lk, timeout, [&] { return c.reply.has_value(); });
    if (rc == ORBAV_ER_TIMEOUT) {
        // The device may still answer; the stop makes it forget the start.
        lk.unlock();
        (void)SendAv(wire::kCtrlChannel, wire::kStop, chn, 0, nullptr, 0);
        return rc;
    }
    if (rc != ORBAV_ER_NoERROR) {
        return rc;
    }
    // Taking the reply clears it for the next start.
    const wire::Reply r = *c.reply;
    c.reply.reset();
    if (svrType != nullptr) {
        *svrType = r.svrType;
    }
    // The device's own result code is returned, so a refusal comes back as the code its reply
    // carries.
    return r.result;
}

int OrbClient::Serve(uint8_t chn, uint32_t svrType, Ms timeout)
{
    if (chn >= wire::kChannels) {
        return ORBAV_ER_INVALID_ARG;
    }
    {
        std::unique_lock<std::mutex> lk(mu_);
        Chan &c = chans_[chn];
        // Waits for the device to start this channel as its client.
        const int rc = Wait(lk, timeout, [&] { return c.startSeen; });
        if (rc != ORBAV_ER_NoERROR) {
            return rc;
        }
        c.startSeen = false;
        // Each accepted start restarts the uplink audio numbering at 0.
        c.audioNo = 0;
    }
    uint8_t body[wire::kReplyBody];
    // The reply accepts with result 0 and the given server type.
    wire::EncodeReplyBody(wire::Reply{0, svrType, 0}, body);
    return SendAv(wire::kCtrlChannel, wire::kReply, chn, 0, body, sizeof(body));
}

int OrbClient::Stop(uint8_t chn)
{
    if (chn >= wire::kChannels) {
        return ORBAV_ER_INVALID_ARG;
    }
    return SendAv(wire::kCtrlChannel, wire::kStop, chn, 0, nullptr, 0);
}

int OrbClient::WaitStopped(uint8_t chn, Ms timeout)
{
    if (chn >= wire::kChannels) {
        return ORBAV_ER_INVALID_ARG;
    }
    std::unique_lock<std::mutex> lk(mu_);
    // stopped is set by the device's stop and cleared by its start or by StartClient.
    return Wait(lk, timeout, [&] { return chans_[chn].stopped; });
}

int OrbClient::SendIoCtrl(uint8_t chn, uint32_t type, const void *data, size_t len)
{
    if (chn >= wire::kChannels || len > wire::kIoCtrlMax || (len > 0 && data == nullptr)) {
        return ORBAV_ER_INVALID_ARG;
    }
    // The io-control type travels in the head's word.
    return SendAv(wire::kCtrlChannel, wire::kIoCtrl, chn, type, data, len);
}

int OrbClient::WaitIoCtrl(uint8_t chn, uint32_t type, IoCtrl *out, Ms timeout)
{
    if (chn >= wire::kChannels || out == nullptr) {
        return ORBAV_ER_INVALID_ARG;
    }
    std::unique_lock<std::mutex> lk(mu_);
    std::deque<IoCtrl> &q = chans_[chn].io;
    auto found = q.end();
    const int rc = Wait(lk, timeout, [&] {
        // The first queued io-control of this type is taken; others stay for NextIoCtrl or later
        // waits.
        found = std::find_if(q.begin(), q.end(), [&](const IoCtrl &m) { return m.type == type; });
        return found != q.end();
    });
    if (rc == ORBAV_ER_NoERROR) {
        *out = std::move(*found);
        q.erase(found);
    }
    return rc;
}

int OrbClient::NextIoCtrl(uint8_t chn, IoCtrl *out, Ms timeout)
{
    if (chn >= wire::kChannels || out == nullptr) {
        return ORBAV_ER_INVALID_ARG;
    }
    std::unique_lock<std::mutex> lk(mu_);
    std::deque<IoCtrl> &q = chans_[chn].io;
    const int rc = Wait(lk, timeout, [&] { return !q.empty(); });
    if (rc == ORBAV_ER_NoERROR) {
        *out = std::move(q.front());
        q.pop_front();
    }
    return rc;
}

int OrbClient::ReadFrame(uint8_t chn, Frame *out, Ms timeout)
{
    if (chn >= wire::kChannels || out == nullptr) {
        return ORBAV_ER_INVALID_ARG;
    }
    std::unique_lock<std::mutex> lk(mu_);
    Chan &c = chans_[chn];
    const int rc = Wait(lk, timeout, [&] { return !c.frames.empty(); });
    if (rc == ORBAV_ER_NoERROR) {
        *out = std::move(c.frames.front());
        c.frames.pop_front();
        // Returns the payload bytes to the channel's budget.
        c.frameBytes -= out->payload.size();
    }
    return rc;
}

uint64_t OrbClient::Dropped(uint8_t chn) const
{
    std::lock_guard<std::mutex> lk(mu_);
    return chn < wire::kChannels ? chans_[chn].dropped : 0;
}

int OrbClient::SendAudio(uint8_t chn, const FrameInfo &info, const void *data, size_t len)
{
    if (chn >= wire::kChannels || data == nullptr || len == 0 || len > wire::kUplinkAudioMax) {
        return ORBAV_ER_INVALID_ARG;
    }
    uint8_t rec[wire::kInfoSize];
    wire::EncodeFrameInfo(info, rec);
    uint32_t no = 0;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Numbers are taken under mu_, so concurrent senders on one channel get distinct,
        // increasing numbers.
        no = chans_[chn].audioNo++;
    }
    // Audio goes on the uplink P2PT channel as head, frame info, then the data.
    return SendAv(wire::kUplinkChannel, wire::kAudio, chn, no, rec, sizeof(rec), data, len);
}

bool OrbClient::SendRaw(uint8_t p2ptChn, const void *data, size_t len)
{
    // Sent as given, with no AV head and no check of open_.
    const iovec v{const_cast<void *>(data), len};
    return link_.Send(p2ptChn, &v, 1);
}

}  // namespace vr::orbclient

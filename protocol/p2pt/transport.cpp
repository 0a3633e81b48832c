/*
 * Runs the device side of P2PT on one I/O thread. Initialize binds a listener and starts Run. Run
 * accepts connections, sends each a CHALLENGE, checks the HELLO in Handshake and answers with a
 * WELCOME. Admitted sessions join a first-in-first-out queue that Listen hands to the host, and
 * host calls then reach a session through Find or WithSession until ForceClose, ListenBreak or
 * DeInitialize removes it. The registry, counters, credentials and queue live under mu_, while
 * each session's buffers sit under its own lock, so sessions are closed only after mu_ is
 * released.
 */
#include "p2pt/transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "p2pt/handshake.h"
#include "p2pt/wire.h"

namespace p2pt {
namespace {

// Client sockets are tagged with their session id. This value lies above every int id, so the
// listener and the wake eventfd can never be mistaken for a session.
constexpr uint64_t kListenTag = 1ULL << 62;
constexpr uint64_t kWakeTag = kListenTag + 1;
constexpr int kSocketSendBuf = 64 * 1024;

// Keeps queueing in the session's per-channel buffers, where it is bounded,
// visible as backlog and ordered (responses before media), rather than in a
// large kernel buffer; and finds peers that vanished without a word.
void TuneSocket(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketSendBuf, sizeof(kSocketSendBuf));
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
    // With 30 s of idle time followed by 3 probes 10 s apart, a peer that vanished silently is
    // noticed after about 60 s.
    const int idle = 30, interval = 10, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
#ifdef TCP_USER_TIMEOUT
    // The user timeout gives the same 60 s bound to data that was sent but never acknowledged.
    const unsigned int userTimeoutMs = 60000;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof(userTimeoutMs));
#endif
}

// Makes a single non-blocking send and succeeds only if every byte went at once; a short write
// counts as failure. It is used only for the small CHALLENGE and WELCOME records, at points where
// nothing else is queued on the socket.
bool SendAll(int fd, const uint8_t *data, size_t len)
{
    ssize_t n;
    do {
        n = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(len);
}

}  // namespace

Transport::Transport(const Config &config) : config_(config) {}

// running_ is read under mu_ so that a transport already shut down is not torn down a second time.
Transport::~Transport()
{
    bool running;
    {
        std::lock_guard<std::mutex> lk(mu_);
        running = running_;
    }
    if (running) {
        DeInitialize();
    }
}

int Transport::Initialize(const P2PT_INIT_S *init)
{
    if (init == nullptr || init->pszAddr == nullptr) {
        return P2PT_ERR_PARAM;
    }
    // lifeMu_ keeps a concurrent DeInitialize away from a half-built transport. running_ is still
    // checked under mu_ because every other call reads it there.
    std::lock_guard<std::mutex> life(lifeMu_);
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (running_) {
            return P2PT_ERR_STATE;
        }
    }
    wire::Address addr;
    std::string why;
    if (wire::ParseAddress(init->pszAddr, true, &addr, &why) != 0) {
        return P2PT_ERR_PARAM;
    }
    const int lfd = socket(addr.sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        return P2PT_ERR_SYSTEM;
    }
    const int one = 1;
    // SO_REUSEADDR lets a restarted device bind the port again while old connections still linger
    // in TIME_WAIT.
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof(bound);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // fail closes whichever of the three descriptors exist. The epoll and eventfd descriptors are
    // created before the checks, so this one lambda covers every failure path.
    auto fail = [&] {
        close(lfd);
        if (ep >= 0) {
            close(ep);
        }
        if (wake >= 0) {
            close(wake);
        }
        return P2PT_ERR_SYSTEM;
    };
    // getsockname reads back the address actually bound, so an address with port 0 reports the
    // port the kernel chose.
    if (bind(lfd, reinterpret_cast<const sockaddr *>(&addr.sa), addr.len) != 0 || listen(lfd, SOMAXCONN) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr *>(&bound), &boundLen) != 0 || ep < 0 || wake < 0) {
        return fail();
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenTag;
    if (epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev) != 0) {
        return fail();
    }
    ev.data.u64 = kWakeTag;
    if (epoll_ctl(ep, EPOLL_CTL_ADD, wake, &ev) != 0) {
        return fail();
    }
    listenFd_ = lfd;
    epfd_ = ep;
    wakeFd_ = wake;
    // A handshake time of 0 in P2PT_INIT_S falls back to config_.handshakeTime, which is 5000 ms
    // with the default Config.
    handshakeTime_ = init->u32HandshakeMs > 0 ? std::chrono::milliseconds(init->u32HandshakeMs) : config_.handshakeTime;
    stop_ = false;
    {
        std::lock_guard<std::mutex> lk(mu_);
        running_ = true;
        listening_ = false;
        listenAddr_ = wire::FormatAddress(reinterpret_cast<const sockaddr *>(&bound));
        listenPort_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                        : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    }
    // The descriptors are stored before the thread starts because Run reads them without a lock.
    // If the thread cannot be created, the members are reset and fail closes the local copies.
    try {
        io_ = std::thread(&Transport::Run, this);
    } catch (const std::exception &) {
        std::lock_guard<std::mutex> lk(mu_);
        running_ = false;
        listenFd_ = epfd_ = wakeFd_ = -1;
        return fail();
    }
    return P2PT_OK;
}

int Transport::DeInitialize()
{
    std::lock_guard<std::mutex> life(lifeMu_);
    Registry gone;
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!running_) {
            return P2PT_ERR_NOT_INIT;
        }
        // Everything is cleared under mu_ in one step. Bumping breakGen_ wakes every Listen
        // caller, which then sees running_ false and returns P2PT_ERR_NOT_INIT. The registry moves
        // into gone so its sessions can be closed after mu_ is released, as the lock order
        // requires.
        running_ = false;
        listening_ = false;
        uid_.clear();
        key_.clear();
        ++breakGen_;
        gone.swap(sessions_);
        acceptQueue_.clear();
        admitted_ = 0;
        handshaking_ = 0;
        listenCv_.notify_all();
    }
    for (auto &item : gone) {
        item.second.session->Close();
    }
    // stop_ ends the Run loop, and the eventfd write wakes epoll_wait at once instead of after up
    // to 250 ms. The descriptors are closed only after join, because the thread uses them until it
    // ends.
    stop_ = true;
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof(one));
    io_.join();
    close(listenFd_);
    close(epfd_);
    close(wakeFd_);
    listenFd_ = epfd_ = wakeFd_ = -1;
    return P2PT_OK;
}

int Transport::NetworkDetect(P2PT_NETWORK_S *info)
{
    std::lock_guard<std::mutex> lk(mu_);
    if (!running_) {
        return P2PT_ERR_NOT_INIT;
    }
    *info = P2PT_NETWORK_S{};
    std::snprintf(info->szListenAddr, sizeof(info->szListenAddr), "%s", listenAddr_.c_str());
    info->u16Port = listenPort_;
    info->bListening = listening_ ? 1 : 0;
    // The count covers admitted sessions, including those still waiting in the accept queue, but
    // not connections still in the handshake.
    info->u32Sessions = static_cast<uint32_t>(admitted_);
    info->bShareBandwidth = shareBandwidth_ ? 1 : 0;
    info->bShareLocal = shareLocal_ ? 1 : 0;
    return P2PT_OK;
}

int Transport::Listen(const char *uid, const char *key, int timeoutMs)
{
    // The UID must be non-empty and shorter than kUidField so it fits the NUL-terminated HELLO
    // field. The key may be empty but must not be longer than kKeyMax.
    if (uid == nullptr || key == nullptr || uid[0] == '\0' || std::strlen(uid) >= wire::kUidField ||
        std::strlen(key) > wire::kKeyMax) {
        return P2PT_ERR_PARAM;
    }
    std::unique_lock<std::mutex> lk(mu_);
    if (!running_) {
        return P2PT_ERR_NOT_INIT;
    }
    // The credentials stay set after Listen returns. Later HELLOs therefore keep being admitted
    // into acceptQueue_, up to acceptQueueMax, even while nobody waits here, until ListenBreak or
    // DeInitialize clears them.
    listening_ = true;
    uid_ = uid;
    key_ = key;
    // The generation seen on entry lets a ListenBreak or DeInitialize during the wait end it. A
    // timeout of 0 checks the queue once and returns.
    const uint64_t gen = breakGen_;
    auto ready = [&] { return !acceptQueue_.empty() || breakGen_ != gen; };
    if (timeoutMs < 0) {
        listenCv_.wait(lk, ready);
    } else {
        listenCv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready);
    }
    if (breakGen_ != gen) {
        return running_ ? P2PT_ERR_BREAK : P2PT_ERR_NOT_INIT;
    }
    if (acceptQueue_.empty()) {
        return P2PT_ERR_TIMEOUT;
    }
    // Sessions are handed out in the order they were admitted, and each sid goes to exactly one
    // caller.
    const int sid = acceptQueue_.front();
    acceptQueue_.pop_front();
    return sid;
}

int Transport::ListenBreak()
{
    // Admitted sessions that no Listen has taken yet are closed and dropped, while those already
    // returned stay open. With listening_ false, new HELLOs are refused with kNotListening.
    std::vector<std::shared_ptr<Session>> unclaimed;
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!running_) {
            return P2PT_ERR_NOT_INIT;
        }
        ++breakGen_;
        listening_ = false;
        uid_.clear();
        key_.clear();
        for (const int sid : acceptQueue_) {
            auto it = sessions_.find(sid);
            if (it != sessions_.end()) {
                unclaimed.push_back(it->second.session);
                sessions_.erase(it);
                --admitted_;
            }
        }
        acceptQueue_.clear();
        listenCv_.notify_all();
    }
    for (auto &s : unclaimed) {
        s->Close();
    }
    return P2PT_OK;
}

int Transport::LoginStatus()
{
    std::lock_guard<std::mutex> lk(mu_);
    return running_ && listening_ ? 1 : 0;
}

int Transport::Share(bool local, int on)
{
    if (on != 0 && on != 1) {
        return P2PT_ERR_PARAM;
    }
    std::lock_guard<std::mutex> lk(mu_);
    (local ? shareLocal_ : shareBandwidth_) = on == 1;
    return P2PT_OK;
}

// Connections still in the handshake are in the registry but not admitted, so host calls treat
// them as unknown and get P2PT_ERR_SESSION.
int Transport::AdmittedLocked(int sid, Registry::iterator *it)
{
    if (!running_) {
        return P2PT_ERR_NOT_INIT;
    }
    *it = sessions_.find(sid);
    return *it == sessions_.end() || !(*it)->second.admitted ? P2PT_ERR_SESSION : P2PT_OK;
}

// The caller gets a shared_ptr, so the session object outlives a concurrent ForceClose while the
// caller is still using it.
int Transport::Find(int sid, std::shared_ptr<Session> *out)
{
    std::lock_guard<std::mutex> lk(mu_);
    Registry::iterator it;
    const int rc = AdmittedLocked(sid, &it);
    if (rc == P2PT_OK) {
        *out = it->second.session;
    }
    return rc;
}

int Transport::ForceClose(int sid)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lk(mu_);
        Registry::iterator it;
        if (const int rc = AdmittedLocked(sid, &it); rc != P2PT_OK) {
            return rc;
        }
        s = it->second.session;
        sessions_.erase(it);
        --admitted_;
        // The sid also leaves the accept queue, so Listen never returns a session that has already
        // been force-closed.
        for (auto q = acceptQueue_.begin(); q != acceptQueue_.end(); ++q) {
            if (*q == sid) {
                acceptQueue_.erase(q);
                break;
            }
        }
    }
    s->Close();
    return P2PT_OK;
}

// Decrements whichever counter the session was counted in. A sid already gone, for example taken
// by ForceClose or DeInitialize, is left alone, so a second call does nothing.
void Transport::Remove(int sid)
{
    std::lock_guard<std::mutex> lk(mu_);
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) {
        return;
    }
    if (it->second.admitted) {
        --admitted_;
    } else {
        --handshaking_;
    }
    sessions_.erase(it);
}

// Ids run from 1 to INT_MAX and then wrap to 1, skipping ids still in the registry. For example,
// with lastSid_ at INT_MAX and sid 1 still open, the next id is 2.
int Transport::NextSidLocked()
{
    do {
        lastSid_ = lastSid_ == INT_MAX ? 1 : lastSid_ + 1;
    } while (sessions_.count(lastSid_) != 0);
    return lastSid_;
}

void Transport::AcceptAll()
{
    // The listener is non-blocking and level-triggered, so accepting goes on until accept4 fails,
    // for example with EAGAIN once the backlog is empty.
    for (;;) {
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof(peer);
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &peerLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: give the sessions a moment to release some
                // instead of spinning on a listener that stays readable.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return;
        }
        TuneSocket(fd);
        std::shared_ptr<Session> s;
        {
            std::lock_guard<std::mutex> lk(mu_);
            // Once maxHandshakes connections are in the handshake, a new one is closed at once
            // without a CHALLENGE. The loop goes on so the backlog is still drained.
            if (!running_ || handshaking_ >= config_.maxHandshakes) {
                close(fd);
                continue;
            }
            s = std::make_shared<Session>(config_, NextSidLocked(), fd, epfd_,
                                          wire::FormatAddress(reinterpret_cast<const sockaddr *>(&peer)));
            // The handshake deadline starts now. ExpireHandshakes closes the connection if it has
            // not been admitted by then.
            sessions_[s->sid()] = Entry{s, false, std::chrono::steady_clock::now() + handshakeTime_};
            ++handshaking_;
        }
        wire::Challenge challenge;
        uint8_t record[wire::kChallengeSize];
        bool ok = wire::FillRandom(challenge.nonce, sizeof(challenge.nonce));
        if (ok) {
            // The nonce is stored before the socket joins epoll, so the HELLO that answers this
            // challenge is always checked against it.
            std::lock_guard<std::mutex> slk(s->mu_);
            std::memcpy(s->deviceNonce_, challenge.nonce, sizeof(challenge.nonce));
            wire::EncodeChallenge(challenge, record);
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.u64 = static_cast<uint64_t>(s->sid());
            ok = SendAll(fd, record, sizeof(record)) && epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) == 0;
            s->events_ = ev.events;
        }
        // If the nonce, the send or the epoll registration fails, the connection is closed and its
        // handshake slot is freed.
        if (!ok) {
            s->Close();
            Remove(s->sid());
        }
    }
}

void Transport::Handshake(const std::shared_ptr<Session> &s)
{
    // Called with exactly kHelloSize bytes in rx_. The state check skips a session that was closed
    // after OnReadable returned.
    std::unique_lock<std::mutex> slk(s->mu_);
    if (s->state_ != Session::State::kHandshake) {
        return;
    }
    wire::Hello hello;
    wire::Welcome welcome;
    welcome.session = static_cast<uint32_t>(s->sid());
    bool admitted = false;
    // The checks run in a fixed order and the first failure sets the result: malformed, then wrong
    // version, then not listening, unknown UID, wrong key, busy. The WELCOME proof is filled only
    // on acceptance and stays zero for any refusal.
    if (!wire::DecodeHello(s->rx_.get(), &hello)) {
        welcome.result = wire::kBadHello;
    } else if (hello.version != wire::kVersion) {
        welcome.result = wire::kBadVersion;
    } else {
        // Decided and admitted in one step with the registry, so that a session is
        // never handed to P2PT_Listen before it is open.
        std::lock_guard<std::mutex> lk(mu_);
        // The comma expression below fills expected with the client proof computed from the stored
        // key, then compares it with the received proof in constant time.
        uint8_t expected[wire::kProofSize];
        if (!running_ || !listening_) {
            welcome.result = wire::kNotListening;
        } else if (uid_ != hello.uid) {
            welcome.result = wire::kUnknownUid;
        } else if (wire::ClientProof(key_, s->deviceNonce_, hello.nonce, hello.uid, expected),
                   !wire::ProofEqual(expected, hello.proof)) {
            welcome.result = wire::kBadKey;
        } else if (admitted_ >= config_.maxSessions || acceptQueue_.size() >= config_.acceptQueueMax) {
            // Busy means either the admitted count or the unclaimed queue is at its limit, for
            // example 64 sessions or 16 queued with the default Config.
            welcome.result = wire::kBusy;
        } else {
            auto it = sessions_.find(s->sid());
            if (it != sessions_.end()) {
                wire::DeviceProof(key_, s->deviceNonce_, hello.nonce, hello.uid, welcome.session, welcome.proof);
                it->second.admitted = true;
                --handshaking_;
                ++admitted_;
                acceptQueue_.push_back(s->sid());
                listenCv_.notify_one();
                admitted = true;
            } else {
                welcome.result = wire::kNotListening;
            }
        }
    }
    // rx_ is emptied so that framed messages arriving after the WELCOME are parsed from the start
    // of the buffer.
    s->rxLen_ = 0;
    uint8_t record[wire::kWelcomeSize];
    wire::EncodeWelcome(welcome, record);
    const bool sent = SendAll(s->fd_, record, sizeof(record));
    // An admitted session whose WELCOME could not be sent stays registered and queued. Listen
    // still returns it, and the host finds it closed by the peer.
    if (admitted) {
        if (sent) {
            s->state_ = Session::State::kOpen;
            s->UpdateEventsLocked();
        } else {
            s->ShutLocked(Session::State::kPeerClosed);
        }
        return;
    }
    // A refused peer still receives its WELCOME with the result code, then loses the connection
    // and its handshake slot.
    s->ShutLocked(Session::State::kClosed);
    slk.unlock();
    Remove(s->sid());
}

void Transport::ExpireHandshakes()
{
    // Expired sessions are gathered under mu_ and closed after it is released, because Close takes
    // the session lock and a session lock must never be taken while mu_ is held.
    std::vector<std::shared_ptr<Session>> expired;
    {
        std::lock_guard<std::mutex> lk(mu_);
        const auto now = std::chrono::steady_clock::now();
        for (const auto &item : sessions_) {
            if (!item.second.admitted && item.second.deadline <= now) {
                expired.push_back(item.second.session);
            }
        }
    }
    for (auto &s : expired) {
        s->Close();
        Remove(s->sid());
    }
}

void Transport::Run()
{
    epoll_event events[64];
    auto nextExpiry = std::chrono::steady_clock::now();
    while (!stop_) {
        // The 250 ms timeout bounds how late stop_ and handshake deadlines are noticed while no
        // socket is active.
        const int n = epoll_wait(epfd_, events, 64, 250);
        for (int i = 0; i < n && !stop_; ++i) {
            const uint64_t tag = events[i].data.u64;
            const uint32_t ev = events[i].events;
            if (tag == kWakeTag) {
                // The eventfd is drained so that level-triggered epoll does not report it again.
                uint64_t count;
                (void)!read(wakeFd_, &count, sizeof(count));
                continue;
            }
            if (tag == kListenTag) {
                AcceptAll();
                continue;
            }
            // Any other tag is a session id. The registry lookup skips events for sessions removed
            // after the event was queued.
            const int sid = static_cast<int>(tag);
            std::shared_ptr<Session> s;
            bool admitted = false;
            {
                std::lock_guard<std::mutex> lk(mu_);
                auto it = sessions_.find(sid);
                if (it == sessions_.end()) {
                    continue;
                }
                s = it->second.session;
                admitted = it->second.admitted;
            }
            try {
                // Pending output is flushed before input is handled. EPOLLERR and EPOLLHUP count
                // as a hang-up, so even a paused session notices the peer leaving.
                if (ev & EPOLLOUT) {
                    s->OnWritable();
                }
                if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
                    const auto r = s->OnReadable((ev & (EPOLLERR | EPOLLHUP)) != 0);
                    if (r == Session::ReadResult::kHelloReady) {
                        Handshake(s);
                    } else if (r == Session::ReadResult::kGone && !admitted) {
                        // A connection that ends during the handshake leaves the registry here. An
                        // admitted session stays registered after its peer leaves, so the host can
                        // still read what arrived and remove it with ForceClose.
                        Remove(sid);
                    }
                }
            } catch (const std::exception &) {
                // Out of memory while serving one peer: drop that peer only.
                s->Close();
                if (!admitted) {
                    Remove(sid);
                }
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // Deadlines are scanned at most once every 250 ms, however many events arrive.
        if (now >= nextExpiry) {
            ExpireHandshakes();
            nextExpiry = now + std::chrono::milliseconds(250);
        }
    }
}

}  // namespace p2pt

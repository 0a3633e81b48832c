#include "p2p_client.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/vr_base64.h"
#include "base/vr_le.h"
#include "cmd/p2p_cmd.h"
#include "libp2papi.h"
#include "p2pt/handshake.h"
#include "p2pt/wire.h"

namespace vr::client {
namespace {

namespace wire = p2pt::wire;
using Clock = std::chrono::steady_clock;

constexpr int kSendTimeoutSec = 10;

void SetTimeout(int fd, int opt, Ms ms)
{
    timeval tv{};
    if (ms.count() > 0) {
        tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    }
    setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof(tv));
}

// Reads exactly len bytes; 0, or an errno-style failure (-1 time-out, -2 closed).
int RecvAll(int fd, void *buf, size_t len)
{
    auto *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        const ssize_t n = recv(fd, p, len, 0);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : -2;
    }
    return 0;
}

bool SendAll(int fd, const iovec *iov, int cnt)
{
    iovec v[4];
    std::copy(iov, iov + cnt, v);
    iovec *cur = v;
    while (cnt > 0) {
        msghdr m{};
        m.msg_iov = cur;
        m.msg_iovlen = static_cast<size_t>(cnt);
        ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        while (cnt > 0 && static_cast<size_t>(n) >= cur->iov_len) {
            n -= static_cast<ssize_t>(cur->iov_len);
            ++cur;
            --cnt;
        }
        if (cnt > 0) {
            cur->iov_base = static_cast<uint8_t *>(cur->iov_base) + n;
            cur->iov_len -= static_cast<size_t>(n);
        }
    }
    return true;
}

int ConnectWithin(const wire::Address &addr, Ms timeout, int recvBuffer, std::string *why)
{
    const int fd = socket(addr.sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *why = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (recvBuffer > 0) {
        // Before connecting, so that the window the device sees is really small.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof(recvBuffer));
    }
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr.sa), addr.len) != 0) {
        if (errno != EINPROGRESS) {
            *why = std::string("connect: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t errLen = sizeof(err);
        const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) {
            *why = ready <= 0 ? "connect: timed out" : std::string("connect: ") + std::strerror(err);
            close(fd);
            return -1;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

}  // namespace

std::string Base64Encode(const void *data, size_t len)
{
    if (len > static_cast<size_t>(INT_MAX / 4 * 3 - 3)) {
        return {};
    }
    std::string out(VR_BASE64_ENCODED_SIZE(len), '\0');
    const int n = base64Encode(static_cast<const char *>(data), static_cast<int>(len), out.data(),
                               static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::vector<uint8_t> LoginBody(uint32_t userIndex, const std::string &user, const std::string &password)
{
    const std::string joined = user + ":" + password;
    const std::string text = Base64Encode(joined.data(), joined.size());
    std::vector<uint8_t> body(4 + text.size() + 1, 0);
    vr::PutLe32(body.data(), userIndex);
    std::memcpy(body.data() + 4, text.data(), text.size());
    return body;
}

int P2PClient::Connect(const std::string &address, const std::string &uid, const std::string &key,
                       std::unique_ptr<P2PClient> *out, std::string *why, Ms timeout, int recvBuffer)
{
    std::string scratch;
    std::string &reason = why != nullptr ? *why : scratch;
    if (out == nullptr || uid.empty() || uid.size() >= wire::kUidField || key.size() > wire::kKeyMax) {
        reason = "UID must have 1 to 63 characters and the key at most 127";
        return VR_P2P_ERR_PARAM;
    }
    wire::Address addr;
    if (wire::ParseAddress(address, false, &addr, &reason) != 0) {
        return VR_P2P_ERR_PARAM;
    }
    const auto deadline = Clock::now() + timeout;
    const int fd = ConnectWithin(addr, timeout, recvBuffer, &reason);
    if (fd < 0) {
        return VR_P2P_ERR_SYSTEM;
    }
    auto fail = [&](int code, const char *text) {
        reason = text;
        close(fd);
        return code;
    };
    auto left = [&] { return std::max(Ms(1), std::chrono::duration_cast<Ms>(deadline - Clock::now())); };

    SetTimeout(fd, SO_RCVTIMEO, left());
    uint8_t challengeRec[wire::kChallengeSize];
    int rc = RecvAll(fd, challengeRec, sizeof(challengeRec));
    if (rc != 0) {
        return fail(rc == -1 ? VR_P2P_ERR_TIMEOUT : VR_P2P_ERR_CLOSED, "no challenge from the device");
    }
    wire::Challenge challenge;
    if (!wire::DecodeChallenge(challengeRec, &challenge) || challenge.version != wire::kVersion) {
        return fail(VR_P2P_ERR_SESSION, "not a P2PT device or unsupported version");
    }
    wire::Hello hello;
    std::memcpy(hello.uid, uid.data(), uid.size());
    if (!wire::FillRandom(hello.nonce, sizeof(hello.nonce))) {
        return fail(VR_P2P_ERR_SYSTEM, "no random source");
    }
    wire::ClientProof(key, challenge.nonce, hello.nonce, hello.uid, hello.proof);
    uint8_t helloRec[wire::kHelloSize];
    wire::EncodeHello(hello, helloRec);
    SetTimeout(fd, SO_SNDTIMEO, left());
    const iovec hv{helloRec, sizeof(helloRec)};
    if (!SendAll(fd, &hv, 1)) {
        return fail(VR_P2P_ERR_CLOSED, "handshake send failed");
    }
    SetTimeout(fd, SO_RCVTIMEO, left());
    uint8_t welcomeRec[wire::kWelcomeSize];
    rc = RecvAll(fd, welcomeRec, sizeof(welcomeRec));
    if (rc != 0) {
        return fail(rc == -1 ? VR_P2P_ERR_TIMEOUT : VR_P2P_ERR_CLOSED, "no answer to the handshake");
    }
    wire::Welcome welcome;
    if (!wire::DecodeWelcome(welcomeRec, &welcome)) {
        return fail(VR_P2P_ERR_SESSION, "malformed handshake answer");
    }
    if (welcome.result != wire::kAccepted) {
        return fail(VR_P2P_ERR_SESSION, wire::HandshakeResultText(welcome.result));
    }
    uint8_t expected[wire::kProofSize];
    wire::DeviceProof(key, challenge.nonce, hello.nonce, hello.uid, welcome.session, expected);
    if (!wire::ProofEqual(expected, welcome.proof)) {
        return fail(VR_P2P_ERR_SESSION, "the device could not prove the key");
    }
    SetTimeout(fd, SO_RCVTIMEO, Ms(0));
    SetTimeout(fd, SO_SNDTIMEO, Ms(kSendTimeoutSec * 1000));
    out->reset(new P2PClient(fd, welcome.session));
    reason.clear();
    return VR_P2P_OK;
}

P2PClient::P2PClient(int fd, uint32_t session) : fd_(fd), session_(session)
{
    reader_ = std::thread(&P2PClient::ReadLoop, this);
}

P2PClient::~P2PClient()
{
    Close();
    reader_.join();
    close(fd_);
}

void P2PClient::Close()
{
    std::lock_guard<std::mutex> lk(mu_);
    if (!closedLocally_) {
        closedLocally_ = true;
        shutdown(fd_, SHUT_RDWR);  // wakes the reader
    }
    open_ = false;
    cv_.notify_all();
}

bool P2PClient::connected() const
{
    std::lock_guard<std::mutex> lk(mu_);
    return open_;
}

int P2PClient::ClosedResult() const { return closedLocally_ ? VR_P2P_ERR_SESSION : VR_P2P_ERR_CLOSED; }

void P2PClient::ReadLoop()
{
    for (;;) {
        while (receivePaused_ && connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        uint8_t headRec[wire::kHeadSize];
        if (RecvAll(fd_, headRec, sizeof(headRec)) != 0) {
            break;
        }
        wire::FrameHead head;
        if (!wire::DecodeHead(headRec, &head)) {
            break;
        }
        // Bounds before the payload is read: a malformed device ends the session.
        const bool isResponse = head.chn == 0;
        const size_t min = isResponse ? wire::kResponseHeadSize : 1;
        const size_t max = isResponse ? wire::kResponseHeadSize + wire::kResponseBodyMax
                                      : head.chn >= 2 ? wire::kMediaFrameMax : 0;
        if (head.len < min || head.len > max) {
            break;
        }
        std::vector<uint8_t> payload(head.len);
        if (RecvAll(fd_, payload.data(), payload.size()) != 0) {
            break;
        }
        std::lock_guard<std::mutex> lk(mu_);
        if (isResponse) {
            Response r;
            r.cmd = vr::GetLe32(payload.data());
            r.status = static_cast<int32_t>(vr::GetLe32(payload.data() + 4));
            r.chn = vr::GetLe32(payload.data() + 8);
            r.body.assign(payload.begin() + wire::kResponseHeadSize, payload.end());
            if (responses_.size() >= kResponseQueueMax) {
                responses_.pop_front();
            }
            responses_.push_back(std::move(r));
        } else {
            MediaQueue &q = media_[head.chn];
            if (q.bytes + payload.size() > kMediaQueueBytes) {
                ++q.dropped;
            } else {
                q.bytes += payload.size();
                q.frames.push_back(std::move(payload));
            }
        }
        cv_.notify_all();
    }
    std::lock_guard<std::mutex> lk(mu_);
    open_ = false;
    cv_.notify_all();
}

int P2PClient::SendMessage(int chn, const void *a, size_t alen, const void *b, size_t blen)
{
    uint8_t head[wire::kHeadSize];
    wire::EncodeHead(head, static_cast<uint8_t>(chn), static_cast<uint32_t>(alen + blen));
    iovec v[3] = {{head, sizeof(head)}, {const_cast<void *>(a), alen}, {const_cast<void *>(b), blen}};
    std::lock_guard<std::mutex> sendLock(sendMu_);
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!open_) {
            return ClosedResult();
        }
    }
    if (!SendAll(fd_, v, blen > 0 ? 3 : 2)) {
        // A message cut short would corrupt the stream: the session ends.
        std::lock_guard<std::mutex> lk(mu_);
        shutdown(fd_, SHUT_RDWR);
        open_ = false;
        cv_.notify_all();
        return VR_P2P_ERR_CLOSED;
    }
    return VR_P2P_OK;
}

int P2PClient::Send(uint32_t cmd, const void *body, size_t len)
{
    if (len > wire::kRequestBodyMax || (len > 0 && body == nullptr)) {
        return len > wire::kRequestBodyMax ? VR_P2P_ERR_TOO_BIG : VR_P2P_ERR_PARAM;
    }
    uint8_t code[wire::kRequestHeadSize];
    vr::PutLe32(code, cmd);
    return SendMessage(0, code, sizeof(code), body, len);
}

int P2PClient::WaitResponse(uint32_t cmd, Response *resp, Ms timeout)
{
    std::unique_lock<std::mutex> lk(mu_);
    auto found = responses_.end();
    auto ready = [&] {
        for (found = responses_.begin(); found != responses_.end(); ++found) {
            if (found->cmd == cmd) {
                return true;
            }
        }
        return !open_;
    };
    if (!cv_.wait_for(lk, timeout, ready)) {
        return VR_P2P_ERR_TIMEOUT;
    }
    if (found == responses_.end()) {
        return ClosedResult();
    }
    *resp = std::move(*found);
    responses_.erase(found);
    return VR_P2P_OK;
}

int P2PClient::Request(uint32_t cmd, const void *body, size_t len, Response *resp, Ms timeout)
{
    const int rc = Send(cmd, body, len);
    return rc != VR_P2P_OK ? rc : WaitResponse(cmd, resp, timeout);
}

int P2PClient::NextResponse(Response *resp, Ms timeout)
{
    std::unique_lock<std::mutex> lk(mu_);
    if (!cv_.wait_for(lk, timeout, [&] { return !responses_.empty() || !open_; })) {
        return VR_P2P_ERR_TIMEOUT;
    }
    if (responses_.empty()) {
        return ClosedResult();
    }
    *resp = std::move(responses_.front());
    responses_.pop_front();
    return VR_P2P_OK;
}

int P2PClient::Login(uint32_t userIndex, const std::string &user, const std::string &password, Response *resp,
                     Ms timeout)
{
    const std::vector<uint8_t> body = LoginBody(userIndex, user, password);
    return Request(VR_P2P_LOGIN, body.data(), body.size(), resp, timeout);
}

int P2PClient::ReadFrame(int chn, std::vector<uint8_t> *frame, Ms timeout)
{
    if (chn < 2 || chn >= wire::kChannels || frame == nullptr) {
        return VR_P2P_ERR_CHANNEL;
    }
    std::unique_lock<std::mutex> lk(mu_);
    MediaQueue &q = media_[chn];
    if (!cv_.wait_for(lk, timeout, [&] { return !q.frames.empty() || !open_; })) {
        return VR_P2P_ERR_TIMEOUT;
    }
    if (q.frames.empty()) {
        return ClosedResult();
    }
    *frame = std::move(q.frames.front());
    q.frames.pop_front();
    q.bytes -= frame->size();
    return VR_P2P_OK;
}

int P2PClient::WriteFrame(int chn, const void *data, size_t len)
{
    if (chn != VR_P2P_CHN_TALK) {
        return VR_P2P_ERR_CHANNEL;
    }
    if (data == nullptr || len == 0 || len > wire::kTalkFrameMax) {
        return len > wire::kTalkFrameMax ? VR_P2P_ERR_TOO_BIG : VR_P2P_ERR_PARAM;
    }
    return SendMessage(chn, data, len, nullptr, 0);
}

uint64_t P2PClient::Dropped(int chn) const
{
    std::lock_guard<std::mutex> lk(mu_);
    return chn >= 0 && chn < wire::kChannels ? media_[chn].dropped : 0;
}

}  // namespace vr::client

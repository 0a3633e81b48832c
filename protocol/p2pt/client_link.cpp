/*
 * Opens a TCP connection to a P2PT device within a time limit, runs the key handshake over it and
 * then exchanges framed messages. Connect carries one deadline through the connect, the challenge
 * read, the hello send and the welcome read, and moves the socket into the Link only when the
 * device's proof checks out. Afterwards Send may be called from several threads, serialised by the
 * send mutex, while one thread blocks in Receive and Shutdown wakes it. The helpers loop over
 * partial reads and writes so each record crosses whole.
 */
#include "p2pt/client_link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "p2pt/handshake.h"
#include "p2pt/wire.h"

namespace p2pt::client {
namespace {

namespace wire = p2pt::wire;
using Clock = std::chrono::steady_clock;

// Send limit after the handshake, so a device that stops reading makes Send fail instead of
// blocking without end.
constexpr int kSendTimeoutSec = 10;

// The text of an error number; unlike strerror safe on any thread.
std::string ErrorText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Converts ms to a timeval, e.g. 2500 ms gives 2 s and 500000 us; 0 or less leaves it zero, which
// for these options means no time limit.
void SetTimeout(int fd, int opt, Ms ms)
{
    timeval tv{};
    if (ms.count() > 0) {
        tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    }
    setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof(tv));
}

// Reads exactly len bytes: kOk, kTimeout or kClosed.
Result RecvAll(int fd, void *buf, size_t len)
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
        // EAGAIN here means the SO_RCVTIMEO limit ran out; a return of 0 (the peer closed) or any
        // other error counts as kClosed.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Result::kTimeout : Result::kClosed;
    }
    return Result::kOk;
}

bool SendAll(int fd, iovec *v, int cnt)
{
    while (cnt > 0) {
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = static_cast<size_t>(cnt);
        // MSG_NOSIGNAL makes a write to a closed peer an error instead of raising SIGPIPE.
        ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Drops the pieces sent whole and moves into the first partial one: pieces of 8 and 100
        // bytes with n = 50 leave the second at offset 42 with 58 bytes. The caller's iovec array
        // is changed.
        while (cnt > 0 && static_cast<size_t>(n) >= v->iov_len) {
            n -= static_cast<ssize_t>(v->iov_len);
            ++v;
            --cnt;
        }
        if (cnt > 0) {
            v->iov_base = static_cast<uint8_t *>(v->iov_base) + n;
            v->iov_len -= static_cast<size_t>(n);
        }
    }
    return true;
}

vr::UniqueFd ConnectWithin(const wire::Address &addr, Ms timeout, int recvBuffer, std::string *why)
{
    // Non-blocking only so that poll can bound the connect; blocking mode is restored below.
    vr::UniqueFd fd(socket(addr.sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        *why = std::string("socket: ") + ErrorText(errno);
        return fd;
    }
    if (recvBuffer > 0) {
        // Before connecting, so that the window the device sees is really small.
        setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof(recvBuffer));
    }
    if (connect(fd.Get(), reinterpret_cast<const sockaddr *>(&addr.sa), addr.len) != 0) {
        if (errno != EINPROGRESS) {
            *why = std::string("connect: ") + ErrorText(errno);
            return vr::UniqueFd();
        }
        pollfd p{fd.Get(), POLLOUT, 0};
        int err = 0;
        socklen_t errLen = sizeof(err);
        const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
        // A non-blocking connect reports its outcome through SO_ERROR once the socket is writable;
        // poll returning 0 or less is reported as a time-out.
        if (ready <= 0 || getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) {
            *why = ready <= 0 ? "connect: timed out" : std::string("connect: ") + ErrorText(err);
            return vr::UniqueFd();
        }
    }
    // Later reads and writes block, bounded by SO_RCVTIMEO and SO_SNDTIMEO instead.
    fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

}  // namespace

Result Link::Connect(const std::string &address, const std::string &uid, const std::string &key, Ms timeout,
                     int recvBuffer, Link *out, std::string *why)
{
    if (out == nullptr || uid.empty() || uid.size() >= wire::kUidField || key.size() > wire::kKeyMax) {
        *why = "UID must have 1 to 63 characters and the key at most 127";
        return Result::kParam;
    }
    wire::Address addr;
    if (wire::ParseAddress(address, false, &addr, why) != 0) {
        return Result::kParam;
    }
    // One deadline for every step: the connect may use the whole timeout, and left() gives each
    // later step what remains.
    const auto deadline = Clock::now() + timeout;
    vr::UniqueFd fd = ConnectWithin(addr, timeout, recvBuffer, why);
    if (!fd) {
        return Result::kSystem;
    }
    // At least 1 ms, because a zero timeout would remove the limit instead of expiring at once.
    auto left = [&] { return std::max(Ms(1), std::chrono::duration_cast<Ms>(deadline - Clock::now())); };
    auto fail = [&](Result r, const char *text) {
        *why = text;
        return r;
    };

    SetTimeout(fd.Get(), SO_RCVTIMEO, left());
    uint8_t challengeRec[wire::kChallengeSize];
    Result rc = RecvAll(fd.Get(), challengeRec, sizeof(challengeRec));
    if (rc != Result::kOk) {
        return fail(rc, "no challenge from the device");
    }
    wire::Challenge challenge;
    // DecodeChallenge checks only the magic, so the version is checked here.
    if (!wire::DecodeChallenge(challengeRec, &challenge) || challenge.version != wire::kVersion) {
        return fail(Result::kRefused, "not a P2PT device or unsupported version");
    }
    wire::Hello hello;
    std::memcpy(hello.uid, uid.data(), uid.size());
    if (!wire::FillRandom(hello.nonce, sizeof(hello.nonce))) {
        return fail(Result::kSystem, "no random source");
    }
    // The proof covers the device's nonce as well as the client's, so it differs for each
    // challenge.
    wire::ClientProof(key, challenge.nonce, hello.nonce, hello.uid, hello.proof);
    uint8_t helloRec[wire::kHelloSize];
    wire::EncodeHello(hello, helloRec);
    SetTimeout(fd.Get(), SO_SNDTIMEO, left());
    iovec hv{helloRec, sizeof(helloRec)};
    if (!SendAll(fd.Get(), &hv, 1)) {
        return fail(Result::kClosed, "handshake send failed");
    }
    SetTimeout(fd.Get(), SO_RCVTIMEO, left());
    uint8_t welcomeRec[wire::kWelcomeSize];
    rc = RecvAll(fd.Get(), welcomeRec, sizeof(welcomeRec));
    if (rc != Result::kOk) {
        return fail(rc, "no answer to the handshake");
    }
    wire::Welcome welcome;
    if (!wire::DecodeWelcome(welcomeRec, &welcome)) {
        return fail(Result::kRefused, "malformed handshake answer");
    }
    if (welcome.result != wire::kAccepted) {
        return fail(Result::kRefused, wire::HandshakeResultText(welcome.result));
    }
    uint8_t expected[wire::kProofSize];
    // The device's proof also covers the session number, so a welcome whose session was altered
    // fails the comparison below.
    wire::DeviceProof(key, challenge.nonce, hello.nonce, hello.uid, welcome.session, expected);
    if (!wire::ProofEqual(expected, welcome.proof)) {
        return fail(Result::kRefused, "the device could not prove the key");
    }
    // No receive limit from now on: Receive waits until data arrives, the peer closes or Shutdown
    // is called.
    SetTimeout(fd.Get(), SO_RCVTIMEO, Ms(0));
    SetTimeout(fd.Get(), SO_SNDTIMEO, Ms(kSendTimeoutSec * 1000));
    // out is changed only here, so a failed Connect leaves it as it was.
    out->fd_ = std::move(fd);
    out->session_ = welcome.session;
    why->clear();
    return Result::kOk;
}

bool Link::Send(uint8_t chn, const iovec *pieces, int count)
{
    // v has one slot for the head plus at most three pieces.
    if (count < 0 || count > 3) {
        return false;
    }
    size_t len = 0;
    for (int i = 0; i < count; ++i) {
        len += pieces[i].iov_len;
    }
    uint8_t head[wire::kHeadSize];
    // The head carries the total payload length, the sum of the pieces.
    wire::EncodeHead(head, chn, static_cast<uint32_t>(len));
    iovec v[4] = {{head, sizeof(head)}};
    // Copied because SendAll advances the iovecs it is given; the caller's pieces stay intact.
    std::copy(pieces, pieces + count, v + 1);
    // Held over the whole write so messages of concurrent senders never interleave on the stream.
    std::lock_guard<std::mutex> lk(*sendMu_);
    if (SendAll(fd_.Get(), v, count + 1)) {
        return true;
    }
    // A message written in part would leave the stream out of step, so the connection is shut for
    // both directions.
    shutdown(fd_.Get(), SHUT_RDWR);
    return false;
}

bool Link::Receive(const std::function<size_t(uint8_t chn)> &maxLen, uint8_t *chn,
                   std::vector<uint8_t> *payload)
{
    uint8_t headRec[wire::kHeadSize];
    if (RecvAll(fd_.Get(), headRec, sizeof(headRec)) != Result::kOk) {
        return false;
    }
    wire::FrameHead head;
    // Bounds before the payload is read: a malformed device ends the connection.
    if (!wire::DecodeHead(headRec, &head) || head.len == 0 || head.len > maxLen(head.chn)) {
        return false;
    }
    payload->resize(head.len);
    *chn = head.chn;
    // On false, payload may hold a message read only in part.
    return RecvAll(fd_.Get(), payload->data(), payload->size()) == Result::kOk;
}

void Link::Shutdown()
{
    // shutdown rather than close keeps the descriptor valid while a Receive on another thread
    // returns from recv.
    shutdown(fd_.Get(), SHUT_RDWR);
}

}  // namespace p2pt::client

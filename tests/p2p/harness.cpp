/*
 * Builds the pieces the P2P tests share. Device initialises libp2papi on a loopback port chosen by
 * the kernel, registers OnSession with itself as the user pointer, starts listening with kUid/kKey
 * and reads the real port back through P2PT_NetworkDetect. The callback queues handles under mu_,
 * and NextSession hands them out in arrival order. EchoServer runs a thread that answers each
 * request on one session until a read fails. RawPeer does the handshake by hand so tests can then
 * write arbitrary bytes, and Frame and Pattern build the byte strings those tests send and
 * compare.
 */
#include "harness.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "p2pt.h"
#include "p2pt/handshake.h"
#include "p2pt/wire.h"

namespace p2ptest {

namespace wire = p2pt::wire;

Device::Device()
{
    VR_P2P_INIT_PARAM_S init{};
    std::snprintf(init.szSvrAddr, sizeof(init.szSvrAddr), "127.0.0.1:0");
    init.u32Flag = 1;
    EXPECT_EQ(VR_P2P_Init(&init), VR_P2P_OK);
    // The callback is registered before listening starts, so no session can arrive before there is
    // somewhere to queue it.
    EXPECT_EQ(VR_P2P_SetSessionCallBack(&Device::OnSession, this), VR_P2P_OK);
    VR_P2P_LISTEN_PARAM_S listen{};
    std::snprintf(listen.szUID, sizeof(listen.szUID), "%s", kUid);
    std::snprintf(listen.szCrcKey, sizeof(listen.szCrcKey), "%s", kKey);
    EXPECT_EQ(VR_P2P_SessionListenStart(&listen, 4), VR_P2P_OK);
    P2PT_NETWORK_S net{};
    EXPECT_EQ(P2PT_NetworkDetect(&net), P2PT_OK);
    // The address carries the port actually bound, since the init address asked for port 0.
    address_ = "127.0.0.1:" + std::to_string(net.u16Port);
}

Device::~Device()
{
    // Listening is stopped before DeInit. The library holds this Device as the callback's user
    // pointer, so it must be shut down before the Device goes away.
    VR_P2P_SessionListenStop();
    VR_P2P_DeInit();
}

int Device::OnSession(int handle, void *user)
{
    auto *self = static_cast<Device *>(user);
    std::lock_guard<std::mutex> lk(self->mu_);
    // Handles are queued for NextSession, while callbacks_ counts every call, so the total
    // survives after the queue has been emptied.
    self->sessions_.push_back(handle);
    ++self->callbacks_;
    self->cv_.notify_all();
    return 0;
}

int Device::NextSession(Ms timeout)
{
    std::unique_lock<std::mutex> lk(mu_);
    // The predicate returns at once if a session was queued before the call, and it guards against
    // spurious wake-ups. On time-out -1 is returned and the queue is left as is.
    if (!cv_.wait_for(lk, timeout, [&] { return !sessions_.empty(); })) {
        return -1;
    }
    const int handle = sessions_.front();
    sessions_.pop_front();
    return handle;
}

size_t Device::callbacks() const
{
    std::lock_guard<std::mutex> lk(mu_);
    return callbacks_;
}

std::unique_ptr<P2PClient> Device::Connect()
{
    std::unique_ptr<P2PClient> client;
    std::string why;
    EXPECT_EQ(P2PClient::Connect(address_, kUid, kKey, &client, &why), VR_P2P_OK) << why;
    return client;
}

// Pairs the new client with the next queued handle, so it relies on no other session already
// waiting in the queue; otherwise the handle returned belongs to that earlier session.
std::pair<std::unique_ptr<P2PClient>, int> Device::ConnectPair()
{
    auto client = Connect();
    const int handle = NextSession();
    EXPECT_GT(handle, 0);
    return {std::move(client), handle};
}

EchoServer::EchoServer(int handle) : handle_(handle)
{
    thread_ = std::thread([this] {
        std::vector<uint8_t> buf(VR_P2P_REQ_BUF_SIZE);
        for (;;) {
            // Cleared each round so no bytes of an earlier, longer request stay in the buffer.
            std::fill(buf.begin(), buf.end(), 0);
            const int rc = VR_P2P_Cmd_ReadRequest(handle_, 0, buf.data());
            // With no request yet it polls again at once; the loop ends only on another error,
            // such as the session being closed.
            if (rc == VR_P2P_ERR_NO_DATA) {
                continue;
            }
            if (rc != VR_P2P_OK) {
                break;
            }
            VR_P2P_REQ_HEAD_S head;
            std::memcpy(&head, buf.data(), sizeof(head));
            ++requests_;
            // Echoes the body that follows the VR_P2P_REQ_HEAD_SIZE-byte head, using the command
            // code as both response type and status. A request of type 0x7107 gets status 0x7107
            // back.
            VR_P2P_Cmd_Response(handle_, 0, head.u32Type, buf.data() + VR_P2P_REQ_HEAD_SIZE, head.u32Len,
                                static_cast<int>(head.u32Type));
        }
        // Closing here covers a session ended by the peer; the destructor's close covers one ended
        // by the test.
        VR_P2P_CloseSession(handle_, 0);
    });
}

EchoServer::~EchoServer()
{
    // Closing the session first makes the thread's read fail, which ends its loop. Joining before
    // that would wait forever on a live session.
    VR_P2P_CloseSession(handle_, 0);
    thread_.join();
}

std::unique_ptr<RawPeer> RawPeer::Connect(const std::string &address, int rcvbuf)
{
    wire::Address addr;
    std::string why;
    if (wire::ParseAddress(address, false, &addr, &why) != 0) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    const int fd = socket(addr.sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect so the small receive buffer is in force from the start of the connection.
    if (rcvbuf > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    }
    timeval tv{5, 0};
    // Bounds each blocking MSG_WAITALL read below to 5 s, so a silent device fails the test
    // instead of hanging it.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr.sa), addr.len) != 0) {
        ADD_FAILURE() << "connect failed";
        close(fd);
        return nullptr;
    }
    uint8_t rec[wire::kChallengeSize];
    wire::Challenge challenge;
    if (recv(fd, rec, sizeof(rec), MSG_WAITALL) != static_cast<ssize_t>(sizeof(rec)) ||
        !wire::DecodeChallenge(rec, &challenge)) {
        ADD_FAILURE() << "no challenge";
        close(fd);
        return nullptr;
    }
    wire::Hello hello;
    std::snprintf(hello.uid, sizeof(hello.uid), "%s", kUid);
    // The proof is derived from the key, the device's challenge nonce, the HELLO's own nonce and
    // the UID, so the UID must be filled in first.
    wire::ClientProof(kKey, challenge.nonce, hello.nonce, hello.uid, hello.proof);
    uint8_t helloRec[wire::kHelloSize];
    wire::EncodeHello(hello, helloRec);
    uint8_t welcomeRec[wire::kWelcomeSize];
    wire::Welcome welcome;
    if (send(fd, helloRec, sizeof(helloRec), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(helloRec)) ||
        recv(fd, welcomeRec, sizeof(welcomeRec), MSG_WAITALL) != static_cast<ssize_t>(sizeof(welcomeRec)) ||
        !wire::DecodeWelcome(welcomeRec, &welcome) || welcome.result != wire::kAccepted) {
        ADD_FAILURE() << "handshake failed";
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<RawPeer>(new RawPeer(fd, welcome.session));
}

RawPeer::~RawPeer() { close(fd_); }

void RawPeer::Send(const std::vector<uint8_t> &bytes)
{
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

void RawPeer::SendFrame(uint8_t chn, const std::vector<uint8_t> &payload) { Send(Frame(chn, payload)); }

bool RawPeer::WaitClosed(Ms timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    uint8_t buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        // Polls in 50 ms slices so the deadline is checked regularly.
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
        // An orderly close (0) and a hard error such as a reset both count as closed. Data read
        // along the way is thrown away.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return true;
        }
    }
    return false;
}

uint64_t RawPeer::Drain(Ms duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    uint64_t total = 0;
    std::vector<uint8_t> buf(256 * 1024);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            continue;
        }
        const ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
        // Stops early when the device closes or the read fails; the bytes counted so far are
        // returned.
        if (n <= 0) {
            break;
        }
        total += static_cast<uint64_t>(n);
    }
    return total;
}

// Ends both directions without closing the descriptor; fd_ stays valid until the destructor.
void RawPeer::Shutdown() { shutdown(fd_, SHUT_RDWR); }

std::vector<uint8_t> Frame(uint8_t chn, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out(wire::kHeadSize);
    // The head holds the channel and the payload length, and the payload follows it directly.
    wire::EncodeHead(out.data(), chn, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> Pattern(size_t len, uint32_t seed)
{
    std::vector<uint8_t> out(len);
    // Deterministic: the same len and seed always give the same bytes, so a receiver can rebuild
    // the expected data from the seed alone. Each byte is taken from bits 16 to 23 of the running
    // state.
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

}  // namespace p2ptest

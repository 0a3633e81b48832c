// The client library on its own: the login body it builds and how it treats a
// device that breaks the protocol.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "base/vr_le.h"
#include "harness.h"
#include "p2pt/handshake.h"
#include "p2pt/wire.h"

namespace p2ptest {
namespace {

namespace wire = p2pt::wire;

TEST(ClientLogin, Base64AndBodyLayout)
{
    // The inputs cover each padding case (zero, one and two '=' signs) and bytes above 0x7F.
    const std::pair<const char *, const char *> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x80", "//6A"},
    };
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(vr::client::Base64Encode(in, std::strlen(in)), out) << in;
    }
    const std::vector<uint8_t> body = vr::client::LoginBody(2, "admin", "123456");
    const std::string text = "YWRtaW46MTIzNDU2";  // "admin:123456"
    // 4 bytes of little-endian number, then the Base64 of "user:password", then one NUL: 4 + 16 +
    // 1 = 21 bytes.
    ASSERT_EQ(body.size(), 4 + text.size() + 1);
    EXPECT_EQ(vr::GetLe32(body.data()), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.data() + 4)), text);
}

// A device that completes a correct handshake, then sends the given bytes.
class FakeDevice {
public:
    explicit FakeDevice(std::vector<uint8_t> after)
    {
        // Listens on a free loopback port; results of these socket calls are not checked.
        lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        bind(lfd_, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
        listen(lfd_, 1);
        getsockname(lfd_, reinterpret_cast<sockaddr *>(&sa), &len);
        address_ = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
        // The thread accepts one connection and plays the device side of the handshake with a
        // fixed nonce and session 9, then sends the case's bytes.
        thread_ = std::thread([this, after = std::move(after)] {
            const int fd = accept(lfd_, nullptr, nullptr);
            wire::Challenge c;
            c.nonce[0] = 42;
            uint8_t rec[wire::kChallengeSize];
            wire::EncodeChallenge(c, rec);
            send(fd, rec, sizeof(rec), MSG_NOSIGNAL);
            uint8_t helloRec[wire::kHelloSize];
            recv(fd, helloRec, sizeof(helloRec), MSG_WAITALL);
            wire::Hello hello;
            wire::DecodeHello(helloRec, &hello);
            wire::Welcome w;
            w.session = 9;
            // The proof is computed from both nonces, the client's uid, the session number and
            // kKey, so the client accepts the welcome and Connect succeeds.
            wire::DeviceProof(kKey, c.nonce, hello.nonce, hello.uid, w.session, w.proof);
            uint8_t welcomeRec[wire::kWelcomeSize];
            wire::EncodeWelcome(w, welcomeRec);
            send(fd, welcomeRec, sizeof(welcomeRec), MSG_NOSIGNAL);
            send(fd, after.data(), after.size(), MSG_NOSIGNAL);
            // Keep the connection until the client gives up on it.
            uint8_t scrap[256];
            // Reads until the client closes; the destructor's join therefore waits for the client
            // to hang up.
            while (recv(fd, scrap, sizeof(scrap), 0) > 0) {
            }
            close(fd);
        });
    }
    // Blocks until the client has closed its connection, since the thread only ends then.
    ~FakeDevice()
    {
        thread_.join();
        close(lfd_);
    }
    const std::string &address() const { return address_; }

private:
    int lfd_;
    std::string address_;
    std::thread thread_;
};

TEST(ClientProtocol, DeviceBreakingTheProtocolEndsTheSession)
{
    // Builds just a frame head announcing len bytes, with no body after it.
    auto head = [](uint8_t chn, uint32_t len) {
        std::vector<uint8_t> b(wire::kHeadSize);
        wire::EncodeHead(b.data(), chn, len);
        return b;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // Every case is something the client must reject by closing the session.
    const Case cases[] = {
        {"response shorter than its head", Frame(0, {1, 2, 3})},
        {"response body over 64 KiB", head(0, wire::kResponseHeadSize + wire::kResponseBodyMax + 1)},
        {"frame over 1 MiB", head(2, wire::kMediaFrameMax + 1)},
        {"frame on the talk channel", Frame(1, {1})},
        {"bad head", {9, 9, 9, 9, 9, 9, 9, 9}},
    };
    for (const Case &c : cases) {
        FakeDevice device(c.bytes);
        std::unique_ptr<P2PClient> client;
        std::string why;
        ASSERT_EQ(P2PClient::Connect(device.address(), kUid, kKey, &client, &why), VR_P2P_OK) << why;
        EXPECT_EQ(client->session(), 9u);
        std::vector<uint8_t> frame;
        // A protocol break ends the read with CLOSED rather than a 5 s timeout.
        EXPECT_EQ(client->ReadFrame(2, &frame, 5s), VR_P2P_ERR_CLOSED) << c.what;
        EXPECT_FALSE(client->connected()) << c.what;
        // Closes the client before the device goes out of scope, so the device thread's drain loop
        // ends and its join returns.
        client.reset();
    }
}

TEST(ClientProtocol, IdleReaderDropsMediaButStillGetsResponses)
{
    Device device;
    auto [client, handle] = device.ConnectPair();
    const auto frame = Pattern(1024 * 1024, 5);
    // How many whole 1 MiB frames the client's media queue holds; the loop sends four more than
    // that.
    const size_t fits = P2PClient::kMediaQueueBytes / frame.size();
    int sent = 0;
    for (size_t i = 0; i < fits + 4; ++i) {
        int rc;
        // BUFFER_FULL on the device side is retried every millisecond, so every frame is
        // eventually written and counted.
        while ((rc = VR_P2P_WriteFrame(handle, 2, frame.data(), static_cast<uint32_t>(frame.size()))) ==
               VR_P2P_ERR_BUFFER_FULL) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(rc, VR_P2P_OK);
        ++sent;
    }
    // A response on the command channel, written after the last frame.
    ASSERT_EQ(VR_P2P_Cmd_Response(handle, 0, 0x7111, "r", 1, 0), VR_P2P_OK);
    vr::client::Response r;
    ASSERT_EQ(client->WaitResponse(0x7111, &r, 10s), VR_P2P_OK);
    // The client never read channel 2, so exactly the frames beyond its queue's capacity are
    // dropped: with room for 8, 12 are sent and 4 dropped.
    EXPECT_EQ(client->Dropped(2), static_cast<uint64_t>(sent) - fits);
}

}  // namespace
}  // namespace p2ptest

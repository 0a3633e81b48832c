// Session set-up: who gets a session, who is refused, and what happens to
// connections that never finish the handshake.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "base/vr_le.h"
#include "harness.h"
#include "p2pt.h"
#include "p2pt/handshake.h"
#include "p2pt/wire.h"

namespace p2ptest {
namespace {

namespace wire = p2pt::wire;

// Each case connects with one UID/key pair and checks both the return code and the reason text.
// Near misses must be refused just like wholly wrong values: a UID one digit off, a trailing
// space, an empty key, or a key with one extra character.
TEST(Handshake, OnlyTheRightUidAndKeyGetASession)
{
    Device device;
    struct Case {
        std::string uid;
        std::string key;
        int rc;
        const char *reason;
    };
    const Case cases[] = {
        {kUid, kKey, VR_P2P_OK, ""},
        {"VRCAM-000124", kKey, VR_P2P_ERR_SESSION, "unknown device UID"},
        {std::string(kUid) + " ", kKey, VR_P2P_ERR_SESSION, "unknown device UID"},
        {kUid, "crc-key-5f1e", VR_P2P_ERR_SESSION, "wrong device key"},
        {kUid, "", VR_P2P_ERR_SESSION, "wrong device key"},
        {kUid, std::string(kKey) + "x", VR_P2P_ERR_SESSION, "wrong device key"},
    };
    // Counts the cases expected to succeed, so the callback count can be checked against it at the
    // end; with this table it is 1.
    size_t accepted = 0;
    for (const Case &c : cases) {
        std::unique_ptr<P2PClient> client;
        std::string why;
        EXPECT_EQ(P2PClient::Connect(device.address(), c.uid, c.key, &client, &why), c.rc) << c.uid << "/" << c.key;
        EXPECT_EQ(why, c.reason) << c.uid << "/" << c.key;
        // Each accepted client must surface as a device-side session with a positive handle. It is
        // taken here so the queue is empty afterwards.
        if (c.rc == VR_P2P_OK) {
            ++accepted;
            EXPECT_GT(device.NextSession(), 0);
        }
    }
    // Refused clients never reached the session callback.
    EXPECT_EQ(device.NextSession(200ms), -1);
    // callbacks() counts every callback ever made, not just the queued ones, so a refused client
    // that still reached the callback would show here.
    EXPECT_EQ(device.callbacks(), accepted);
}

TEST(Handshake, ClientRefusesADeviceThatCannotProveTheKey)
{
    // A fake device that accepts any HELLO but does not know the key.
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; getsockname then reads it back into sa so the
    // client can be pointed at it.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    // The fake sends a default challenge and reads the whole HELLO. It then answers with a WELCOME
    // whose proof is filled with 0x5a bytes, which is not a proof derived from kKey.
    std::thread fake([lfd] {
        const int fd = accept(lfd, nullptr, nullptr);
        uint8_t challenge[wire::kChallengeSize];
        wire::EncodeChallenge(wire::Challenge{}, challenge);
        send(fd, challenge, sizeof(challenge), MSG_NOSIGNAL);
        uint8_t hello[wire::kHelloSize];
        recv(fd, hello, sizeof(hello), MSG_WAITALL);
        wire::Welcome w;
        w.session = 1;
        std::memset(w.proof, 0x5a, sizeof(w.proof));
        uint8_t rec[wire::kWelcomeSize];
        wire::EncodeWelcome(w, rec);
        send(fd, rec, sizeof(rec), MSG_NOSIGNAL);
        // Waits for the client to hang up or send something before closing. This way the client
        // judges the proof instead of seeing the connection drop first.
        uint8_t scrap[64];
        recv(fd, scrap, sizeof(scrap), 0);
        close(fd);
    });
    std::unique_ptr<P2PClient> client;
    std::string why;
    EXPECT_EQ(P2PClient::Connect("127.0.0.1:" + std::to_string(ntohs(sa.sin_port)), kUid, kKey, &client, &why),
              VR_P2P_ERR_SESSION);
    EXPECT_EQ(why, "the device could not prove the key");
    // A refused device must leave the out-pointer empty, not holding a half set-up client.
    EXPECT_EQ(client, nullptr);
    fake.join();
    close(lfd);
}

// Each case builds a HELLO by hand and damages one field. The device must answer with a WELCOME
// carrying the expected result code and then close, and no case may reach the session callback.
TEST(Handshake, MalformedHelloIsRefused)
{
    Device device;
    struct Case {
        const char *what;
        // Edits the encoded record in place. Byte 0 lies in the magic, bytes 4 and 5 hold the
        // version as a little-endian 16-bit value, and the UID field starts at byte 8.
        void (*spoil)(uint8_t *hello);
        uint16_t result;
    };
    // Filling the whole UID field with 'A' leaves no NUL terminator inside it.
    const Case cases[] = {
        {"bad magic", [](uint8_t *h) { h[0] ^= 0xff; }, wire::kBadHello},
        {"UID without terminator", [](uint8_t *h) { std::memset(h + 8, 'A', wire::kUidField); }, wire::kBadHello},
        {"future version", [](uint8_t *h) { vr::PutLe16(h + 4, 2); }, wire::kBadVersion},
    };
    for (const Case &c : cases) {
        auto peerFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        wire::Address addr;
        std::string why;
        ASSERT_EQ(wire::ParseAddress(device.address(), false, &addr, &why), 0);
        ASSERT_EQ(connect(peerFd, reinterpret_cast<const sockaddr *>(&addr.sa), addr.len), 0);
        uint8_t challenge[wire::kChallengeSize];
        ASSERT_EQ(recv(peerFd, challenge, sizeof(challenge), MSG_WAITALL), static_cast<ssize_t>(sizeof(challenge)));
        // Only the UID is set and no proof is computed, so the expected results require the format
        // and version checks to come before any key check.
        wire::Hello hello;
        std::snprintf(hello.uid, sizeof(hello.uid), "%s", kUid);
        uint8_t rec[wire::kHelloSize];
        wire::EncodeHello(hello, rec);
        c.spoil(rec);
        ASSERT_EQ(send(peerFd, rec, sizeof(rec), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(rec)));
        uint8_t welcomeRec[wire::kWelcomeSize];
        ASSERT_EQ(recv(peerFd, welcomeRec, sizeof(welcomeRec), MSG_WAITALL), static_cast<ssize_t>(sizeof(welcomeRec)))
            << c.what;
        wire::Welcome welcome;
        ASSERT_TRUE(wire::DecodeWelcome(welcomeRec, &welcome));
        EXPECT_EQ(welcome.result, c.result) << c.what;
        uint8_t scrap;
        EXPECT_EQ(recv(peerFd, &scrap, 1, 0), 0) << c.what;  // then the device hangs up
        close(peerFd);
    }
    EXPECT_EQ(device.callbacks(), 0u);
}

// Stopping listening must refuse new handshakes with a reason, while a session already set up
// keeps serving requests. Listening can then be started again with the same identity.
TEST(Handshake, ListenStopRefusesNewcomersButKeepsSessions)
{
    Device device;
    auto [client, handle] = device.ConnectPair();
    EchoServer echo(handle);
    ASSERT_EQ(VR_P2P_SessionListenStop(), VR_P2P_OK);
    EXPECT_EQ(P2PT_LoginStatus_Check(), 0);

    std::unique_ptr<P2PClient> late;
    std::string why;
    EXPECT_EQ(P2PClient::Connect(device.address(), kUid, kKey, &late, &why), VR_P2P_ERR_SESSION);
    EXPECT_EQ(why, "device is not accepting sessions");

    vr::client::Response r;
    // EchoServer answers with a status equal to the command code, so 0x7107 coming back shows the
    // old session's command loop still runs.
    EXPECT_EQ(client->Request(0x7107, "x", 1, &r), VR_P2P_OK);
    EXPECT_EQ(r.status, 0x7107);

    // Listening again, on the same port.
    VR_P2P_LISTEN_PARAM_S listen{};
    std::snprintf(listen.szUID, sizeof(listen.szUID), "%s", kUid);
    std::snprintf(listen.szCrcKey, sizeof(listen.szCrcKey), "%s", kKey);
    ASSERT_EQ(VR_P2P_SessionListenStart(&listen, 4), VR_P2P_OK);
    // device.address() still holds the port read at construction, so this connect succeeds only if
    // the new listener took the same port.
    auto again = device.Connect();
    EXPECT_GT(device.NextSession(), 0);
}

// The transport alone, with a short handshake time: a connection that says
// nothing, or too little, is closed and never becomes a session.
TEST(Handshake, SilentConnectionsAreClosed)
{
    // Uses the transport layer only; 300 is the short handshake time, well below the 5 s receive
    // time-out the sockets get below.
    P2PT_INIT_S init{"127.0.0.1:0", 300};
    ASSERT_EQ(P2PT_Initialize(&init), P2PT_OK);
    P2PT_NETWORK_S net{};
    ASSERT_EQ(P2PT_NetworkDetect(&net), P2PT_OK);
    // With nobody connected, a zero wait returns P2PT_ERR_TIMEOUT rather than a session.
    EXPECT_EQ(P2PT_Listen(kUid, kKey, 0), P2PT_ERR_TIMEOUT);

    auto open = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(net.u16Port);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        return fd;
    };
    const int silent = open();
    const int partial = open();
    // These 40 bytes start with the magic: a HELLO that begins correctly but never completes.
    uint8_t part[40] = {};
    vr::PutLe32(part, wire::kMagic);
    send(partial, part, sizeof(part), MSG_NOSIGNAL);
    for (const int fd : {silent, partial}) {
        uint8_t buf[wire::kChallengeSize];
        // Both connections still get the full challenge first; only after that does the device
        // drop them.
        EXPECT_EQ(recv(fd, buf, sizeof(buf), MSG_WAITALL), static_cast<ssize_t>(sizeof(buf)));
        EXPECT_EQ(recv(fd, buf, 1, 0), 0);  // closed by the device, not our 5 s time-out
        close(fd);
    }
    // Neither connection became a session: Listen has nothing to return, and the transport counts
    // zero sessions.
    EXPECT_EQ(P2PT_Listen(kUid, kKey, 100), P2PT_ERR_TIMEOUT);
    ASSERT_EQ(P2PT_NetworkDetect(&net), P2PT_OK);
    EXPECT_EQ(net.u32Sessions, 0u);
    EXPECT_EQ(P2PT_DeInitialize(), P2PT_OK);
}

}  // namespace
}  // namespace p2ptest

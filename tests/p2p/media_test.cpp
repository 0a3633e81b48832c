// Media channels: live frames to fast and stalled viewers, upload back-pressure
// and talk frames from the client.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "base/vr_le.h"
#include "harness.h"
#include "p2pt.h"
#include "p2pt/wire.h"

namespace p2ptest {
namespace {

// Writes the same frames to a viewer that reads and to one whose 4096-byte receive buffer is never
// read. The stalled one must start getting VR_P2P_ERR_BUFFER_FULL, while the fast one still gets
// all 240 frames intact.
TEST(Media, StalledViewerGetsBufferFullWhileFastViewerGetsEverything)
{
    Device device;
    auto [fast, fastHandle] = device.ConnectPair();
    auto slow = RawPeer::Connect(device.address(), 4096);  // connected, but never reads
    const int slowHandle = device.NextSession();
    ASSERT_GT(slowHandle, 0);

    constexpr int kFrames = 240;
    constexpr size_t kFrameSize = 16 * 1024;
    int slowFull = 0;
    int slowOk = 0;
    int lastSlowOk = -1;
    for (int i = 0; i < kFrames; ++i) {
        const auto frame = Pattern(kFrameSize, static_cast<uint32_t>(i));
        ASSERT_EQ(VR_P2P_WriteFrame(fastHandle, 2, frame.data(), kFrameSize), VR_P2P_OK) << i;
        const int rc = VR_P2P_WriteFrame(slowHandle, 2, frame.data(), kFrameSize);
        if (rc == VR_P2P_ERR_BUFFER_FULL) {
            ++slowFull;
        } else {
            ASSERT_EQ(rc, VR_P2P_OK);
            ++slowOk;
            lastSlowOk = i;
        }
        // Paces the writes at about 1 ms per frame.
        std::this_thread::sleep_for(1ms);
    }
    // The stalled viewer's frames were dropped once its buffer was full, at once and without blocking.
    EXPECT_GT(slowFull, 0);
    // The final frame was refused, so the buffer was still full at the end.
    EXPECT_LT(lastSlowOk, kFrames - 1);
    P2PT_BUFFER_S buf{};
    ASSERT_EQ(P2PT_Check_Buffer(slowHandle, 2, &buf), P2PT_OK);
    // The backlog must sit within one frame plus 64 bytes of P2PT_SENDBUF_MEDIA: a frame is
    // refused only once it no longer fits, so at most about one frame of room is left unused.
    EXPECT_GT(buf.u32SendBacklog, P2PT_SENDBUF_MEDIA - kFrameSize - 64);
    EXPECT_LE(buf.u32SendBacklog, P2PT_SENDBUF_MEDIA);

    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> got;
        ASSERT_EQ(fast->ReadFrame(2, &got, 5s), VR_P2P_OK) << i;
        ASSERT_EQ(got, Pattern(kFrameSize, static_cast<uint32_t>(i))) << i;
    }
    EXPECT_EQ(fast->Dropped(2), 0u);

    // Once the stalled viewer reads again, everything accepted reaches it and writes succeed again.
    const uint64_t drained = slow->Drain(1500ms);
    // Each accepted frame arrives with an 8-byte head, so 100 accepted frames of 16384 bytes would
    // drain as 100 * 16392 = 1639200 bytes. Refused frames add nothing.
    EXPECT_EQ(drained, static_cast<uint64_t>(slowOk) * (kFrameSize + 8));
    const auto frame = Pattern(kFrameSize, 1);
    // With the backlog emptied, the next write is accepted again.
    EXPECT_EQ(VR_P2P_WriteFrame(slowHandle, 2, frame.data(), kFrameSize), VR_P2P_OK);
}

// UploadStream reports the channel's backlog through its last argument. Against a peer that never
// reads, the backlog grows until writes are refused, and it drops back to 0 once the peer reads.
TEST(Media, UploadStreamReportsTheBacklog)
{
    Device device;
    auto peer = RawPeer::Connect(device.address(), 4096);
    const int handle = device.NextSession();
    std::vector<uint8_t> packet(32 * 1024 + 12, 0x55);
    // Seeded with a non-zero value so the test can see the call actually write 0.
    uint32_t backlog = 12345;
    ASSERT_EQ(VR_P2P_UploadStream(handle, 5, packet.data(), static_cast<uint32_t>(packet.size()), &backlog),
              VR_P2P_OK);
    EXPECT_EQ(backlog, 0u);  // the socket took it all

    // Stalled peer: the backlog grows until the channel is full.
    int rc = VR_P2P_OK;
    uint32_t grown = 0;
    // Sends at most 200 packets of 32 * 1024 + 12 = 32780 bytes, stopping at the first refusal.
    for (int i = 0; i < 200 && rc == VR_P2P_OK; ++i) {
        rc = VR_P2P_UploadStream(handle, 5, packet.data(), static_cast<uint32_t>(packet.size()), &backlog);
        grown = std::max(grown, backlog);
    }
    EXPECT_GE(grown, 262144u);  // reaches the range where the uploader slows down most
    ASSERT_EQ(rc, VR_P2P_ERR_BUFFER_FULL);
    // When a packet is refused, the backlog is within one packet plus its 8-byte head of
    // P2PT_SENDBUF_MEDIA.
    EXPECT_GE(backlog, P2PT_SENDBUF_MEDIA - packet.size() - 8);
    EXPECT_LE(backlog, P2PT_SENDBUF_MEDIA);
    // Other channels have their own budget.
    EXPECT_EQ(VR_P2P_WriteFrameExt(static_cast<uint32_t>(handle), 3, packet.data(), 100, 0x40000), VR_P2P_OK);

    // When the peer reads, the backlog goes back to zero.
    peer->Drain(1500ms);
    ASSERT_EQ(VR_P2P_UploadStream(handle, 5, packet.data(), 100, &backlog), VR_P2P_OK);
    // After draining, the reported backlog is back to 0.
    EXPECT_EQ(backlog, 0u);
}

// Talk frames the client writes on channel 1 must arrive whole and in order. A read with nothing
// waiting blocks for its full timeout, here 300 ms, and then returns VR_P2P_ERR_TIMEOUT.
TEST(Media, TalkFramesArriveInOrderAndReadTimesOut)
{
    Device device;
    auto [client, handle] = device.ConnectPair();
    ASSERT_EQ(VR_P2P_StartChannel(handle, 1, nullptr, 0), VR_P2P_OK);
    uint8_t buf[176];
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(VR_P2P_ReadFrame(handle, 1, buf, sizeof(buf), 300), VR_P2P_ERR_TIMEOUT);
    // Checking 290 ms rather than 300 allows for clock rounding while still proving that the read
    // waited.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 290ms);

    for (uint32_t i = 0; i < 20; ++i) {
        const auto frame = Pattern(176, i);
        ASSERT_EQ(client->WriteFrame(1, frame.data(), frame.size()), VR_P2P_OK);
    }
    for (uint32_t i = 0; i < 20; ++i) {
        // ReadFrame returns the number of bytes copied, here all 176 of each frame.
        ASSERT_EQ(VR_P2P_ReadFrame(handle, 1, buf, sizeof(buf), 3000), 176) << i;
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 176), Pattern(176, i)) << i;
    }
    // A frame longer than the caller's buffer is cut to it.
    const auto longer = Pattern(400, 77);
    ASSERT_EQ(client->WriteFrame(1, longer.data(), longer.size()), VR_P2P_OK);
    // The result is the 176 bytes copied, not the frame's 400.
    ASSERT_EQ(VR_P2P_ReadFrame(handle, 1, buf, sizeof(buf), 3000), 176);
    EXPECT_EQ(std::memcmp(buf, longer.data(), 176), 0);
}

// Talk frames sent before the channel is started pile up and overflow. StartChannel must discard
// them, so the first read afterwards returns the frame sent after it.
TEST(Media, StartingTalkDiscardsStaleFrames)
{
    Device device;
    auto [client, handle] = device.ConnectPair();
    const auto stale = Pattern(56, 1);
    for (int i = 0; i < 50; ++i) {  // more than the device keeps: the oldest are dropped
        ASSERT_EQ(client->WriteFrame(1, stale.data(), stale.size()), VR_P2P_OK);
    }
    vr::client::Response r;
    ASSERT_EQ(client->Send(0x1011, "x", 1), VR_P2P_OK);  // ordered behind the frames
    uint8_t req[VR_P2P_REQ_BUF_SIZE];
    int rc;
    // Spins until the request arrives. Since it travels behind the frames, all 50 have been
    // received or dropped by then.
    while ((rc = VR_P2P_Cmd_ReadRequest(handle, 0, req)) == VR_P2P_ERR_NO_DATA) {
    }
    ASSERT_EQ(rc, VR_P2P_OK);
    P2PT_BUFFER_S info{};
    ASSERT_EQ(P2PT_Check_Buffer(handle, 1, &info), P2PT_OK);
    // Some of the 50 frames were dropped for lack of room.
    EXPECT_GT(info.u32RecvDropped, 0u);
    ASSERT_EQ(VR_P2P_StartChannel(handle, 1, nullptr, 0), VR_P2P_OK);
    const auto fresh = Pattern(56, 2);
    ASSERT_EQ(client->WriteFrame(1, fresh.data(), fresh.size()), VR_P2P_OK);
    uint8_t buf[56];
    // The stale frames are gone, so the first read returns the fresh frame.
    ASSERT_EQ(VR_P2P_ReadFrame(handle, 1, buf, sizeof(buf), 3000), 56);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 56), fresh);
}

// Starts a blocking read on a session in another thread, then closes the session. One case uses
// ReadFrame with a 10 s wait, the other spins Cmd_ReadRequest for up to 10 s. Each must return a
// real error within 2 s, neither a time-out nor "no data".
TEST(Media, CloseSessionEndsWaitingAndLaterReads)
{
    struct Case {
        const char *what;
        int (*read)(int handle);
    };
    const Case cases[] = {
        {"ReadFrame", [](int h) {
             uint8_t buf[176];
             return VR_P2P_ReadFrame(h, 1, buf, sizeof(buf), 10000);
         }},
        {"Cmd_ReadRequest", [](int h) {
             uint8_t buf[VR_P2P_REQ_BUF_SIZE];
             int rc;
             const auto end = std::chrono::steady_clock::now() + 10s;
             while ((rc = VR_P2P_Cmd_ReadRequest(h, 0, buf)) == VR_P2P_ERR_NO_DATA &&
                    std::chrono::steady_clock::now() < end) {
             }
             return rc;
         }},
    };
    Device device;
    for (const Case &c : cases) {
        auto [client, handle] = device.ConnectPair();
        // Starts at 1, a positive value, so it can be told apart from the negative result expected
        // after the close.
        std::atomic<int> result{1};
        std::thread reader([&, h = handle] { result = c.read(h); });
        // 200 ms lets the reader enter its wait; the check below shows it had not returned before
        // the close.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(result.load(), 1) << c.what << " returned before the close";
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(VR_P2P_CloseSession(handle, 0), VR_P2P_OK);
        reader.join();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << c.what;
        EXPECT_LT(result.load(), 0) << c.what;
        EXPECT_NE(result.load(), VR_P2P_ERR_TIMEOUT) << c.what;
        EXPECT_NE(result.load(), VR_P2P_ERR_NO_DATA) << c.what;
        // Later calls fail too, and the client sees the end of the session.
        EXPECT_LT(c.read(handle), 0) << c.what;
        const auto frame = Pattern(100, 1);
        // After the close, a write returns VR_P2P_ERR_SESSION, and the client's read on channel 2
        // sees VR_P2P_ERR_CLOSED.
        EXPECT_EQ(VR_P2P_WriteFrame(handle, 2, frame.data(), 100), VR_P2P_ERR_SESSION) << c.what;
        std::vector<uint8_t> got;
        EXPECT_EQ(client->ReadFrame(2, &got, 5s), VR_P2P_ERR_CLOSED) << c.what;
    }
}

// Each case announces a frame and sends only part of it, or only 5 bytes of the 8-byte head,
// before the raw peer closes its socket. That session must then report VR_P2P_ERR_CLOSED on every
// call, while the good session served by EchoServer keeps working.
TEST(Media, PeerVanishingMidFrameEndsOnlyItsSession)
{
    Device device;
    auto [good, goodHandle] = device.ConnectPair();
    EchoServer echo(goodHandle);

    struct Case {
        const char *what;
        uint8_t chn;
        size_t announced;
        size_t sent;
    };
    const Case cases[] = {
        {"request cut short", 0, 500, 100},
        {"talk frame cut short", 1, 176, 16},
        {"head cut short", 0, 0, 0},
    };
    for (const Case &c : cases) {
        auto peer = RawPeer::Connect(device.address());
        const int handle = device.NextSession();
        std::vector<uint8_t> bytes = Frame(c.chn, Pattern(c.announced, 3));
        // An announced length of 0 stands for the head cut short: 5 bytes. Otherwise it is the
        // 8-byte head plus c.sent payload bytes, for example 8 + 100 = 108 bytes of a 508-byte
        // request frame.
        bytes.resize(c.announced == 0 ? 5 : 8 + c.sent);
        peer->Send(bytes);
        peer.reset();  // gone
        uint8_t buf[VR_P2P_REQ_BUF_SIZE];
        int rc;
        const auto end = std::chrono::steady_clock::now() + 5s;
        // Spins for at most 5 s while the device notices the peer is gone.
        while ((rc = VR_P2P_Cmd_ReadRequest(handle, 0, buf)) == VR_P2P_ERR_NO_DATA &&
               std::chrono::steady_clock::now() < end) {
        }
        EXPECT_EQ(rc, VR_P2P_ERR_CLOSED) << c.what;
        EXPECT_EQ(VR_P2P_ReadFrame(handle, 1, buf, 176, 100), VR_P2P_ERR_CLOSED) << c.what;
        EXPECT_EQ(VR_P2P_Cmd_Response(handle, 0, 0x1000, nullptr, 0, 0), VR_P2P_ERR_CLOSED) << c.what;
        // Closing a session the peer has already ended still succeeds.
        EXPECT_EQ(VR_P2P_CloseSession(handle, 0), VR_P2P_OK) << c.what;
    }
    vr::client::Response r;
    ASSERT_EQ(good->Request(0x1234, "ok", 2, &r), VR_P2P_OK);
    EXPECT_EQ(r.body, std::vector<uint8_t>({'o', 'k'}));
}

// Each case sends one bad message on a fresh raw session that has a command loop reading it. The
// device must drop that connection, and the good session must still be served afterwards.
TEST(Media, MalformedOrOversizedMessagesDisconnectThePeer)
{
    Device device;
    auto [good, goodHandle] = device.ConnectPair();
    EchoServer echo(goodHandle);

    // Builds a bare 8-byte head with no payload: kind, channel, the 16-bit reserved field
    // little-endian, then the 32-bit length.
    auto withHead = [](uint8_t kind, uint8_t chn, uint16_t res, uint32_t len) {
        std::vector<uint8_t> b(8);
        b[0] = kind;
        b[1] = chn;
        b[2] = static_cast<uint8_t>(res);
        b[3] = static_cast<uint8_t>(res >> 8);
        vr::PutLe32(b.data() + 4, len);
        return b;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // Lengths over P2PT_IN_CMD_MAX or P2PT_IN_MEDIA_MAX must be refused from the head alone, since
    // no payload is sent. A request's payload starts with a 4-byte command code, so 3 bytes lack
    // one, and 4 + 1001 gives a body one byte over 1000.
    const Case cases[] = {
        {"unknown kind", withHead(7, 0, 0, 4)},
        {"reserved field set", withHead(1, 0, 1, 4)},
        {"channel beyond 7", withHead(1, 9, 0, 4)},
        {"media on a device-to-client channel", Frame(2, Pattern(100, 1))},
        {"empty message", withHead(1, 0, 0, 0)},
        {"request over 1024 bytes", withHead(1, 0, 0, P2PT_IN_CMD_MAX + 1)},
        {"talk frame over 4096 bytes", withHead(1, 1, 0, P2PT_IN_MEDIA_MAX + 1)},
        {"length near 4 GiB", withHead(1, 0, 0, 0xFFFFFFF0u)},
        {"request without command code", Frame(0, {1, 2, 3})},
        {"request body over 1000 bytes", Frame(0, Pattern(4 + 1001, 2))},
    };
    for (const Case &c : cases) {
        auto peer = RawPeer::Connect(device.address());
        const int handle = device.NextSession();
        ASSERT_GT(handle, 0) << c.what;
        EchoServer server(handle);  // a command loop reads the session, as linksvr's would
        peer->Send(c.bytes);
        // WaitClosed fails the case if the device keeps the connection open for 5 s.
        EXPECT_TRUE(peer->WaitClosed()) << c.what;
    }
    // The well-behaved session is untouched.
    vr::client::Response r;
    ASSERT_EQ(good->Request(0x1234, "ok", 2, &r), VR_P2P_OK);
    EXPECT_EQ(r.status, 0x1234);
}

}  // namespace
}  // namespace p2ptest

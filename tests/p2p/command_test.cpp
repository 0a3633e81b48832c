// The command channel: requests in, responses out, as linksvr's command loop
// and dispatcher use it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "harness.h"
#include "p2pt.h"
#include "p2pt/wire.h"

namespace p2ptest {
namespace {

namespace wire = p2pt::wire;

// rc is the last result of the polled call; head and body are filled only when it is OK.
struct Request {
    int rc;
    VR_P2P_REQ_HEAD_S head;
    std::vector<uint8_t> body;
};

// One VR_P2P_Cmd_ReadRequest, polled like the command loop does until something other than "none yet".
Request ReadRequest(int handle, Ms timeout = 5s)
{
    Request r{};
    std::vector<uint8_t> buf(VR_P2P_REQ_BUF_SIZE, 0xEE);
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Polls without sleeping; when time runs out rc is left at NO_DATA.
    do {
        r.rc = VR_P2P_Cmd_ReadRequest(handle, 0, buf.data());
    } while (r.rc == VR_P2P_ERR_NO_DATA && std::chrono::steady_clock::now() < end);
    if (r.rc == VR_P2P_OK) {
        // The head sits at the start of the buffer and the body follows at VR_P2P_REQ_HEAD_SIZE,
        // u32Len bytes long.
        std::memcpy(&r.head, buf.data(), sizeof(r.head));
        r.body.assign(buf.begin() + VR_P2P_REQ_HEAD_SIZE, buf.begin() + VR_P2P_REQ_HEAD_SIZE + r.head.u32Len);
    }
    return r;
}

TEST(Command, RequestAndResponseCarryCodeBodyAndStatus)
{
    Device device;
    auto [client, handle] = device.ConnectPair();
    // Length 0 checks an empty request and an empty reply; each reply is three times the request
    // length.
    for (const size_t len : {size_t{0}, size_t{1}, size_t{24}, size_t{1000}}) {
        const auto body = Pattern(len, static_cast<uint32_t>(len));
        ASSERT_EQ(client->Send(0x4117, body.data(), body.size()), VR_P2P_OK);
        const Request req = ReadRequest(handle);
        ASSERT_EQ(req.rc, VR_P2P_OK) << len;
        EXPECT_EQ(req.head.u32Type, 0x4117u);
        EXPECT_EQ(req.head.u32Len, len);
        EXPECT_EQ(req.body, body);

        const auto reply = Pattern(len * 3, 99);
        // The status -7 travels back to the client unchanged alongside the body.
        ASSERT_EQ(VR_P2P_Cmd_Response(handle, 0, 0x4117, reply.data(), static_cast<uint32_t>(reply.size()), -7),
                  VR_P2P_OK);
        vr::client::Response resp;
        ASSERT_EQ(client->WaitResponse(0x4117, &resp, 5s), VR_P2P_OK);
        EXPECT_EQ(resp.status, -7);
        EXPECT_EQ(resp.chn, 0u);
        EXPECT_EQ(resp.body, reply);
    }
}

TEST(Command, ReadRequestReportsNoneYetWhileIdle)
{
    Device device;
    auto [client, handle] = device.ConnectPair();
    std::vector<uint8_t> buf(VR_P2P_REQ_BUF_SIZE);
    // An idle session answers NO_DATA at once, each time, without blocking.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(VR_P2P_Cmd_ReadRequest(handle, 0, buf.data()), VR_P2P_ERR_NO_DATA);
    }
    // The session is still fine afterwards.
    ASSERT_EQ(client->Send(0x1000, "ab", 2), VR_P2P_OK);
    EXPECT_EQ(ReadRequest(handle).rc, VR_P2P_OK);
}

TEST(Command, ResponseSizeIsBounded)
{
    Device device;
    auto [client, handle] = device.ConnectPair();
    // One byte over kResponseBodyMax is refused; exactly the maximum is sent and arrives whole.
    std::vector<uint8_t> big(wire::kResponseBodyMax + 1, 1);
    EXPECT_EQ(VR_P2P_Cmd_Response(handle, 0, 0x9105, big.data(), static_cast<uint32_t>(big.size()), 0),
              VR_P2P_ERR_TOO_BIG);
    EXPECT_EQ(VR_P2P_Cmd_Response(handle, 0, 0x9105, big.data(), wire::kResponseBodyMax, 0), VR_P2P_OK);
    vr::client::Response resp;
    ASSERT_EQ(client->WaitResponse(0x9105, &resp, 5s), VR_P2P_OK);
    EXPECT_EQ(resp.body.size(), wire::kResponseBodyMax);
}

TEST(Command, ResponsesToAClientThatNeverReadsFillUpAndFail)
{
    Device device;
    auto peer = RawPeer::Connect(device.address(), 4096);
    // The session the raw peer opened, taken as a handle for writing responses to it.
    const int handle = device.NextSession();
    std::vector<uint8_t> body(4096, 7);
    int rc = VR_P2P_OK;
    int sent = 0;
    // Stops at the first failure; the cap of 10000 responses, about 40 MB, ends the loop even if
    // no failure ever comes, so the expectation below fails instead of the test hanging.
    while (rc == VR_P2P_OK && sent < 10000) {
        rc = VR_P2P_Cmd_Response(handle, 0, 0x4116, body.data(), static_cast<uint32_t>(body.size()), 0);
        ++sent;
    }
    EXPECT_EQ(rc, VR_P2P_ERR_BUFFER_FULL);  // never blocks, never grows without bound
    P2PT_BUFFER_S buf{};
    ASSERT_EQ(P2PT_Check_Buffer(handle, 0, &buf), P2PT_OK);
    // The send backlog stays within the command channel's fixed buffer size.
    EXPECT_LE(buf.u32SendBacklog, P2PT_SENDBUF_CMD);
}

TEST(Command, NoticeOnAnotherChannelWordReachesTheClient)
{
    Device device;
    auto [client, handle] = device.ConnectPair();
    const std::vector<uint8_t> notice = Pattern(44, 4);
    // The response is written with channel word 4 and a code no request used.
    ASSERT_EQ(VR_P2P_Cmd_Response(handle, 4, 0xF004, notice.data(), 44, 0), VR_P2P_OK);
    vr::client::Response r;
    // NextResponse takes whatever response arrives next, not one matched by code, and the channel
    // word comes with it.
    ASSERT_EQ(client->NextResponse(&r, 5s), VR_P2P_OK);
    EXPECT_EQ(r.cmd, 0xF004u);
    EXPECT_EQ(r.chn, 4u);
    EXPECT_EQ(r.body, notice);
}

TEST(Command, PipelinedRequestsAllArriveInOrder)
{
    // More requests than the device queues: the transport stops reading the
    // socket until the command loop catches up, and loses nothing.
    Device device;
    auto [client, handle] = device.ConnectPair();
    constexpr uint32_t kCount = 60;
    // Sixty 900-byte requests with codes 0x3000 to 0x303B, all sent before any is read.
    for (uint32_t i = 0; i < kCount; ++i) {
        const auto body = Pattern(900, i);
        ASSERT_EQ(client->Send(0x3000 + i, body.data(), body.size()), VR_P2P_OK);
    }
    // Gives the requests time to pile up in the device before the first read.
    std::this_thread::sleep_for(100ms);
    for (uint32_t i = 0; i < kCount; ++i) {
        const Request req = ReadRequest(handle);
        ASSERT_EQ(req.rc, VR_P2P_OK) << i;
        EXPECT_EQ(req.head.u32Type, 0x3000 + i);
        // Each body is rebuilt from its index, so a lost, repeated or reordered request shows up
        // here.
        EXPECT_EQ(req.body, Pattern(900, i)) << i;
    }
}

TEST(Command, ManyConcurrentSessions)
{
    Device device;
    constexpr int kSessions = 24;
    constexpr int kRounds = 40;
    std::vector<std::unique_ptr<P2PClient>> clients;
    std::vector<std::unique_ptr<EchoServer>> servers;
    // Every client gets its own session on the device and an EchoServer bound to that handle.
    for (int i = 0; i < kSessions; ++i) {
        clients.push_back(device.Connect());
        const int handle = device.NextSession();
        ASSERT_GT(handle, 0);
        servers.push_back(std::make_unique<EchoServer>(handle));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < kRounds; ++k) {
                // Body length is 1 + (i*37 + k*11) % 1000, so it ranges from 1 to 1000: for i = 2,
                // k = 3, 74 + 33 = 107 gives 108 bytes; the seed differs in every thread and
                // round.
                const auto body = Pattern(static_cast<size_t>(1 + (i * 37 + k * 11) % 1000), i * 1000 + k);
                const uint32_t cmd = 0x5000 + static_cast<uint32_t>(k);
                vr::client::Response r;
                // The echo answers with status equal to the command code and the body unchanged,
                // so both are checked.
                if (clients[i]->Request(cmd, body.data(), body.size(), &r, 10s) != VR_P2P_OK ||
                    r.status != static_cast<int32_t>(cmd) || r.body != body) {
                    ++failures;
                }
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    for (const auto &s : servers) {
        // Each server must have handled exactly its own client's rounds, none from another
        // session.
        EXPECT_EQ(s->requests(), kRounds);
    }
    P2PT_NETWORK_S net{};
    ASSERT_EQ(P2PT_NetworkDetect(&net), P2PT_OK);
    // All 24 sessions are still counted once the requests are done.
    EXPECT_EQ(net.u32Sessions, static_cast<uint32_t>(kSessions));
}

}  // namespace
}  // namespace p2ptest

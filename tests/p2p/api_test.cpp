// The library's answers to wrong calls: before initialisation, with bad
// arguments, unknown sessions and channels that go the other way.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "harness.h"
#include "p2pt.h"

namespace p2ptest {
namespace {

TEST(Api, CallsBeforeInitFail)
{
    uint8_t buf[VR_P2P_REQ_BUF_SIZE];
    // Before Init every session-level call reports NOT_INIT; only GetSDKInfo answers, with a
    // non-empty version.
    EXPECT_EQ(VR_P2P_DeInit(), VR_P2P_ERR_NOT_INIT);
    EXPECT_EQ(VR_P2P_SessionListenStop(), VR_P2P_ERR_NOT_INIT);
    VR_P2P_LISTEN_PARAM_S listen{};
    std::snprintf(listen.szUID, sizeof(listen.szUID), "%s", kUid);
    EXPECT_EQ(VR_P2P_SessionListenStart(&listen, 4), VR_P2P_ERR_NOT_INIT);
    EXPECT_EQ(VR_P2P_Cmd_ReadRequest(1, 0, buf), VR_P2P_ERR_NOT_INIT);
    EXPECT_EQ(VR_P2P_WriteFrame(1, 2, buf, 10), VR_P2P_ERR_NOT_INIT);
    EXPECT_EQ(VR_P2P_CloseSession(1, 0), VR_P2P_ERR_NOT_INIT);
    VR_P2P_SDK_INFO_S info{};
    EXPECT_EQ(VR_P2P_GetSDKInfo(&info), VR_P2P_OK);  // needs nothing
    EXPECT_STRNE(info.szVersion, "");
}

TEST(Api, InitTakesTheListenAddress)
{
    struct Case {
        const char *addr;
        int rc;
    };
    // The address must be host:port with a port that fits 16 bits; port 0 lets the system choose a
    // free one, so the accepted cases never clash with a running service.
    const Case cases[] = {
        {"", VR_P2P_ERR_PARAM},
        {"127.0.0.1", VR_P2P_ERR_PARAM},
        {"127.0.0.1:70000", VR_P2P_ERR_PARAM},
        {"p2p.example.invalid:6000", VR_P2P_ERR_PARAM},
        {"127.0.0.1:0", VR_P2P_OK},
        {"*:0", VR_P2P_OK},
    };
    for (const Case &c : cases) {
        VR_P2P_INIT_PARAM_S init{};
        std::snprintf(init.szSvrAddr, sizeof(init.szSvrAddr), "%s", c.addr);
        init.u32Flag = 1;
        EXPECT_EQ(VR_P2P_Init(&init), c.rc) << c.addr;
        if (c.rc == VR_P2P_OK) {
            // Init while already initialised is refused with PARAM; the DeInit returns the library
            // to its first state for the next case.
            EXPECT_EQ(VR_P2P_Init(&init), VR_P2P_ERR_PARAM) << "second Init";
            EXPECT_EQ(VR_P2P_DeInit(), VR_P2P_OK);
        }
    }
    // A 512-byte field without terminator is read within its bounds.
    VR_P2P_INIT_PARAM_S full;
    // Every byte of the field is '7', so Init sees no terminator anywhere in it.
    std::memset(full.szSvrAddr, '7', sizeof(full.szSvrAddr));
    EXPECT_EQ(VR_P2P_Init(&full), VR_P2P_ERR_PARAM);
}

TEST(Api, PortInUseFailsInit)
{
    // Binding to port 0 on loopback takes a free port from the system; getsockname reads back
    // which one, and the listening socket holds it.
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(other, 1), 0);
    ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    VR_P2P_INIT_PARAM_S init{};
    std::snprintf(init.szSvrAddr, sizeof(init.szSvrAddr), "127.0.0.1:%u", ntohs(sa.sin_port));
    // The address is taken, so Init fails with SYSTEM rather than PARAM.
    EXPECT_EQ(VR_P2P_Init(&init), VR_P2P_ERR_SYSTEM);
    close(other);
    // With the listening socket closed the same address is free again and Init succeeds.
    EXPECT_EQ(VR_P2P_Init(&init), VR_P2P_OK);
    EXPECT_EQ(VR_P2P_DeInit(), VR_P2P_OK);
}

TEST(Api, ListenRecordIsChecked)
{
    Device device;
    // The Device leaves the library listening, so listening is stopped first and each case starts
    // from a stopped listener.
    ASSERT_EQ(VR_P2P_SessionListenStop(), VR_P2P_OK);
    struct Case {
        std::string uid;
        size_t keyLen;
        int rc;
    };
    const Case cases[] = {
        {"", 4, VR_P2P_ERR_PARAM},
        {std::string(64, 'U'), 4, VR_P2P_ERR_PARAM},  // longer than a client can name
        {kUid, 128, VR_P2P_ERR_PARAM},                // key field without terminator
        {std::string(63, 'U'), 127, VR_P2P_OK},
    };
    for (const Case &c : cases) {
        VR_P2P_LISTEN_PARAM_S listen{};
        std::snprintf(listen.szUID, sizeof(listen.szUID), "%s", c.uid.c_str());
        // keyLen 'k' bytes, terminated only when that leaves room; 128 fills the field with no
        // terminator, 127 is the longest key that still ends in one.
        std::memset(listen.szCrcKey, 'k', c.keyLen);
        if (c.keyLen < sizeof(listen.szCrcKey)) {
            listen.szCrcKey[c.keyLen] = '\0';
        }
        EXPECT_EQ(VR_P2P_SessionListenStart(&listen, 4), c.rc) << c.uid.size() << "/" << c.keyLen;
    }
    // Only the last case succeeded, so the login status comes from it.
    EXPECT_EQ(P2PT_LoginStatus_Check(), 1);
    VR_P2P_LISTEN_PARAM_S again{};
    std::snprintf(again.szUID, sizeof(again.szUID), "%s", kUid);
    // ListenStart while already listening is refused with PARAM.
    EXPECT_EQ(VR_P2P_SessionListenStart(&again, 4), VR_P2P_ERR_PARAM);  // already listening
}

TEST(Api, SessionCallsCheckHandleChannelAndArguments)
{
    Device device;
    auto [client, h] = device.ConnectPair();
    uint8_t buf[VR_P2P_REQ_BUF_SIZE] = {};
    uint32_t backlog;
    struct Case {
        const char *what;
        int rc;
        int expected;
    };
    // Each call runs while the array is built, in the order listed, so the two successful calls at
    // the end come after every refused one; the loop only compares results.
    const Case cases[] = {
        {"unknown handle", VR_P2P_WriteFrame(h + 1000, 2, buf, 10), VR_P2P_ERR_SESSION},
        {"negative handle", VR_P2P_Cmd_ReadRequest(-1, 0, buf), VR_P2P_ERR_SESSION},
        {"tag beyond int", VR_P2P_WriteFrameExt(0x80000000u, 3, buf, 10, 0), VR_P2P_ERR_SESSION},
        {"request channel", VR_P2P_Cmd_ReadRequest(h, 1, buf), VR_P2P_ERR_CHANNEL},
        {"write on command channel", VR_P2P_WriteFrame(h, 0, buf, 10), VR_P2P_ERR_CHANNEL},
        {"write on talk channel", VR_P2P_WriteFrame(h, 1, buf, 10), VR_P2P_ERR_CHANNEL},
        {"write beyond channel 7", VR_P2P_UploadStream(h, 8, buf, 10, &backlog), VR_P2P_ERR_CHANNEL},
        {"read live channel", VR_P2P_ReadFrame(h, 2, buf, 10, 0), VR_P2P_ERR_CHANNEL},
        {"start command channel", VR_P2P_StartChannel(h, 0, nullptr, 0), VR_P2P_ERR_CHANNEL},
        {"empty frame", VR_P2P_WriteFrame(h, 2, buf, 0), VR_P2P_ERR_PARAM},
        {"null frame", VR_P2P_WriteFrame(h, 2, nullptr, 10), VR_P2P_ERR_PARAM},
        {"frame over 1 MiB", VR_P2P_WriteFrame(h, 2, buf, P2PT_OUT_MEDIA_MAX + 1), VR_P2P_ERR_TOO_BIG},
        {"null response body", VR_P2P_Cmd_Response(h, 0, 1, nullptr, 5, 0), VR_P2P_ERR_PARAM},
        {"null request buffer", VR_P2P_Cmd_ReadRequest(h, 0, nullptr), VR_P2P_ERR_PARAM},
        {"zero-size read", VR_P2P_ReadFrame(h, 1, buf, 0, 0), VR_P2P_ERR_PARAM},
        {"share mode 2", VR_P2P_ShareSwitch(2), VR_P2P_ERR_PARAM},
        {"start talk", VR_P2P_StartChannel(h, 1, nullptr, 0), VR_P2P_OK},
        {"stop live", VR_P2P_StopChannel(h, 2), VR_P2P_OK},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.rc, c.expected) << c.what;
    }
}

TEST(Api, ShareSwitchFollowsTheClientCount)
{
    Device device;
    P2PT_NETWORK_S net{};
    // Switch 0 clears both share flags that NetworkDetect reports, switch 1 sets both.
    ASSERT_EQ(VR_P2P_ShareSwitch(0), VR_P2P_OK);
    ASSERT_EQ(P2PT_NetworkDetect(&net), P2PT_OK);
    EXPECT_EQ(net.bShareBandwidth, 0u);
    EXPECT_EQ(net.bShareLocal, 0u);
    ASSERT_EQ(VR_P2P_ShareSwitch(1), VR_P2P_OK);
    ASSERT_EQ(P2PT_NetworkDetect(&net), P2PT_OK);
    EXPECT_EQ(net.bShareBandwidth, 1u);
    EXPECT_EQ(net.bShareLocal, 1u);
}

TEST(Api, CallbackThatRefusesASessionGetsItClosed)
{
    Device device;
    // The callback refuses every session by returning -1.
    ASSERT_EQ(VR_P2P_SetSessionCallBack([](int, void *) { return -1; }, nullptr), VR_P2P_OK);
    auto client = device.Connect();
    std::vector<uint8_t> frame;
    // The library closes the refused session, so the client's read ends with CLOSED instead of
    // running out its 5 s.
    EXPECT_EQ(client->ReadFrame(2, &frame, 5s), VR_P2P_ERR_CLOSED);
}

TEST(Api, DeInitEndsSessionsAndWaitingReads)
{
    // Held in a unique_ptr so the device can be torn down while the reader thread is still
    // waiting.
    auto device = std::make_unique<Device>();
    auto [client, h] = device->ConnectPair();
    // Starts at 1, so a reader that never stored a result fails the check below.
    std::atomic<int> rc{1};
    std::thread reader([&, h = h] {
        uint8_t buf[176];
        // Channel 1 is an input channel; with nothing sent the read would wait the full 10 s.
        rc = VR_P2P_ReadFrame(h, 1, buf, sizeof(buf), 10000);
    });
    // Gives the reader time to be waiting inside ReadFrame before the library goes away.
    std::this_thread::sleep_for(100ms);
    device.reset();
    reader.join();
    EXPECT_LT(rc.load(), 0);
    // A negative result other than TIMEOUT shows the teardown cut the wait short instead of
    // letting it expire.
    EXPECT_NE(rc.load(), VR_P2P_ERR_TIMEOUT);
    std::vector<uint8_t> frame;
    EXPECT_EQ(client->ReadFrame(2, &frame, 5s), VR_P2P_ERR_CLOSED);
}

}  // namespace
}  // namespace p2ptest

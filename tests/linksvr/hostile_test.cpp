// Hostile clients: random requests after login and a flood of requests never
// break the server or disturb another client.
#include <algorithm>
#include <random>

#include "linksvr_fixture.h"

namespace vrtest {
namespace {

using vr::client::Response;

class HostileClientTest : public LinkSvrFixture {
protected:
    // A well-behaved client still gets live video answered and streamed.
    void ExpectServedNormally(vr::client::P2PClient &c)
    {
        Response r;
        const auto body = U32Body({0, 1, 0});
        ASSERT_EQ(c.Request(VR_P2P_LIVE_START, body.data(), body.size(), &r), 0);
        EXPECT_EQ(r.status, 0);
        std::vector<uint8_t> frame;
        EXPECT_EQ(c.ReadFrame(VR_P2P_CHN_LIVE, &frame, 3s), 0);
    }
};

TEST_F(HostileClientTest, RandomRequestsAfterLoginGetAnswersAndHarmNobody)
{
    auto good = ConnectAndLogin();
    auto bad = ConnectAndLogin();
    ASSERT_TRUE(good && bad);
    std::mt19937 rng(20261212);
    // Codes of commands that act on the camera's life (reboot, reset, format,
    // upgrade, user changes) are left out: the point is parsing, not those actions.
    const std::vector<uint32_t> avoid = {VR_P2P_SET_REBOOT,    VR_P2P_SET_RESET,       VR_P2P_SD_FORMAT,
                                         VR_P2P_SET_FORMAT_SD, VR_P2P_DOWNLOAD_UPGRADE, VR_P2P_SET_USER_PARAM,
                                         VR_P2P_SET_USER_PARAM_EXT, VR_P2P_SET_NET_PARAM};
    int answered = 0;
    for (int i = 0; i < 300; ++i) {
        uint32_t code = (i % 3 == 0) ? rng() : 0x1000u + (rng() % 0x9000u);
        if (std::find(avoid.begin(), avoid.end(), code) != avoid.end()) {
            continue;
        }
        std::vector<uint8_t> body(rng() % 1001);
        for (auto &b : body) {
            b = static_cast<uint8_t>(rng());
        }
        ASSERT_EQ(bad->Send(code, body.data(), body.size()), 0);
        Response r;
        answered += bad->NextResponse(&r, 200ms) == 0 ? 1 : 0;
    }
    EXPECT_GT(answered, 200);
    EXPECT_TRUE(linksvr_.running());
    ExpectServedNormally(*good);
}

TEST_F(HostileClientTest, AFloodOfRequestsLeavesOtherClientsServed)
{
    auto flooder = ConnectAndLogin();
    auto good = ConnectAndLogin();
    ASSERT_TRUE(flooder && good);
    const auto body = U32Body({0, 0});  // channel, stream 0
    for (int i = 0; i < 5000 && flooder->connected(); ++i) {
        flooder->Send(VR_P2P_GET_VIDEO_PARAM, body.data(), body.size());
    }
    Response r;
    ASSERT_EQ(good->Request(VR_P2P_GET_VIDEO_PARAM, body.data(), body.size(), &r, 5s), 0);
    EXPECT_EQ(r.status, 0);
    ExpectServedNormally(*good);
    EXPECT_TRUE(linksvr_.running());
}

}  // namespace
}  // namespace vrtest

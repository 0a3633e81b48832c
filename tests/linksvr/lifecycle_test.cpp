// The server's life: signals, restarts asked by the watch thread (changed
// administrator password, stalled camera) and an unreachable camera service.
#include <signal.h>

#include "linksvr_fixture.h"

namespace vrtest {
namespace {

using vr::client::P2PClient;
using vr::client::Response;

class LifecycleTest : public LinkSvrFixture {
protected:
    // Returns null on a failed connection or a refused login, so it can serve as a WaitUntil
    // condition.
    std::unique_ptr<P2PClient> LoginAs(const CameraUser &u)
    {
        std::unique_ptr<P2PClient> c;
        if (P2PClient::Connect(Address(), kDeviceUid, kDeviceKey, &c) != 0) {
            return nullptr;
        }
        Response r;
        if (c->Login(0, u.name, u.password, &r, 3s) != 0 || r.status != 0) {
            return nullptr;
        }
        return c;
    }
};

TEST_F(LifecycleTest, SignalsEndTheServerCleanlyAndCloseEverySession)
{
    const struct {
        int sig;
        const char *line;
    } cases[] = {{SIGTERM, "exit_flag = 15"}, {SIGINT, "exit_flag = 2"}, {SIGQUIT, "exit_flag = 3"}};
    for (const auto &tc : cases) {
        // A signal in the previous case ended the server, so it is started again for this one.
        if (linksvr_.pid() <= 0) {
            StartLinksvr();
        }
        auto c = WaitForLogin(10s);
        ASSERT_TRUE(c);
        // Starts a live stream, so the signal arrives while a session has media open.
        const auto body = U32Body({0, 3, 0});
        Response r;
        ASSERT_EQ(c->Request(VR_P2P_LIVE_START, body.data(), body.size(), &r), 0);
        linksvr_.Signal(tc.sig);
        // The server must exit with status 0 and log exit_flag with the signal's number.
        EXPECT_EQ(linksvr_.Wait(4s), 0) << tc.line;
        EXPECT_NE(linksvr_.Output().find(tc.line), std::string::npos);
        EXPECT_TRUE(WaitUntil([&] { return !c->connected(); }, 3s)) << "session left open";
    }
}

TEST_F(LifecycleTest, ChangedAdministratorPasswordRestartsTheServer)
{
    auto c = LoginAs(kAdmin);
    ASSERT_TRUE(c);
    const CameraUser changed{kAdmin.name, "new-secret", 15};
    // Only the administrator's password changes. The other two accounts are written as before.
    WriteUserFile(changed, kOperator, kGuest);
    // The simulator reads its users at every login, as the camera service would.
    EXPECT_TRUE(WaitUntil([&] { return !c->connected(); }, 15s)) << "sessions were not closed";
    EXPECT_TRUE(linksvr_.WaitForOutput("VR_Svr_Stop"));
    auto again = std::unique_ptr<P2PClient>();
    // Retries until the restarted server accepts the new password; each try's client is kept in
    // again.
    EXPECT_TRUE(WaitUntil([&] { return (again = LoginAs(changed)) != nullptr; }, 15s));
    EXPECT_FALSE(LoginAs(kAdmin)) << "the old password still works";
}

TEST_F(LifecycleTest, LevelChangeAloneTriggersNoRestart)
{
    auto c = LoginAs(kAdmin);
    ASSERT_TRUE(c);
    // Only the operator's level changes, from 3 to 1, and its password stays the same.
    WriteUserFile(kAdmin, {kOperator.name, kOperator.password, 1}, kGuest);
    // A fixed wait, because a restart that never happens gives no event to wait for.
    std::this_thread::sleep_for(12s);
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(linksvr_.CountOutput("VR_Svr_Stop"), 0u);
}

TEST_F(LifecycleTest, StalledCameraWhileWatchedRestartsTheServer)
{
    auto c = LoginAs(kAdmin);
    ASSERT_TRUE(c);
    const auto body = U32Body({0, 1, 0});
    Response r;
    ASSERT_EQ(c->Request(VR_P2P_LIVE_START, body.data(), body.size(), &r), 0);
    ASSERT_EQ(r.status, 0);
    std::vector<uint8_t> frame;
    // A frame read before the stall shows the stream was flowing.
    ASSERT_EQ(c->ReadFrame(VR_P2P_CHN_LIVE, &frame, 3s), 0);

    CamCtl("stall on");
    EXPECT_TRUE(linksvr_.WaitForOutput("stream is off, close all session", 10s));
    EXPECT_TRUE(WaitUntil([&] { return !c->connected(); }, 15s));
    // The camera is resumed before the wait, so the restarted server can start its stream.
    CamCtl("stall off");
    EXPECT_TRUE(WaitForLogin(15s));
}

TEST_F(LifecycleTest, UnreachableCameraEndsTheFirstStart)
{
    // Stops linksvr first, then the camera service, so the second start finds no camera.
    ASSERT_EQ(linksvr_.Stop(), 0);
    camsvc_.Stop();
    Process second;
    ASSERT_TRUE(second.Start({BinPath("linksvr").string()}, Env(), dir_.Make("linksvr2.log")));
    // A start that cannot reach the camera still exits with status 0.
    EXPECT_EQ(second.Wait(15s), 0);
    const std::string out = second.Output();
    EXPECT_NE(out.find("varo: sdk login failed!"), std::string::npos) << out;
    EXPECT_NE(out.find("varo: VR_Svr_Start failed"), std::string::npos) << out;
}

TEST_F(LifecycleTest, RestartRetriesUntilTheCameraIsBack)
{
    auto c = LoginAs(kAdmin);
    ASSERT_TRUE(c);
    camsvc_.Stop();
    const CameraUser changed{kAdmin.name, "after-outage", 15};
    // The password change triggers a restart while the camera service is down, so its login to the
    // camera fails.
    WriteUserFile(changed, kOperator, kGuest);
    EXPECT_TRUE(linksvr_.WaitForOutput("varo: sdk login failed!", 20s));
    // A second login failure shows that the restart tries again instead of giving up.
    EXPECT_TRUE(WaitUntil([&] { return linksvr_.CountOutput("varo: sdk login failed!") >= 2; }, 10s))
        << "no retry";
    EXPECT_TRUE(linksvr_.running());
    StartCamsvc();
    std::unique_ptr<P2PClient> again;
    EXPECT_TRUE(WaitUntil([&] { return (again = LoginAs(changed)) != nullptr; }, 15s));
}

}  // namespace
}  // namespace vrtest

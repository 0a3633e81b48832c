// Phones against the real server: the password check, the ten client slots
// and what happens to io-controls for now.
#include <memory>
#include <string>
#include <vector>

#include "orb_client.h"
#include "orbav.h"
#include "orbsvr_fixture.h"

namespace orbtest {
namespace {

using vr::orbclient::IoCtrl;
using vr::orbclient::OrbClient;

class SessionTest : public OrbSvrFixture {
protected:
    // Each test starts with orbsvr started and registered ("good" flag), so phones can connect at
    // once.
    void SetUp() override
    {
        OrbSvrFixture::SetUp();
        StartOrbsvr();
        ASSERT_TRUE(WaitRegistered());
    }

    std::unique_ptr<OrbClient> Connect()
    {
        std::unique_ptr<OrbClient> c;
        std::string why;
        // EXPECT, not ASSERT, because a value is returned; on failure c stays null and callers
        // ASSERT_TRUE on the pointer.
        EXPECT_EQ(OrbClient::Connect(MasterAddress(), kUid, &c, &why), 0) << why;
        return c;
    }
};

TEST_F(SessionTest, AnyNameWithTheAdministratorsPasswordIsServed)
{
    // Only the password is checked, against the administrator's: any name, even an empty one,
    // passes with "admin123"; another user's password, an empty one or a different case is
    // refused.
    const struct {
        const char *name;
        const char *password;
        int result;
    } cases[] = {
        {"admin", "admin123", 0},
        {"somebody", "admin123", 0},
        {"", "admin123", 0},
        {"admin", "oper456", ORBAV_ER_WRONG_PASSWORD},  // another user's password
        {"admin", "", ORBAV_ER_WRONG_PASSWORD},
        {"admin", "ADMIN123", ORBAV_ER_WRONG_PASSWORD},
    };
    size_t served = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        auto phone = Connect();
        ASSERT_TRUE(phone);
        EXPECT_EQ(phone->StartClient(0, c.name, c.password), c.result);
        if (c.result == 0) {
            ++served;
            // Only one phone is served at a time, so each served case registers with onlinenum=1.
            ASSERT_TRUE(orbsvr_.WaitForOutput("orb: register_to_client(onlinenum=1)\n", 5s));
            EXPECT_EQ(phone->Stop(0), 0);
            // orbsvr's output accumulates across cases, so the count of unregister lines is
            // compared with the number served so far: after the third served case it must be 3.
            ASSERT_TRUE(vrtest::WaitUntil(
                [&] { return orbsvr_.CountOutput("orb: unregister_to_client(onlinenum=0)\n") == served; },
                5s));
        } else {
            // A refusal logs the name and password it got.
            EXPECT_NE(orbsvr_.Output().find(std::string("orb: AuthCallBack: failed(usrname=") + c.name +
                                            ",passwd=" + c.password + ")!\n"),
                      std::string::npos);
        }
        // The session ends either way: on the phone's stop, or at the refusal.
        EXPECT_TRUE(vrtest::WaitUntil([&] { return !phone->connected(); }, 5s));
    }
}

TEST_F(SessionTest, TheEleventhClientIsRefusedAfterItsChannelOpened)
{
    std::vector<std::unique_ptr<OrbClient>> phones;
    // Ten phones fill every client slot; each start returns 0.
    for (int i = 0; i < 10; ++i) {
        phones.push_back(Connect());
        ASSERT_EQ(phones.back()->StartClient(0, "admin", "admin123"), 0) << i;
    }
    ASSERT_TRUE(orbsvr_.WaitForOutput("orb: register_to_client(onlinenum=10)\n", 5s));

    auto eleventh = Connect();
    // The eleventh AV channel still opens: the refusal comes only when the server registers it,
    // and the channel is then stopped.
    ASSERT_EQ(eleventh->StartClient(0, "admin", "admin123"), 0) << "its AV channel opens";
    EXPECT_EQ(eleventh->WaitStopped(0, 5s), 0) << "and is stopped at once";
    EXPECT_TRUE(vrtest::WaitUntil([&] { return !eleventh->connected(); }, 5s));
    const std::string out = orbsvr_.Output();
    const std::string refusal = "orb: register_to_client: failed, max user(avIndex=";
    const size_t at = out.find(refusal);
    ASSERT_NE(at, std::string::npos) << out;
    // Takes the AV index between the refusal prefix and the next ')', e.g. "avIndex=0)" gives "0",
    // and expects the session-serving thread to log the same index with the phone's session id.
    const std::string index = out.substr(at + refusal.size(), out.find(')', at) - at - refusal.size());
    EXPECT_NE(out.find("orb: thread_AVSessionServe: register_to_client failed(SID=" +
                       std::to_string(eleventh->session()) + " avIndex<0, avIndex=" + index + ")!!!\n"),
              std::string::npos)
        << out;

    // The ten are still served, and a freed slot takes the next phone.
    for (auto &p : phones) {
        EXPECT_TRUE(p->connected());
    }
    // Stopping one phone frees its slot, so onlinenum falls to 9 and the next phone is registered
    // again.
    phones.front()->Stop(0);
    ASSERT_TRUE(orbsvr_.WaitForOutput("orb: unregister_to_client(onlinenum=9)\n", 5s));
    auto next = Connect();
    EXPECT_EQ(next->StartClient(0, "admin", "admin123"), 0);
    EXPECT_TRUE(orbsvr_.WaitForOutput("orb: register_to_client(onlinenum=10)\n", 5s));
    // A timeout means the new phone stays served instead of being stopped.
    EXPECT_EQ(next->WaitStopped(0, std::chrono::milliseconds(500)), ORBAV_ER_TIMEOUT);
}

TEST_F(SessionTest, IoControlsAreReadOneByOneAndNotAnsweredYet)
{
    auto phone = Connect();
    ASSERT_EQ(phone->StartClient(0, "admin", "admin123"), 0);
    // An io-control of the largest size, ORBAV_IOCTRL_MAX bytes, to show that a full-sized one is
    // read too.
    const std::vector<uint8_t> full(ORBAV_IOCTRL_MAX, 0x41);
    ASSERT_EQ(phone->SendIoCtrl(0, 0x12345, "\x01\x02", 2), 0);
    ASSERT_EQ(phone->SendIoCtrl(0, 0x1FF, full.data(), full.size()), 0);
    // Waiting for the second control's line means the first has been logged already if they are
    // read in order.
    ASSERT_TRUE(orbsvr_.WaitForOutput("orb: handle_ioctrl_cmd: don't handle[0x1FF]\n", 5s));
    const std::string out = orbsvr_.Output();
    // The first control's two lines come before any mention of the second, so the controls are
    // handled one at a time in arrival order.
    EXPECT_LT(out.find("orb: handle_ioctrl_cmd: avindex=0,type=0x12345\norb: handle_ioctrl_cmd: don't "
                       "handle[0x12345]\n"),
              out.find("type=0x1FF"));
    IoCtrl answer;
    // Neither control gets an answer within 500 ms.
    EXPECT_EQ(phone->NextIoCtrl(0, &answer, std::chrono::milliseconds(500)), ORBAV_ER_TIMEOUT);
}

}  // namespace
}  // namespace orbtest

// Sessions and login: the login-first rule, wrong and right passwords, user
// indexes, the client limit and unknown commands.
#include "linksvr_fixture.h"

namespace vrtest {
namespace {

using vr::client::Response;

class LoginTest : public LinkSvrFixture {};

// A request sent before login gets no answer within 1.5 s. linksvr logs that the first command was
// not a login but keeps the connection open, so a login on the same session still succeeds
// afterwards.
TEST_F(LoginTest, RequestsBeforeLoginGetNoResponseAndTheSessionWaits)
{
    auto c = Connect();
    ASSERT_TRUE(c);
    const auto body = U32Body({0});
    ASSERT_EQ(c->Send(VR_P2P_GET_VIDEO_PARAM, body.data(), body.size()), 0);
    Response r;
    EXPECT_NE(c->WaitResponse(VR_P2P_GET_VIDEO_PARAM, &r, 1500ms), 0) << "a request before login was answered";
    EXPECT_TRUE(linksvr_.WaitForOutput("first cmd is not VR_P2P_LOGIN"));
    EXPECT_TRUE(c->connected());

    ASSERT_EQ(c->Login(0, kAdmin.name, kAdmin.password, &r), 0);
    EXPECT_EQ(r.status, 0);
}

TEST_F(LoginTest, WrongPasswordGetsOneFailureThenARightLoginSucceeds)
{
    auto c = Connect();
    ASSERT_TRUE(c);
    Response r;
    // The failed login is answered once, with a non-zero status and an empty body. The 500 ms wait
    // for a second VR_P2P_LOGIN response must time out.
    ASSERT_EQ(c->Login(0, kAdmin.name, "not-the-password", &r), 0);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(c->WaitResponse(VR_P2P_LOGIN, &r, 500ms), 0) << "a second response to the failed login";

    ASSERT_EQ(c->Login(0, kAdmin.name, kAdmin.password, &r), 0);
    EXPECT_EQ(r.status, 0);
    // Only the right login prints "Login Success", so the log holds it once even though two logins
    // were sent.
    EXPECT_EQ(linksvr_.CountOutput("Login Success"), 1u);
}

TEST_F(LoginTest, EachUserIndexChecksItsOwnEntry)
{
    struct Case {
        uint32_t index;
        CameraUser user;
        bool ok;
    } cases[] = {
        {0, kAdmin, true}, {1, kOperator, true}, {2, kGuest, true},
        {1, kAdmin, false},  // right credentials, wrong entry
        {3, kAdmin, false},  // no such entry
    };
    // Each case logs in on a new connection. Index 1 with the admin's name and password fails
    // because the credentials are checked against the entry at the sent index, not matched against
    // every entry.
    for (const Case &tc : cases) {
        auto c = Connect();
        ASSERT_TRUE(c);
        Response r;
        ASSERT_EQ(c->Login(tc.index, tc.user.name, tc.user.password, &r), 0);
        EXPECT_EQ(r.status == 0, tc.ok) << "index " << tc.index << " user " << tc.user.name;
    }
}

TEST_F(LoginTest, MalformedLoginBodiesAreRefused)
{
    auto c = Connect();
    ASSERT_TRUE(c);
    const std::vector<std::vector<uint8_t>> bodies = {
        {},                       // nothing
        {0, 0},                   // shorter than the user index
        U32Body({0}),             // index without text
        std::vector<uint8_t>(1000, 'A'),  // text without a terminator filling the buffer
    };
    // All four bodies go over one connection. Each gets a non-zero status, and the closing login
    // shows the session survived them.
    for (const auto &body : bodies) {
        Response r;
        ASSERT_EQ(c->Request(VR_P2P_LOGIN, body.data(), body.size(), &r), 0);
        EXPECT_NE(r.status, 0) << "body of " << body.size() << " bytes";
    }
    Response r;
    ASSERT_EQ(c->Login(0, kAdmin.name, kAdmin.password, &r), 0);
    EXPECT_EQ(r.status, 0);
}

TEST_F(LoginTest, UnknownAndUnsupportedCodesAnswerMinusOneAndTheSessionGoesOn)
{
    auto c = ConnectAndLogin();
    ASSERT_TRUE(c);
    for (uint32_t code : {0x412Cu, 0x4120u, 0x7115u, 0x8102u, 0xDEADu, 0u}) {
        // This check makes sure each code really is outside the client's command table before the
        // test relies on it being unknown.
        ASSERT_TRUE(vr::cmd::CommandNameOf(code).empty()) << std::hex << code << " is a command of the protocol";
        Response r;
        ASSERT_EQ(c->Request(code, nullptr, 0, &r), 0) << std::hex << code;
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(r.body.empty());
    }
    // The log prints the code with an upper-case "0X" prefix and lower-case hex digits.
    EXPECT_TRUE(linksvr_.WaitForOutput("not support cmd 0X412c"));
    Response r;
    // A real command after the six unknown ones still succeeds, showing the session went on.
    const auto body = U32Body({0, 1, 0});
    ASSERT_EQ(c->Request(VR_P2P_LIVE_START, body.data(), body.size(), &r), 0);
    EXPECT_EQ(r.status, 0);
}

TEST_F(LoginTest, ANinthSessionIsRefusedWhileEightAreOpen)
{
    std::vector<std::unique_ptr<vr::client::P2PClient>> clients;
    // Eight logged-in clients fill the slots. The ninth TCP connect still succeeds, but its
    // registration fails and its login gets no answer within 2 s.
    for (int i = 0; i < 8; ++i) {
        clients.push_back(ConnectAndLogin());
        ASSERT_TRUE(clients.back());
    }
    auto ninth = Connect();
    ASSERT_TRUE(ninth);
    EXPECT_TRUE(linksvr_.WaitForOutput("VR_Platform_Register_client failed"));
    Response r;
    EXPECT_NE(ninth->Login(0, kAdmin.name, kAdmin.password, &r, 2s), 0);

    // pop_back destroys the eighth client. WaitForLogin must then report a login within 10 s.
    clients.pop_back();  // one leaves: a new client gets its slot
    EXPECT_TRUE(WaitForLogin(10s));
}

}  // namespace
}  // namespace vrtest

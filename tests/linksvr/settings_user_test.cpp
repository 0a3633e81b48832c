// User account commands end to end: reading an account by level, changing
// user1 and user2 in the user file (comments kept, logins switched at once),
// changing the administrator through the camera (server restart), and
// requests that must change nothing.
#include <algorithm>
#include <climits>
#include <thread>

#include "settings_fixture.h"

namespace vrtest {
namespace {

using vr::client::Base64Encode;
using vr::client::Response;

// The tests count this server output line as one server start: it appears once after the fixture
// starts, and once more after each administrator change.
constexpr const char *kRestartDone = "login dev success! handle[alarm]";

// The client sends names and passwords Base64-encoded.
std::string B64(const std::string &s) { return Base64Encode(s.data(), s.size()); }

// A client user record from the raw texts of its two 64-byte fields (not
// terminated when a text fills its field).
std::vector<uint8_t> RawRecord(const std::string &name, const std::string &password, uint32_t level)
{
    // 132 bytes: the name field at 0, the password field at 64, and the level word at 128. copy_n
    // stops at 64 bytes, so a 64-byte text leaves its field without a NUL.
    std::vector<uint8_t> r(132, 0);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 64), r.begin());
    std::copy_n(password.begin(), std::min<size_t>(password.size(), 64), r.begin() + 64);
    SetU32(r, 128, level);
    return r;
}

std::vector<uint8_t> Account(const std::string &name, const std::string &password, uint32_t level)
{
    return RawRecord(B64(name), B64(password), level);
}

std::vector<uint8_t> Change(const std::vector<uint8_t> &next, const std::vector<uint8_t> &previous)
{
    // A change request is the new record followed by the previous one, 264 bytes in all.
    std::vector<uint8_t> body = next;
    body.insert(body.end(), previous.begin(), previous.end());
    return body;
}

class UserSettingsTest : public SettingsTest {
protected:
    fs::path UserFile() const { return Root() / "conf/config_user.ini"; }

    // The fixture's accounts, in a file with comments and blank lines.
    void WriteCommentedUserFile()
    {
        // The file mixes a # comment line, ; comments after a section header and after a value, an
        // indented ; line and a blank line. The change test later looks for each of these texts.
        WriteFile(UserFile(), "# accounts of this camera\n"
                              "[user0]\nusername = \"admin\"\npassword = \"admin123\"\nauthtype = 15\n\n"
                              "[user1]   ; operators\nusername = \"oper\"   ; may change settings\n"
                              "password = \"oper456\"\nauthtype = 3\n"
                              "    ; the guest account\n"
                              "[user2]\nusername = \"guest\"\npassword = \"guest789\"\nauthtype = 1\n");
    }

    // INT_MIN cannot be mistaken for a server status such as 0 or -1.
    static constexpr int kNoSession = INT_MIN;

    // The status of a login on a new session, or kNoSession when the server
    // took no session (it may be restarting).
    int LoginStatus(uint32_t index, const std::string &name, const std::string &password)
    {
        std::unique_ptr<vr::client::P2PClient> c;
        // A new connection for each check, so the login is tested against the accounts the server
        // holds right now and not against a session opened earlier.
        if (vr::client::P2PClient::Connect(Address(), kDeviceUid, kDeviceKey, &c) != 0) {
            return kNoSession;
        }
        Response r;
        // A login call that fails or times out gives kNoSession instead of a status, so WaitUntil
        // keeps polling while the server restarts.
        return c->Login(index, name, password, &r, 3s) == 0 ? r.status : kNoSession;
    }
};

TEST_F(UserSettingsTest, AnAccountIsReadByItsLevelFromTheCurrentFile)
{
    // Replies carry the stored name and password Base64-encoded in 64-byte fields, with a level
    // word of 0.
    const auto reply = [](const CameraUser &u) { return RawRecord(B64(u.name), B64(u.password), 0); };
    struct Case {
        uint32_t level;
        int32_t status;
        std::vector<uint8_t> body;
    } cases[] = {
        {0, 0, reply(kAdmin)},  {1, 0, reply(kOperator)}, {2, 0, reply(kGuest)},
        {15, 0, reply(kAdmin)},  // other levels are taken as stored levels
        {3, 0, reply(kOperator)}, {7, -1, {}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.level);
        const Response r = Request(VR_P2P_GET_USER_PARAM, RawRecord("", "", tc.level));
        EXPECT_EQ(r.status, tc.status);
        EXPECT_EQ(r.body, tc.body);
    }
    // 131 bytes is one short of the 132-byte record.
    EXPECT_EQ(Request(VR_P2P_GET_USER_PARAM, std::vector<uint8_t>(131, 0)).status, -1) << "short body";

    // The file is read again for every request.
    WriteUserFile(kAdmin, kOperator, {kGuest.name, "changed-elsewhere", kGuest.level});
    // The file was rewritten under the server with a new guest password, and this request already
    // returns it.
    const Response r = Request(VR_P2P_GET_USER_PARAM, RawRecord("", "", 2));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, reply({kGuest.name, "changed-elsewhere", 1}));
}

TEST_F(UserSettingsTest, User1AndUser2AreChangedInTheFileWithItsCommentsAndLoginsSwitchAtOnce)
{
    WriteCommentedUserFile();
    // 31 characters is the longest name accepted; the malformed-request test refuses 32.
    const std::string name31(31, 'n');
    // The cases run in order: the third starts from the account the second created. Both the plain
    // and the extended command are accepted for user1 and user2.
    struct Case {
        const char *what;
        uint32_t cmd;
        uint32_t level;
        uint32_t index;
        CameraUser before;
        CameraUser after;
    } cases[] = {
        {"user1 password", VR_P2P_SET_USER_PARAM, 1, 1, kOperator, {"oper", "newpass1", 3}},
        {"user2 name and password, extended command", VR_P2P_SET_USER_PARAM_EXT, 2, 2, kGuest, {"visitor", "v1s1t", 1}},
        {"user2 again: longest name, characters the file format uses", VR_P2P_SET_USER_PARAM, 2, 2, {"visitor", "v1s1t", 1},
         {name31, "p;a#s=s'w[o]rd", 1}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        const Response r = Request(tc.cmd, Change(Account(tc.after.name, tc.after.password, tc.level),
                                                  Account(tc.before.name, tc.before.password, tc.level)));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.body.empty());
        // On fresh sessions the new credentials work and the old ones fail at once.
        EXPECT_EQ(LoginStatus(tc.index, tc.after.name, tc.after.password), 0);
        EXPECT_EQ(LoginStatus(tc.index, tc.before.name, tc.before.password), -1);
        const Response got = Request(VR_P2P_GET_USER_PARAM, RawRecord("", "", tc.level));
        // The server reads the file again for this request, so the reply shows what was written.
        EXPECT_EQ(got.body, RawRecord(B64(tc.after.name), B64(tc.after.password), 0)) << "read back from the file";
    }
    const std::string file = ReadFile(UserFile());
    // The comments and user0's entries must survive every rewrite, and the operator's old password
    // must be gone.
    for (const char *kept : {"# accounts of this camera\n", "; operators\n", "; may change settings\n",
                             "; the guest account\n", "\"admin123", "\"admin "}) {
        EXPECT_NE(file.find(kept), std::string::npos) << "lost: " << kept << "\n" << file;
    }
    EXPECT_EQ(file.find("oper456"), std::string::npos) << file;
    EXPECT_EQ(LoginStatus(0, kAdmin.name, kAdmin.password), 0);
    // The count is still 1, so the server never restarted.
    EXPECT_EQ(linksvr_.CountOutput(kRestartDone), 1u) << "user1 and user2 need no restart";
}

TEST_F(UserSettingsTest, TheAdministratorIsChangedThroughTheCameraAndTheServerRestarts)
{
    struct Case {
        uint32_t cmd;
        uint32_t record;  // the camera record that must carry the change
        CameraUser before;
        CameraUser after;
    } cases[] = {
        {VR_P2P_SET_USER_PARAM, VR_NET_DEV_CMD_USER, kAdmin, {"root", "r00t-pw", 15}},
        {VR_P2P_SET_USER_PARAM_EXT, VR_NET_DEV_CMD_USER_EXT, {"root", "r00t-pw", 15}, {"boss", "b0ss-pw", 15}},
    };
    // Starts counted so far; each administrator change must add exactly one.
    size_t restarts = linksvr_.CountOutput(kRestartDone);
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.after.name);
        // The second case logs in with the credentials the first case set, so the cases must run
        // in this order.
        auto c = Connect();
        ASSERT_TRUE(c);
        Response r;
        ASSERT_EQ(c->Login(0, tc.before.name, tc.before.password, &r), 0);
        ASSERT_EQ(r.status, 0);
        r = Request(*c, tc.cmd, Change(Account(tc.after.name, tc.after.password, 0),
                                       Account(tc.before.name, tc.before.password, 0)));
        EXPECT_EQ(r.status, 0);
        // The simulator logs this line when its user0 record changes. Both commands are expected
        // to change the plain user record read next, which holds name and password as plain text
        // in two 32-byte fields.
        EXPECT_TRUE(camsvc_.WaitForOutput("user0 is now " + tc.after.name, 2s)) << "record " << Hex(tc.record);
        const Record cam = CamGet(VR_NET_DEV_CMD_USER);
        EXPECT_EQ(Text(cam, 0, 32), tc.after.name);
        EXPECT_EQ(Text(cam, 32, 32), tc.after.password);

        ++restarts;
        // The restart can take a while, so the test waits up to 15 seconds for the extra start
        // line.
        ASSERT_TRUE(WaitUntil([&] { return linksvr_.CountOutput(kRestartDone) == restarts; }, 15s))
            << "no restart after the administrator changed";
        // The server may still be coming up, so the login is retried for up to 10 seconds.
        ASSERT_TRUE(WaitUntil([&] { return LoginStatus(0, tc.after.name, tc.after.password) == 0; }, 10s));
        EXPECT_EQ(LoginStatus(0, tc.before.name, tc.before.password), -1);
    }
}

TEST_F(UserSettingsTest, AnAdministratorChangeTheCameraRefusesChangesNothing)
{
    struct Case {
        uint32_t cmd;
        uint32_t record;
    } cases[] = {{VR_P2P_SET_USER_PARAM, VR_NET_DEV_CMD_USER}, {VR_P2P_SET_USER_PARAM_EXT, VR_NET_DEV_CMD_USER_EXT}};
    const std::string file = ReadFile(UserFile());
    for (const Case &tc : cases) {
        SCOPED_TRACE(Hex(tc.cmd));
        // The camera refuses the write of the record that belongs to this command.
        CamFail("set", tc.record, kCamRefused);
        const Response r = Request(tc.cmd, Change(Account("root", "r00t-pw", 0),
                                                  Account(kAdmin.name, kAdmin.password, 0)));
        CamFailClear();
        // The camera's error code comes back as the status.
        EXPECT_EQ(r.status, kCamRefused);
        EXPECT_TRUE(r.body.empty());
    }
    // The restart request is polled once a second; give it time to show.
    std::this_thread::sleep_for(1500ms);
    // Still only the fixture's one start.
    EXPECT_EQ(linksvr_.CountOutput(kRestartDone), 1u) << "restarted after a refused change";
    // The user file is unchanged byte for byte, and only the old administrator can log in.
    EXPECT_EQ(ReadFile(UserFile()), file);
    EXPECT_EQ(LoginStatus(0, kAdmin.name, kAdmin.password), 0);
    EXPECT_EQ(LoginStatus(0, "root", "r00t-pw"), -1);
}

TEST_F(UserSettingsTest, RequestsThatChangeNothingOrAreMalformedLeaveTheAccountsAlone)
{
    // The operator's current record at level 1, used as the previous record in most cases.
    const auto oper = Account(kOperator.name, kOperator.password, 1);
    struct Case {
        const char *what;
        std::vector<uint8_t> body;
        int32_t status;
    } cases[] = {
        {"new values equal the previous ones", Change(Account("x", "y", 9), Account("x", "y", 9)), 0},
        {"the account's own name and password", Change(Account(kGuest.name, kGuest.password, 2), oper), -1},
        {"a level no account has", Change(Account("x", "y", 9), oper), -1},
        {"name not Base64", Change(RawRecord("!!!!", B64("pw"), 1), oper), -1},
        {"Base64 with misplaced padding", Change(RawRecord("QQ=Q", B64("pw"), 1), oper), -1},
        {"Base64 of a wrong length", Change(RawRecord("QUJD" "Q", B64("pw"), 1), oper), -1},
        {"name field without terminator", Change(RawRecord(std::string(64, 'Q'), B64("pw"), 1), oper), -1},
        {"name of 32 characters", Change(Account(std::string(32, 'n'), "pw", 1), oper), -1},
        {"password of 32 characters", Change(Account("oper", std::string(32, 'p'), 1), oper), -1},
        {"empty name", Change(Account("", "pw", 1), oper), -1},
        {"name with a NUL inside", Change(RawRecord(B64(std::string("op\0er", 5)), B64("pw"), 1), oper), -1},
        {"name with a double quote", Change(Account("o\"per", "pw", 1), oper), -1},
        {"password with a line break", Change(Account("oper", "p\nw", 1), oper), -1},
        {"password ending in a blank", Change(Account("oper", "pw ", 1), oper), -1},
        {"body one byte short", std::vector<uint8_t>(263, 0), -1},
    };
    // Every case must leave the user file unchanged byte for byte. Only equal new and previous
    // values answer 0.
    const std::string file = ReadFile(UserFile());
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        const Response r = Request(VR_P2P_SET_USER_PARAM, tc.body);
        EXPECT_EQ(r.status, tc.status);
        EXPECT_TRUE(r.body.empty());
        EXPECT_EQ(ReadFile(UserFile()), file);
    }
    // This line must appear in the server's output within 2 seconds.
    EXPECT_TRUE(linksvr_.WaitForOutput("i======MAX_USER_NUM", 2s));
    // The operator and the guest still log in with their old credentials.
    EXPECT_EQ(LoginStatus(1, kOperator.name, kOperator.password), 0);
    EXPECT_EQ(LoginStatus(2, kGuest.name, kGuest.password), 0);
}

TEST_F(UserSettingsTest, AUserFileWithoutTheAccountsKeysRefusesTheChange)
{
    // The values have no quotes, and user1 has no password key.
    const std::string file = "[user0]\nusername = admin\npassword = admin123\nauthtype = 15\n"
                             "[user1]\nusername = oper\nauthtype = 3\n";
    WriteFile(UserFile(), file);
    const Response r = Request(VR_P2P_SET_USER_PARAM, Change(Account("oper", "newpass1", 1),
                                                Account(kOperator.name, kOperator.password, 1)));
    EXPECT_EQ(r.status, -1) << "the new password could not be stored";
    EXPECT_EQ(ReadFile(UserFile()), file);
    EXPECT_EQ(LoginStatus(1, kOperator.name, kOperator.password), 0) << "the account in memory is unchanged";
}

}  // namespace
}  // namespace vrtest

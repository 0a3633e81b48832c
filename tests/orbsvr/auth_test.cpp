// The password check of a starting client against the user table.
#include <gtest/gtest.h>

#include <string>

#include "device/devif.h"
#include "session/sessions.h"
#include "vrtest.h"

namespace {

// One entry of the user table that LoadUsers writes. Level is written as the entry's authtype, and
// in the cases below only entries with level 15 have their passwords accepted.
struct User {
    std::string name;
    std::string password;
    int level;
};

// Writes exactly three sections, [user0] to [user2], to conf/config_user.ini under the temporary
// directory and loads that file. Because an ASSERT in a void helper returns only from the helper,
// a failed load is recorded but the calling test goes on.
void LoadUsers(const vrtest::TempDir &dir, const User (&users)[3])
{
    std::string text;
    for (int i = 0; i < 3; ++i) {
        // For {"admin", "pw0", 15} at i = 0 this appends "[user0]\nusername = \"admin\"\npassword
        // = \"pw0\"\nauthtype = 15\n".
        text += "[user" + std::to_string(i) + "]\nusername = \"" + users[i].name + "\"\npassword = \"" +
                users[i].password + "\"\nauthtype = " + std::to_string(users[i].level) + "\n";
    }
    const auto path = dir.Make("conf/config_user.ini");
    vrtest::WriteFile(path, text);
    ASSERT_EQ(VR_ORB_Users_Load(path.c_str()), 0);
}

// Each case writes and loads its own table in a fresh directory. In "second administrator", pw1 is
// accepted because boss also has level 15. In "no administrator", no entry has level 15, so even
// admin's own password is refused. "prefix" shows that pw does not match pw0, so whole strings are
// compared.
TEST(AuthCallBack, OnlyAnAdministratorsPasswordCountsAndTheNameDoesNot)
{
    const struct {
        const char *what;
        User users[3];
        const char *name;
        const char *password;
        int accepted;
    } cases[] = {
        {"admin's own", {{"admin", "pw0", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}}, "admin", "pw0", 1},
        {"any name", {{"admin", "pw0", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}}, "op", "pw0", 1},
        {"empty name", {{"admin", "pw0", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}}, "", "pw0", 1},
        {"wrong password", {{"admin", "pw0", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}}, "admin", "pw1", 0},
        {"operator's own", {{"admin", "pw0", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}}, "op", "pw1", 0},
        {"empty password", {{"admin", "pw0", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}}, "admin", "", 0},
        {"prefix", {{"admin", "pw0", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}}, "admin", "pw", 0},
        {"empty admin password",
         {{"admin", "", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}},
         "x",
         "anything",
         1},
        {"empty admin password, empty given", {{"admin", "", 15}, {"op", "", 3}, {"g", "", 1}}, "x", "", 1},
        {"second administrator",
         {{"admin", "pw0", 15}, {"boss", "pw1", 15}, {"guest", "pw2", 1}},
         "y",
         "pw1",
         1},
        {"no administrator", {{"admin", "pw0", 3}, {"op", "pw1", 3}, {"guest", "", 1}}, "admin", "pw0", 0},
    };
    for (const auto &c : cases) {
        // Labels any failure with the case's description.
        SCOPED_TRACE(c.what);
        vrtest::TempDir dir;
        LoadUsers(dir, c.users);
        EXPECT_EQ(AuthCallBack(c.name, c.password), c.accepted);
    }
}

// A refused login writes exactly one log line, for the first call only. A null name or a null
// password is refused and adds nothing to stdout.
TEST(AuthCallBack, RefusalIsLoggedWithoutControlBytesAndMissingTextRefusedQuietly)
{
    vrtest::TempDir dir;
    LoadUsers(dir, {{"admin", "pw0", 15}, {"op", "pw1", 3}, {"guest", "pw2", 1}});
    testing::internal::CaptureStdout();
    // The newline in the name and the tab in the password are logged as '?'. As a result, the
    // forged "orb:" text stays inside the same log line instead of starting a line of its own.
    EXPECT_EQ(AuthCallBack("eve\norb: forged", "x\ty"), 0);
    EXPECT_EQ(AuthCallBack(nullptr, "pw0"), 0);
    EXPECT_EQ(AuthCallBack("admin", nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "orb: AuthCallBack: failed(usrname=eve?orb: forged,passwd=x?y)!\n");
}

}  // namespace

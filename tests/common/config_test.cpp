/*
 * Tests the INI configuration readers: the TZ offset, user accounts, web port, platform keys,
 * device-type flags, the ordered start-up load and alarm-token storage. Each test writes its files
 * into a fresh temporary conf folder through ConfDir. Outputs are prefilled with filler bytes or
 * marker values, so any field a reader leaves alone shows up in the checks. Printed log lines are
 * captured from stdout and compared too. The public functions read a root that is fixed once per
 * process, so they are tested in a re-started copy of this program.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "config/vr_config.h"
#include "ini/unique_dict.h"
#include "ini/vr_ini.h"
#include "vrtest.h"

namespace {

using namespace std::string_literals;

using Dict = vr::UniqueIniDict;

// A configuration folder with files written on demand.
class ConfDir {
public:
    // Writes content to conf/name under the temporary folder and returns the path; the loops reuse
    // one name, so each Put supplies the content for the next read.
    std::string Put(const std::string &name, const std::string &content) const
    {
        const auto path = dir_.Make("conf/" + name);
        vrtest::WriteFile(path, content);
        return path.string();
    }
    // Names a file without creating it, for the missing-file cases.
    std::string Path(const std::string &name) const { return (dir_.path() / "conf" / name).string(); }
    // The folder given to VR_INI_LoadAllFrom.
    std::string Conf() const { return (dir_.path() / "conf").string(); }
    // Passed to the child as IPC_ROOT; the files themselves sit in its conf subfolder.
    const vrtest::fs::path &Root() const { return dir_.path(); }

private:
    vrtest::TempDir dir_;
};

// Three accounts cover quoted and unquoted values, a comment after a value (user1's password is
// expected as "pw1") and an empty quoted password.
const std::string kUserFile =
    "; accounts\n"
    "[user0]\nusername = \"admin\"\npassword = \"pw0\"\nauthtype = 15\n"
    "[user1]\nusername = operator\npassword = pw1 ; set by the web page\nauthtype = 7\n"
    "[user2]\nusername = \"viewer\"\npassword = \"\"\nauthtype = 1\n";
const std::string kNetFile = "[netsvr]\nhttpport = 8080\n";
// Besides the three required keys, it holds the push host and mode, which come back as aszPushIp
// and u32StreamCtrl.
const std::string kPlatformFile =
    "[varocfg]\n"
    "varouuid = UID-0001\n"
    "varosvraddr = \"p2p.example.net,10.0.0.1\"\n"
    "varocrckey = KEY123\n"
    "varopuship = push.example.net\n"
    "varomode = 1\n";
// The quoted "2" is still expected to be read as the number 2.
const std::string kDevTypeFile = "[customcfg]\nlamp_flag = 1\ninput_alarm_flag = \"2\"\n";

TEST(ConfigTZ, OffsetOfALine)
{
    // The expected offset is the hours, minutes and seconds after STD with the sign flipped:
    // "STD+3:30:15" gives -(10800 + 1800 + 15) = -12615. Text after the numbers is ignored
    // ("STD-8:xx" gives 28800). Hours beyond 24 or an overflowing number give 0, and so does a
    // line without the STD marker.
    const std::pair<const char *, int32_t> cases[] = {
        {"STD-8", 28800},
        {"STD+5:30", -19800},
        {"STD+0", 0},
        {"STD-5:45DST,M3.2.0,M11.1.0", 20700},
        {"STD+3:30:15", -12615},
        {"STD+ 2", -7200},
        {"STD-8:xx", 28800},
        {"STD+3 STD-4", 14400},
        {"STD-4 STD+3", 14400},
        {"STD-24:59:59", 89999},
        {"STD-25", 0},
        {"STD+99999999999999999999:99", 0},
        {"CST-8", 0},
        {"STD", 0},
        {"", 0},
        {"\x01\xff garbage", 0},
    };
    for (const auto &[line, expected] : cases) {
        EXPECT_EQ(VR_INI_ParseTZLine(line), expected) << line;
    }
    EXPECT_EQ(VR_INI_ParseTZLine(nullptr), 0);
}

TEST(ConfigTZ, OnlyTheFirstLineOfTheFileCounts)
{
    ConfDir dir;
    // The reader takes 99 characters of the first line: 94 x's plus "STD-8" end at character 99
    // and count, while with 99 x's the marker starts beyond the read. An empty first line hides a
    // marker on the second.
    const std::pair<std::string, int32_t> cases[] = {
        {"STD-8\n", 28800},
        {"STD+5:30", -19800},
        {"\nSTD-8\n", 0},                            // empty first line
        {"", 0},                                     // empty file
        {"\x01\xfe\0STD-8\n"s, 0},                   // garbage, a NUL before the marker
        {std::string(99, 'x') + "STD-8\n", 0},       // marker beyond the 99 characters read
        {std::string(94, 'x') + "STD-8\n", 28800},   // marker within them
    };
    for (const auto &[content, expected] : cases) {
        SCOPED_TRACE(content);
        const std::string path = dir.Put("TZ", content);
        // The preset 12345 shows that each readable file sets the offset, to 0 when no marker is
        // found.
        int32_t interval = 12345;
        EXPECT_EQ(VR_INI_ReadTZFile(path.c_str(), "test: ", &interval), 0);
        EXPECT_EQ(interval, expected);
    }
}

TEST(ConfigTZ, MissingFileKeepsTheOffsetAndSaysWhich)
{
    ConfDir dir;
    int32_t interval = 3600;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VR_INI_ReadTZFile(dir.Path("TZ").c_str(), "VR_INI_GetTZ: ", &interval), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(interval, 3600);
    // The message carries the caller's prefix and the full path.
    EXPECT_EQ(out, "VR_INI_GetTZ: open TZ file(" + dir.Path("TZ") + ") failed!\n");
}

TEST(ConfigTZ, LogShowsTheLineWithoutControlBytes)
{
    ConfDir dir;
    // The ESC byte must show as '?' in the log, while the line's CR LF ending must not appear in
    // it, and STD-8 must still parse.
    const std::string path = dir.Put("TZ", "STD-8\x1b[2J\r\n");
    int32_t interval = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VR_INI_ReadTZFile(path.c_str(), "orb: ", &interval), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "orb: TZ: STD-8?[2J\norb: TZInterval: 28800\n");
}

TEST(ConfigUsers, EntriesLevelsAndDefaults)
{
    struct Expected {
        const char *name;
        const char *pass;
        int32_t level;
    };
    struct Case {
        const char *what;
        std::string file;
        Expected users[VR_USER_NUM];
    };
    // Fields are expected cut to 31 characters: the 40 n's of the name and the 33 p's of the
    // password come back as 31 each.
    const std::string longName(40, 'n');
    // Missing names and passwords come back empty, and a missing level defaults by slot: 15 for
    // user0, 3 for user1, 1 for user2.
    const Case cases[] = {
        {"complete file", kUserFile, {{"admin", "pw0", 15}, {"operator", "pw1", 7}, {"viewer", "", 1}}},
        {"no user1:authtype",
         "[user0]\nusername = a\n[user1]\nusername = b\n[user2]\nauthtype = 15\n",
         {{"a", "", 15}, {"b", "", 3}, {"", "", 15}}},
        {"no user names or levels", "[user0]\npassword = p\n", {{"", "p", 15}, {"", "", 3}, {"", "", 1}}},
        {"over-long fields are cut",
         "[user0]\nusername = " + longName + "\npassword = \"" + std::string(33, 'p') + "\"\n",
         {{"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "ppppppppppppppppppppppppppppppp", 15}, {"", "", 3}, {"", "", 1}}},
    };
    ConfDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Put("config_user.ini", c.file);
        VR_USER_INFO_S users[VR_USER_NUM];
        // The 'Z' fill makes any field the reader leaves unwritten fail the string comparisons.
        std::memset(users, 'Z', sizeof(users));
        ASSERT_EQ(VR_INI_ReadUserInfo(path.c_str(), users), 0);
        for (int i = 0; i < VR_USER_NUM; ++i) {
            EXPECT_STREQ(users[i].strUsernm, c.users[i].name) << i;
            EXPECT_STREQ(users[i].strPasswd, c.users[i].pass) << i;
            EXPECT_EQ(users[i].UserLevel, c.users[i].level) << i;
        }
    }
}

TEST(ConfigUsers, MissingFileLeavesTheCacheAlone)
{
    ConfDir dir;
    // A missing file returns -1 and leaves the cached entries as they were.
    VR_USER_INFO_S users[VR_USER_NUM] = {{"keep", "me", 15}, {}, {}};
    EXPECT_EQ(VR_INI_ReadUserInfo(dir.Path("config_user.ini").c_str(), users), -1);
    EXPECT_STREQ(users[0].strUsernm, "keep");

    VR_USER_INFO_S user0 = {"keep", "me", 3};
    EXPECT_EQ(VR_INI_ReadInitUserInfo(dir.Path("config_user.ini").c_str(), &user0), -1);
    EXPECT_STREQ(user0.strUsernm, "keep");
}

TEST(ConfigUsers, InitUserReadsOnlyUser0)
{
    ConfDir dir;
    VR_USER_INFO_S user0;
    std::memset(&user0, 'Z', sizeof(user0));
    ASSERT_EQ(VR_INI_ReadInitUserInfo(dir.Put("config_user.ini", kUserFile).c_str(), &user0), 0);
    EXPECT_STREQ(user0.strUsernm, "admin");
    EXPECT_STREQ(user0.strPasswd, "pw0");
    EXPECT_EQ(user0.UserLevel, 15);

    // Reading a second time, the missing password comes back as "" and the missing level as 15,
    // not as the earlier values.
    ASSERT_EQ(VR_INI_ReadInitUserInfo(dir.Put("config_user.ini", "[user0]\nusername = x\n").c_str(), &user0), 0);
    EXPECT_STREQ(user0.strPasswd, "");
    EXPECT_EQ(user0.UserLevel, 15);
    EXPECT_EQ(VR_INI_ReadInitUserInfo(dir.Path("config_user.ini").c_str(), nullptr), -1);
}

TEST(ConfigWebPort, PortOrDefault)
{
    // 65535 is kept; a missing key, 0, a negative number and anything above 65535 are expected to
    // give the default 80.
    const std::pair<const char *, uint16_t> cases[] = {
        {"[netsvr]\nhttpport = 8080\n", 8080},
        {"[netsvr]\nrtspport = 554\n", 80},
        {"[netsvr]\nhttpport = 65535\n", 65535},
        {"[netsvr]\nhttpport = 65616\n", 80},
        {"[netsvr]\nhttpport = 0\n", 80},
        {"[netsvr]\nhttpport = -1\n", 80},
    };
    ConfDir dir;
    for (const auto &[file, expected] : cases) {
        uint16_t port = 1;
        ASSERT_EQ(VR_INI_ReadWebPort(dir.Put("config_net.ini", file).c_str(), &port), 0) << file;
        EXPECT_EQ(port, expected) << file;
    }
    uint16_t port = 1;
    // A missing file returns -1 and leaves the port at its preset 1.
    EXPECT_EQ(VR_INI_ReadWebPort(dir.Path("none.ini").c_str(), &port), -1);
    EXPECT_EQ(port, 1);
}

TEST(ConfigPlatform, RequiredKeysInOrder)
{
    struct Case {
        const char *what;
        std::string file;
        int ret;
        const char *uid;
        const char *svr;
        const char *key;
    };
    // With the 'Z' fill, the empty expectations show the three fields are emptied before reading.
    // The keys are read in order: uid, server address, crc key. The first missing key ends the
    // read with -1, leaving later fields empty. A key with an empty value counts as present and
    // returns 0.
    const Case cases[] = {
        {"all keys", kPlatformFile, 0, "UID-0001", "p2p.example.net,10.0.0.1", "KEY123"},
        {"no uid ends the read", "[varocfg]\nvarosvraddr = s\nvarocrckey = k\n", -1, "", "", ""},
        {"no server address", "[varocfg]\nvarouuid = u\nvarocrckey = k\n", -1, "u", "", ""},
        {"no crc key", "[varocfg]\nvarouuid = u\nvarosvraddr = s\n", -1, "u", "s", ""},
        {"empty values are present", "[varocfg]\nvarouuid =\nvarosvraddr =\nvarocrckey =\n", 0, "", "", ""},
        {"long uid is cut", "[varocfg]\nvarouuid = " + std::string(40, 'u') + "\nvarosvraddr = s\nvarocrckey = k\n", 0,
         "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu", "s", "k"},
    };
    ConfDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VR_GL_CFG_S cfg;
        std::memset(&cfg, 'Z', sizeof(cfg));
        EXPECT_EQ(VR_INI_ReadGLCfg(dir.Put("config_platform.ini", c.file).c_str(), &cfg), c.ret);
        EXPECT_STREQ(cfg.szUID, c.uid);
        EXPECT_STREQ(cfg.szSvrAddr, c.svr);
        EXPECT_STREQ(cfg.szCrcKet, c.key);
    }
}

TEST(ConfigPlatform, OptionalKeysAndSummaryLine)
{
    ConfDir dir;
    VR_GL_CFG_S cfg;
    testing::internal::CaptureStdout();
    ASSERT_EQ(VR_INI_ReadGLCfg(dir.Put("config_platform.ini", kPlatformFile).c_str(), &cfg), 0);
    // The summary line repeats the stored values, with the mode shown as u32StreamCtrl.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "szUID = UID-0001, szCrcKet=KEY123, u32StreamCtrl=1, aszPushIp=push.example.net\n");
    EXPECT_STREQ(cfg.aszPushIp, "push.example.net");
    EXPECT_EQ(cfg.u32StreamCtrl, 1u);

    // Without the optional keys, the push host comes back empty and stream control 0.
    ASSERT_EQ(VR_INI_ReadGLCfg(dir.Put("config_platform.ini", "[varocfg]\nvarouuid = u\nvarosvraddr = s\n"
                                                                   "varocrckey = k\n")
                                   .c_str(),
                               &cfg),
              0);
    EXPECT_STREQ(cfg.aszPushIp, "");
    EXPECT_EQ(cfg.u32StreamCtrl, 0u);
}

TEST(ConfigDevType, FlagsOrZero)
{
    ConfDir dir;
    // The preset 9 shows that absent keys, and even a missing file, set both flags to 0.
    uint32_t lamp = 9;
    uint32_t alarm = 9;
    ASSERT_EQ(VR_INI_ReadDevType(dir.Put("config_devtypese.ini", kDevTypeFile).c_str(), &lamp, &alarm), 0);
    EXPECT_EQ(lamp, 1u);
    EXPECT_EQ(alarm, 2u);
    ASSERT_EQ(VR_INI_ReadDevType(dir.Put("config_devtypese.ini", "[customcfg]\nvendor = x\n").c_str(), &lamp, &alarm),
              0);
    EXPECT_EQ(lamp, 0u);
    EXPECT_EQ(alarm, 0u);
    lamp = alarm = 9;
    EXPECT_EQ(VR_INI_ReadDevType(dir.Path("none.ini").c_str(), &lamp, &alarm), -1);
    EXPECT_EQ(lamp, 0u);
    EXPECT_EQ(alarm, 0u);
}

// The start-up load stops at the first failing step, names it, and leaves the
// records of later steps untouched.
TEST(ConfigLoadAll, StepsInOrder)
{
    struct Case {
        const char *what;
        bool user, net, platform, devtype;
        std::string platformFile;
        int ret;
        const char *message;
        uint16_t port;    // u16WebPort afterwards (1 before)
        const char *uid;  // szUID afterwards ("old" before)
    };
    // A failing step leaves later records at their presets: with no user file, the port stays 1
    // and the uid "old". The port reads 0 when the net file is missing, and the uid "" when the
    // platform file is, so each step clears its record before reading. An empty uid or server
    // address fails with the uuid message even though the platform read succeeded. A missing
    // device-type file still gives 0.
    const Case cases[] = {
        {"no user file", false, true, true, true, kPlatformFile, -1, "varo: ini userinfo failed!\n", 1, "old"},
        {"no net file", true, false, true, true, kPlatformFile, -1, "varo: ini get webport failed!\n", 0, "old"},
        {"no platform file", true, true, false, true, kPlatformFile, -1, "varo: ini get g_sGLCfg failed!\n", 8080, ""},
        {"platform key missing", true, true, true, true, "[varocfg]\nvarouuid = u\n", -1,
         "varo: ini get g_sGLCfg failed!\n", 8080, "u"},
        {"empty uid", true, true, true, true, "[varocfg]\nvarouuid =\nvarosvraddr = s\nvarocrckey = k\n", -1,
         "varo: ini get  uuid  failed!\n", 8080, ""},
        {"empty server address", true, true, true, true, "[varocfg]\nvarouuid = u\nvarosvraddr = \"\"\nvarocrckey =\n",
         -1, "varo: ini get  uuid  failed!\n", 8080, "u"},
        {"no device-type file", true, true, true, false, kPlatformFile, 0, nullptr, 8080, "UID-0001"},
        {"everything", true, true, true, true, kPlatformFile, 0, nullptr, 8080, "UID-0001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConfDir dir;
        if (c.user) {
            dir.Put("config_user.ini", kUserFile);
        }
        if (c.net) {
            dir.Put("config_net.ini", kNetFile);
        }
        if (c.platform) {
            dir.Put("config_platform.ini", c.platformFile);
        }
        if (c.devtype) {
            dir.Put("config_devtypese.ini", kDevTypeFile);
        }
        // The NUL at index 31 keeps the STREQ on the 'Z'-filled name within the field.
        std::memset(sUserInfo, 'Z', sizeof(sUserInfo));
        sUserInfo[0].strUsernm[31] = '\0';
        u16WebPort = 1;
        std::snprintf(g_sGLCfg.szUID, sizeof(g_sGLCfg.szUID), "old");
        g_s32TZInterval = 7;
        u32LampFlag = u32InputAlarmFlag = 9;

        testing::internal::CaptureStdout();
        EXPECT_EQ(VR_INI_LoadAllFrom(dir.Conf().c_str()), c.ret);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.message != nullptr) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            // find and rfind agree only if exactly one "varo: " line was printed, so only the
            // failing step is named.
            EXPECT_EQ(out.find("varo: "), out.rfind("varo: ")) << out;
        } else {
            EXPECT_EQ(out.find("varo: "), std::string::npos) << out;
        }

        // Step 1 clears the cache even when its file is missing.
        EXPECT_STREQ(sUserInfo[0].strUsernm, c.user ? "admin" : "");
        EXPECT_EQ(u16WebPort, c.port);
        EXPECT_STREQ(g_sGLCfg.szUID, c.uid);
        // The TZ interval moves from 7 to 0 whenever the first two steps pass, even when the
        // platform step then fails, and no TZ file is written here.
        EXPECT_EQ(g_s32TZInterval, c.user && c.net ? 0 : 7);
        if (c.ret == 0) {
            EXPECT_EQ(u32LampFlag, c.devtype ? 1u : 0u);
            EXPECT_EQ(u32InputAlarmFlag, c.devtype ? 2u : 0u);
            EXPECT_STREQ(sUserInfo[1].strUsernm, "operator");
            EXPECT_EQ(g_sGLCfg.u32StreamCtrl, 1u);
        } else {
            // On failure the device-type step is not reached, so the flags keep their preset 9.
            EXPECT_EQ(u32LampFlag, 9u);
        }
    }
}

// One slot per registration; the file must hold push%d keys for a slot to be written.
std::string TokenFile(int slots)
{
    // Slot 2 holds stale values (55 and 77) in the file and slot 7 live ones (5 and 9); all other
    // slots hold 0.
    std::string s = "; alarm push registrations\n";
    for (int i = 0; i < slots; ++i) {
        const bool stale = i == 2;
        const bool live = i == 7;
        s += "[push" + std::to_string(i) + "]\ntoken = " + (stale ? "55" : live ? "5" : "0") +
             "\ntimeinterval = " + (stale ? "77" : live ? "9" : "0") + "\n";
    }
    return s;
}

TEST(ConfigAlarmToken, RegistrationRewritesItsSlotAndClearsStaleOnes)
{
    ConfDir dir;
    const std::string path = dir.Put("config_alarm_token.ini", TokenFile(VR_ALARM_TOKEN_NUM));
    VR_ALARM_TOKEN_S table[VR_ALARM_TOKEN_NUM] = {};
    // Slot 2 has a token of 0 with an expiry of 77 left behind; the store is expected to reset
    // that expiry to 0.
    table[2] = {0, 77};  // freed, expiry left behind
    table[7] = {5, 9};
    const VR_ALARM_TOKEN_S entry = {1234, 480000};

    // Mode 1 with index 5 stores the entry. The file afterwards mirrors the in-memory table, so
    // push2 reads 0 and 0 although the file held 55 and 77.
    ASSERT_EQ(VR_INI_StoreAlarmToken(path.c_str(), 1, 5, &entry, table), 0);
    EXPECT_EQ(table[5].TokenId, 1234u);
    EXPECT_EQ(table[5].u32TokenExpire, 480000u);
    EXPECT_EQ(table[2].u32TokenExpire, 0u);
    EXPECT_EQ(table[7].TokenId, 5u);
    EXPECT_EQ(table[7].u32TokenExpire, 9u);

    const std::string written = vrtest::ReadFile(path);
    // rfind at position 0 checks that the file still begins with its comment line, followed by the
    // push0 section.
    EXPECT_EQ(written.rfind("; alarm push registrations\n[push0]", 0), 0u);
    const Dict d(iniparser_load(path.c_str()));
    ASSERT_TRUE(d);
    const std::pair<const char *, const char *> keys[] = {
        {"push5:token", "1234"}, {"push5:timeinterval", "480000"}, {"push2:token", "0"},
        {"push2:timeinterval", "0"}, {"push7:token", "5"},      {"push7:timeinterval", "9"},
    };
    for (const auto &[key, value] : keys) {
        EXPECT_STREQ(ini_GetString(d.get(), key), value) << key;
    }
}

TEST(ConfigAlarmToken, OtherModesAndMissingKeysLeaveTheFile)
{
    ConfDir dir;
    const std::string content = TokenFile(4);
    const std::string path = dir.Put("config_alarm_token.ini", content);
    VR_ALARM_TOKEN_S table[VR_ALARM_TOKEN_NUM] = {};
    const VR_ALARM_TOKEN_S entry = {1234, 480000};

    // Mode 0 changes neither the table nor the file.
    EXPECT_EQ(VR_INI_StoreAlarmToken(path.c_str(), 0, 5, &entry, table), 0);
    EXPECT_EQ(vrtest::ReadFile(path), content);
    EXPECT_EQ(table[5].TokenId, 0u);

    // Slot 5 has no keys in this file: kept in memory only.
    ASSERT_EQ(VR_INI_StoreAlarmToken(path.c_str(), 1, 5, &entry, table), 0);
    EXPECT_EQ(table[5].TokenId, 1234u);
    const std::string written = vrtest::ReadFile(path);
    EXPECT_EQ(written.find("push5"), std::string::npos);
    EXPECT_EQ(written.find("1234"), std::string::npos);

    // An index outside the table stores nothing but still rewrites the file.
    EXPECT_EQ(VR_INI_StoreAlarmToken(path.c_str(), 1, VR_ALARM_TOKEN_NUM, &entry, table), 0);
    EXPECT_EQ(VR_INI_StoreAlarmToken(path.c_str(), 1, -1, &entry, table), 0);
    // A null entry and a missing file both return -1, and the missing file is not created.
    EXPECT_EQ(VR_INI_StoreAlarmToken(path.c_str(), 1, 5, nullptr, table), -1);
    EXPECT_EQ(VR_INI_StoreAlarmToken(dir.Path("none.ini").c_str(), 1, 5, &entry, table), -1);
    EXPECT_FALSE(vrtest::fs::exists(dir.Path("none.ini")));
}

std::string SelfPath()
{
    char buf[PATH_MAX];
    // readlink does not add a terminator, so the string is built from n; a failed call gives an
    // empty path.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The public functions find their files under the IPC root, which a process
// reads once; so they run in a fresh copy of this test program with IPC_ROOT set.
TEST(ConfigPublic, FunctionsUseTheFilesUnderTheIpcRoot)
{
    ConfDir dir;
    dir.Put("config_user.ini", kUserFile);
    dir.Put("config_net.ini", kNetFile);
    dir.Put("config_platform.ini", kPlatformFile);
    dir.Put("config_devtypese.ini", kDevTypeFile);
    dir.Put("config_alarm_token.ini", TokenFile(VR_ALARM_TOKEN_NUM));
    dir.Put("TZ", "STD-8\n");

    vrtest::Process child;
    // The child runs only the disabled child test, with IPC_ROOT pointing at the temporary root,
    // VR_CONFIG_CHILD set as its marker, and its output going to child.log.
    ASSERT_TRUE(child.Start({SelfPath(), "--gtest_also_run_disabled_tests",
                             "--gtest_filter=ConfigPublicChild.DISABLED_LoadAllTZAndAlarmToken"},
                            {{"IPC_ROOT", dir.Root().string()}, {"VR_CONFIG_CHILD", "1"}}, dir.Root() / "child.log"));
    const int status = child.Wait(std::chrono::seconds(60));
    // Exit status 127 is taken to mean the program could not be started again, so the test is
    // skipped instead of failed.
    if (status == 127) {
        GTEST_SKIP() << "this test program cannot be started again here: " << child.Output();
    }
    const std::string out = child.Output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    for (const char *line : {"szUID = UID-0001, szCrcKet=KEY123, u32StreamCtrl=1, aszPushIp=push.example.net\n",
                             "VR_INI_GetTZ: TZ: STD-8\n", "VR_INI_GetTZ: TZInterval: 28800\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    const Dict tokens(iniparser_load(dir.Path("config_alarm_token.ini").c_str()));
    ASSERT_TRUE(tokens);
    // The child wrote 77 into slot 5 through VR_P2P_INI_AlarmToken, and the parent checks it in
    // the file under the same root.
    EXPECT_STREQ(ini_GetString(tokens.get(), "push5:token"), "77");
}

TEST(ConfigPublicChild, DISABLED_LoadAllTZAndAlarmToken)
{
    // Without the marker, a run that also includes disabled tests skips this test instead of
    // loading the real root.
    if (std::getenv("VR_CONFIG_CHILD") == nullptr) {
        GTEST_SKIP() << "runs as the child of ConfigPublic.FunctionsUseTheFilesUnderTheIpcRoot";
    }
    // Line buffering sends each printed line to the log as it is written, so the parent's output
    // checks can see it.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ASSERT_EQ(VR_INI_LoadAll(), 0);
    EXPECT_STREQ(sUserInfo[0].strUsernm, "admin");
    EXPECT_EQ(sUserInfo[1].UserLevel, 7);
    EXPECT_EQ(u16WebPort, 8080);
    EXPECT_STREQ(g_sGLCfg.szSvrAddr, "p2p.example.net,10.0.0.1");
    EXPECT_EQ(u32LampFlag, 1u);

    VR_USER_INFO_S user0 = {};
    EXPECT_EQ(VR_Get_INI_InitUserInfo(&user0), 0);
    EXPECT_STREQ(user0.strPasswd, "pw0");
    EXPECT_EQ(VR_INI_GetUserInfo(), 0);
    uint16_t port = 0;
    EXPECT_EQ(VR_INI_GetWebPort(&port), 0);
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(VR_INI_GetDevType(), 0);

    ASSERT_EQ(VR_INI_GetTZ(), 0);
    EXPECT_EQ(g_s32TZInterval, 28800);

    const VR_ALARM_TOKEN_S entry = {77, 480000};
    EXPECT_EQ(VR_P2P_INI_AlarmToken(1, 5, &entry), 0);
    EXPECT_EQ(sAlarmToken[5].TokenId, 77u);
}

}  // namespace

/*
 * Tests the reading of platform and product settings from ini files written into a temporary
 * directory. Load writes the given text as conf/config_platform.ini, runs VR_INI_ReadOrbCfg on it
 * and then reads the file again, so a test can see both the parsed VR_ORB_CFG_S and whether the
 * reader rewrote the file. The cases cover reading every key, filling missing push keys with
 * defaults and writing them back, leaving a complete file alone, and refusing files that lack
 * required keys. They also check that long values are cut to their fields and that
 * VR_INI_ReadCustomCfg reports empty or absent product names as a single blank.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "config/vr_orb_config.h"
#include "vrtest.h"

namespace {

// Holds every required [orbcfg] key but no push keys, so each test appends the push keys it wants.
// svraddr3 is present but empty.
const std::string kHead =
    "; platform settings\n"
    "[varocfg]\n"
    "varouuid = LINK-1\n"
    "[orbcfg]  ; second platform\n"
    "tfullfunc = 0\n"
    "uid = \"ORB-000001-ABCDE\"\n"
    "svraddr1 = 127.0.0.1:20001\n"
    "svraddr2 = m2.example.net\n"
    "svraddr3 = \n"
    "svraddr4 = m4\n";

// rc starts at -1 and cfg is zero-filled, so a field the reader never sets shows up as empty.
struct Loaded {
    int rc = -1;
    VR_ORB_CFG_S cfg{};
    std::string after;  // the file afterwards
};

Loaded Load(const vrtest::TempDir &dir, const std::string &text)
{
    const auto path = dir.Make("conf/config_platform.ini");
    vrtest::WriteFile(path, text);
    Loaded l;
    l.rc = VR_INI_ReadOrbCfg(path.c_str(), &l.cfg);
    // Read after the call, so it shows any rewrite the reader made.
    l.after = vrtest::ReadFile(path);
    return l;
}

TEST(OrbConfig, ReadsEveryKey)
{
    vrtest::TempDir dir;
    const Loaded l =
        Load(dir, kHead + "pushserver = push.test\nfloder = folder\npushserport = 8080\n[other]\nx = 1\n");
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.cfg.s32FullFunc, 0);
    EXPECT_STREQ(l.cfg.szUID, "ORB-000001-ABCDE");
    EXPECT_STREQ(l.cfg.aszSvrAddr[0], "127.0.0.1:20001");
    EXPECT_STREQ(l.cfg.aszSvrAddr[1], "m2.example.net");
    EXPECT_STREQ(l.cfg.aszSvrAddr[2], "");
    EXPECT_STREQ(l.cfg.aszSvrAddr[3], "m4");
    EXPECT_STREQ(l.cfg.szPushServer, "push.test");
    EXPECT_STREQ(l.cfg.szPushFolder, "folder");
    EXPECT_EQ(l.cfg.s32PushPort, 8080);
}

TEST(OrbConfig, MissingPushKeysAreWrittenBackWithTheirDefaults)
{
    // The last case shows that a push key present with an empty value keeps that value rather than
    // taking its default.
    const struct {
        const char *present;  // push keys the file has
        const char *server;
        const char *folder;
        int port;
    } cases[] = {
        {"", VR_ORB_PUSHSERVER_DEFAULT, "apns", 80},
        {"pushserver = p.test\n", "p.test", "apns", 80},
        {"floder = f\npushserport = 81\n", VR_ORB_PUSHSERVER_DEFAULT, "f", 81},
        {"pushserver = \"\"\n", "", "apns", 80},  // present but empty stays empty
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.present);
        // Each case gets a fresh directory, so a file rewritten by one case cannot feed the next.
        vrtest::TempDir dir;
        const Loaded l = Load(dir, kHead + c.present + "[other]\nx = 1\n");
        ASSERT_EQ(l.rc, 0);
        EXPECT_STREQ(l.cfg.szPushServer, c.server);
        EXPECT_STREQ(l.cfg.szPushFolder, c.folder);
        EXPECT_EQ(l.cfg.s32PushPort, c.port);

        // The rewritten file keeps everything else and reads back the same.
        EXPECT_NE(l.after.find("; platform settings"), std::string::npos) << l.after;
        EXPECT_NE(l.after.find("varouuid"), std::string::npos);
        // A second read of the rewritten file must leave it byte for byte the same, because no
        // push key is missing any more.
        const Loaded again = Load(dir, l.after);
        ASSERT_EQ(again.rc, 0);
        EXPECT_EQ(again.after, l.after);
        EXPECT_STREQ(again.cfg.szPushServer, c.server);
        EXPECT_STREQ(again.cfg.szPushFolder, c.folder);
        EXPECT_EQ(again.cfg.s32PushPort, c.port);
        // Checks that no file with the .new suffix is left beside the config file after the read.
        EXPECT_FALSE(vrtest::fs::exists(dir.path() / "conf/config_platform.ini.new"));
    }
}

TEST(OrbConfig, ACompleteFileIsLeftUntouched)
{
    vrtest::TempDir dir;
    // Spacing and quoting that a rewrite would change.
    const std::string text = kHead + "pushserver=p   \nfloder   =  'f'\npushserport=0x10 ; odd\n";
    const auto path = dir.Make("conf/config_platform.ini");
    vrtest::WriteFile(path, text);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    VR_ORB_CFG_S cfg{};
    ASSERT_EQ(VR_INI_ReadOrbCfg(path.c_str(), &cfg), 0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(vrtest::ReadFile(path), text);
    // An unchanged inode shows that the file was not replaced, not merely rewritten with the same
    // text.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(cfg.s32PushPort, 0);  // "0x10" reads as 0, as atoi would
}

TEST(OrbConfig, RequiredKeysAndBadValues)
{
    const std::string servers = "svraddr1 = a\nsvraddr2 = b\nsvraddr3 = c\nsvraddr4 = d\n";
    // The third case lacks svraddr3. The fourth has every key but under [varocfg], where the
    // reader does not look.
    const struct {
        std::string text;
        int rc;
    } cases[] = {
        {"[orbcfg]\n" + servers, -1},              // no UID
        {"[orbcfg]\nuid = \"\"\n" + servers, -1},  // empty UID
        {"[orbcfg]\nuid = U\nsvraddr1 = a\nsvraddr2 = b\nsvraddr4 = d\n", -1},
        {"[varocfg]\nuid = U\n" + servers, -1},  // keys of another section
        {"[orbcfg]\nuid = U\n" + servers, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        vrtest::TempDir dir;
        const Loaded l = Load(dir, c.text);
        EXPECT_EQ(l.rc, c.rc);
        if (c.rc != 0) {
            // A call that returns -1 leaves the file exactly as it was written.
            EXPECT_EQ(l.after, c.text);  // a refused file is not rewritten
        }
    }

    vrtest::TempDir dir;
    VR_ORB_CFG_S cfg{};
    EXPECT_EQ(VR_INI_ReadOrbCfg((dir.path() / "missing.ini").c_str(), &cfg), -1);
    EXPECT_EQ(VR_INI_ReadOrbCfg(nullptr, &cfg), -1);

    // Long values are cut to their fields; a port outside 0..65535 means none.
    const std::string longName(40, 'n');
    // The 40-character uid and pushserver must come back cut to 31 characters. tfullfunc 7 is kept
    // as given. Port 70000 is above 65535, so it reads as 0.
    const Loaded l = Load(dir, "[orbcfg]\ntfullfunc = 7\nuid = " + longName + "\n" + servers +
                                   "pushserver = " + longName + "\nfloder = f\npushserport = 70000\n");
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(std::string(l.cfg.szUID), longName.substr(0, 31));
    EXPECT_EQ(std::string(l.cfg.szPushServer), longName.substr(0, 31));
    EXPECT_EQ(l.cfg.s32PushPort, 0);
    EXPECT_EQ(l.cfg.s32FullFunc, 7);
}

TEST(OrbConfig, ProductNamesAreBlankWhenEmptyOrAbsent)
{
    vrtest::TempDir dir;
    const auto path = dir.Make("conf/config_devtypese.ini");
    vrtest::WriteFile(path, "[customcfg]\nvendor = \"\"\nproduct = QZ300-S2\nlamp_flag = 1\n");
    VR_CUSTOM_CFG_S cfg{};
    ASSERT_EQ(VR_INI_ReadCustomCfg(path.c_str(), &cfg), 0);
    EXPECT_STREQ(cfg.szProduct, "QZ300-S2");
    // An empty vendor and an absent softver both read as " ".
    EXPECT_STREQ(cfg.szVendor, " ");
    EXPECT_STREQ(cfg.szSoftVer, " ");

    vrtest::WriteFile(path, "[customcfg]\nvendor = " + std::string(50, 'v') + "\nsoftver = V1.2\n");
    ASSERT_EQ(VR_INI_ReadCustomCfg(path.c_str(), &cfg), 0);
    EXPECT_EQ(std::string(cfg.szVendor), std::string(31, 'v'));
    EXPECT_STREQ(cfg.szSoftVer, "V1.2");
    // cfg still holds "QZ300-S2" from the first call, so this shows that an absent key resets its
    // field to " " instead of keeping the old value.
    EXPECT_STREQ(cfg.szProduct, " ");

    EXPECT_EQ(VR_INI_ReadCustomCfg((dir.path() / "none.ini").c_str(), &cfg), -1);
    // Even when the file is missing and the call returns -1, the name fields are set to " ".
    EXPECT_STREQ(cfg.szProduct, " ");
    EXPECT_STREQ(cfg.szVendor, " ");
}

}  // namespace

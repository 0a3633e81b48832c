/*
 * Tests ini_AddString, which adds a key that is not yet in the dictionary. Each test parses the
 * fixed kPlatform text, calls ini_AddString, then writes the dictionary to memory with
 * ini_WriteFile. It checks where the new lines land, that they read back after a second parse, and
 * that refused calls leave the written text byte for byte unchanged.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ini/vr_ini.h"

namespace {

// Lets Dict release the parsed dictionary through ini_FreeDict when it goes out of scope,
// including on an early ASSERT return.
struct DictFree {
    void operator()(sIniDict *d) const { ini_FreeDict(d); }
};
using Dict = std::unique_ptr<sIniDict, DictFree>;

// The length is passed explicitly, so the text needs no terminating NUL. The result may be null,
// which every caller checks with ASSERT_TRUE.
Dict Parse(std::string_view text) { return Dict(iniparser_load_buffer(text.data(), text.size())); }

std::string Write(sIniDict *dict)
{
    char *buf = nullptr;
    size_t len = 0;
    // open_memstream grows buf as ini_WriteFile writes. buf and len are only final after fclose,
    // so the copy must come after the close, and buf must then be released with free.
    FILE *f = open_memstream(&buf, &len);
    ini_WriteFile(dict, f);
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

// Has a comment between two keys of [orbcfg], a trailing comment on its header and a section after
// it, so the tests can see that added keys go after svraddr1 and before [other] without moving the
// comments.
const char kPlatform[] =
    "; platform\n"
    "[varocfg]\n"
    "varouuid = U1\n"
    "[orbcfg]   ; second platform\n"
    "uid = U2\n"
    "; servers\n"
    "svraddr1 = a:1\n"
    "[other]\n"
    "x = 1\n";

TEST(IniAddString, NewKeysLandInTheirSectionAndReadBack)
{
    const Dict d = Parse(kPlatform);
    ASSERT_TRUE(d);
    // The mixed-case name is read back below as "orbcfg:floder".
    ASSERT_EQ(ini_AddString(d.get(), "OrbCfg:Floder", "apns"), 0);
    ASSERT_EQ(ini_AddString(d.get(), "orbcfg:pushserport", "80"), 0);
    ASSERT_EQ(ini_AddString(d.get(), "newsec:key", "v w"), 0);

    const std::string text = Write(d.get());
    // Existing lines and comments stay where they were; the new keys follow the
    // last key of their section, a new section comes last.
    const size_t svr = text.find("svraddr1");
    const size_t floder = text.find("floder");
    const size_t port = text.find("pushserport");
    const size_t other = text.find("[other]");
    const size_t newsec = text.find("[newsec]");
    ASSERT_NE(floder, std::string::npos) << text;
    // This chain of positions fixes the whole order: the old last key, both added keys in the
    // order they were added, the next section, then the new section.
    EXPECT_LT(svr, floder);
    EXPECT_LT(floder, port);
    EXPECT_LT(port, other);
    EXPECT_LT(other, newsec);
    EXPECT_NE(text.find("; servers"), std::string::npos);

    const Dict again = Parse(text);
    ASSERT_TRUE(again);
    EXPECT_STREQ(ini_GetString(again.get(), "orbcfg:floder"), "apns");
    EXPECT_EQ(ini_GetInt(again.get(), "orbcfg:pushserport", 0), 80);
    EXPECT_STREQ(ini_GetString(again.get(), "newsec:key"), "v w");
    EXPECT_STREQ(ini_GetString(again.get(), "orbcfg:uid"), "U2");
    // Writing the reparsed dictionary gives the same bytes, so the added lines already have the
    // writer's stable layout.
    EXPECT_EQ(Write(again.get()), text);
}

TEST(IniAddString, RefusesWhatExistsOrCouldNotReadBack)
{
    const Dict d = Parse(kPlatform);
    ASSERT_TRUE(d);
    // This snapshot is compared at the end to show that none of the refused calls changed
    // anything.
    const std::string before = Write(d.get());
    // At 1020 bytes, this is the same length that ini_SetString refuses in the value tests.
    const std::string tooLong(1020, 'x');
    const struct {
        const char *name;
        const char *text;
    } cases[] = {
        {"orbcfg:uid", "other"},      // exists: ini_SetString replaces
        {"ORBCFG:UID", "other"},      // names are compared lower-case
        {"orbcfg", "v"},              // no key part
        {":key", "v"},                // no section part
        {"orbcfg:", "v"},
        {"orb]cfg:key", "v"},         // would end the header early
        {"orbcfg:k=ey", "v"},         // would split the key line
        {"orbcfg:k;ey", "v"},
        {"orbcfg: key", "v"},         // blanks are trimmed by the reader
        {"orbcfg:key\n[evil]", "v"},
        {"orbcfg:key", "a\nb = c"},   // value rules of ini_SetString
        {"orbcfg:key", "say \"hi\""},
        {"orbcfg:key", tooLong.c_str()},
        {"orbcfg:key", nullptr},
        {nullptr, "v"},
    };
    for (const auto &c : cases) {
        // Guarded because the last case has a null name.
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(ini_AddString(d.get(), c.name, c.text), -1);
    }
    EXPECT_EQ(ini_AddString(nullptr, "a:b", "v"), -1);
    EXPECT_EQ(Write(d.get()), before);
}

}  // namespace

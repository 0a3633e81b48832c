#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "ini/ini_dict.h"
#include "ini/unique_dict.h"
#include "ini/vr_ini.h"
#include "vrtest.h"

namespace {

using namespace std::string_literals;

using Dict = vr::UniqueIniDict;

Dict Parse(std::string_view text) { return Dict(iniparser_load_buffer(text.data(), text.size())); }

std::string Write(sIniDict *dict)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    ini_WriteFile(dict, f);
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

std::optional<std::string> Get(sIniDict *dict, const char *name)
{
    const char *v = ini_GetString(dict, name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

// Every entry name with its value (nullopt for a section without one).
std::map<std::string, std::optional<std::string>> Entries(const sIniDict *dict)
{
    std::map<std::string, std::optional<std::string>> out;
    for (const auto &e : dict->entries) {
        out[e.name] = e.hasValue ? std::optional<std::string>(e.value) : std::nullopt;
    }
    return out;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

// A camera user file as the main service leaves it: comments before the first
// section, trailing comments, blank lines, quoted and bare values, mixed case.
const std::string kCameraUserFile =
    "; user accounts of the camera\n"
    "# written by the main service\n"
    "\n"
    "[User0]                                          ; administrator\n"
    "username                       = \"admin          \"\n"
    "Password = abc ; initial password\n"
    "authtype                       = \"15             \"\n"
    "\n"
    "[user1]\n"
    "username = 'guest'\n"
    "password = \"\"\n"
    "    ; level 3 is the operator level\n"
    "authtype = 3\n"
    "\r\n"
    "[user2]\n"
    "username =\n"
    "password = ; none yet\n"
    "authtype = \"1\" ; viewer\n";

TEST(IniHash, OneAtATimeKnownAnswers)
{
    EXPECT_EQ(vr::ini::Hash("a"), 0xca2e9442u);
    EXPECT_EQ(vr::ini::Hash("The quick brown fox jumps over the lazy dog"), 0x519e91f5u);
}

TEST(IniLoad, KeyLineForms)
{
    struct Case {
        const char *line;
        const char *name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"Password = abc", "s:password", "abc"},
        {"key = \"quoted; value\" ; comment", "s:key", "quoted; value"},
        {"key = 'single'  ", "s:key", "single"},
        {"key = bare value   ; comment", "s:key", "bare value"},
        {"key = \"padded         \"", "s:key", "padded"},
        {"key = \"  lead\"", "s:key", "  lead"},
        {"key = \"\"", "s:key", ""},
        {"key = ''", "s:key", ""},
        {"key = \"\" ; was empty", "s:key", ""},
        {"key =", "s:key", ""},
        {"key = ; only a comment", "s:key", ""},
        {"key = \"unterminated", "s:key", "unterminated"},
        {"key = a = b", "s:key", "a = b"},
        {"key = value\r", "s:key", "value"},
        {"   Indented\t=\tTabbed\t", "s:indented", "Tabbed"},
        {"Mixed Case Key = 1", "s:mixed case key", "1"},
        {"[abc = 1", "s:[abc", "1"},
        {"no equals sign", "s:no equals sign", std::nullopt},
        {"= value", "s:", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const Dict d = Parse("[s]\n"s + c.line + "\n");
        ASSERT_TRUE(d);
        EXPECT_EQ(Get(d.get(), c.name), c.value);
    }
}

TEST(IniLoad, SectionsAndBareKeys)
{
    const Dict d = Parse(
        "top = 1\n"
        "[User0] trailing text\n"
        "a = x\n"
        "  [Indented]\n"
        "b = y\n"
        "[]\n"
        "c = z\n"
        "[unclosed\n"
        "d = w\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(Get(d.get(), "top"), "1");
    EXPECT_EQ(Get(d.get(), "USER0:A"), "x");
    EXPECT_EQ(Get(d.get(), "indented:b"), "y");
    // "[]" and "[unclosed" are no headers: the keys after them stay in [indented].
    EXPECT_EQ(Get(d.get(), "indented:c"), "z");
    EXPECT_EQ(Get(d.get(), "indented:d"), "w");
    // A section has no value of its own.
    EXPECT_EQ(Get(d.get(), "user0"), std::nullopt);
    EXPECT_EQ(ini_GetInt(d.get(), "user0", -5), -5);
}

TEST(IniLoad, FirstValueOfARepeatedKeyWins)
{
    const Dict d = Parse(
        "[net]\n"
        "port = 80\n"
        "PORT = 8080\n"
        "[other]\n"
        "x = 1\n"
        "[net]\n"
        "port = 81\n"
        "extra = 2\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(Get(d.get(), "net:port"), "80");
    EXPECT_EQ(Get(d.get(), "net:extra"), "2");
    // The second [net] block joins the first one when written.
    const std::string out = Write(d.get());
    EXPECT_EQ(out.find("[net]"), out.rfind("[net]"));
    EXPECT_LT(out.find("extra"), out.find("[other]"));
}

TEST(IniGetInt, AtoiRulesAndDefaults)
{
    const Dict d = Parse(
        "[n]\n"
        "plain = 42\n"
        "neg = \" -7\"\n"
        "suffix = 12abc\n"
        "word = abc\n"
        "empty = \n"
        "huge = 99999999999\n"
        "tiny = -99999999999\n");
    ASSERT_TRUE(d);
    const std::pair<const char *, int> cases[] = {
        {"n:plain", 42}, {"n:neg", -7},          {"n:suffix", 12},          {"n:word", 0},
        {"n:empty", 0},  {"n:huge", 2147483647}, {"n:tiny", -2147483647 - 1}, {"n:absent", 99},
    };
    for (const auto &[name, expected] : cases) {
        EXPECT_EQ(ini_GetInt(d.get(), name, 99), expected) << name;
    }
}

TEST(IniSetString, ReplacesOnlyExistingKeysWithSafeText)
{
    const Dict d = Parse("[push5]\ntoken = 0\ntimeinterval = 0\n");
    ASSERT_TRUE(d);
    const std::string before = Write(d.get());

    EXPECT_EQ(ini_SetString(d.get(), "push70:token", "1234"), -1);
    EXPECT_EQ(ini_SetString(d.get(), "push5", "1"), -1);  // a section, not a key
    EXPECT_EQ(Write(d.get()), before);
    EXPECT_EQ(Get(d.get(), "push70:token"), std::nullopt);

    // Text that would break the line or its quoting is refused and the value kept.
    const std::string tooLong(1020, 'x');
    for (const char *bad : {"1\n[user0]\nusername = evil", "a\rb", "say \"hi\"", tooLong.c_str()}) {
        EXPECT_EQ(ini_SetString(d.get(), "push5:token", bad), -1);
        EXPECT_EQ(Get(d.get(), "push5:token"), "0");
    }

    EXPECT_EQ(ini_SetString(d.get(), "PUSH5:Token", "1234"), 0);
    EXPECT_EQ(Get(d.get(), "push5:token"), "1234");
    EXPECT_EQ(ini_SetString(d.get(), "push5:timeinterval", ""), 0);
    EXPECT_EQ(Get(d.get(), "push5:timeinterval"), "");
}

TEST(IniWrite, LayoutKeepsCommentsBlankLinesAndTrailingComments)
{
    const Dict d = Parse(
        "; camera user file\n"
        "[User0]  ; admin\n"
        "Username = admin\n"
        "Password = abc ; initial password\n"
        "\n"
        "[user1]\n"
        "    # indented\n"
        "username = \"\"\n");
    ASSERT_TRUE(d);
    ASSERT_EQ(ini_SetString(d.get(), "user0:password", "s3cret"), 0);

    const std::string expected =
        "; camera user file\n"
        "[user0]" + Blanks(42) + "; admin\n"
        "username" + Blanks(22) + " = \"admin" + Blanks(10) + "\"\n"
        "password" + Blanks(22) + " = \"s3cret" + Blanks(9) + "\"; initial password\n"
        "\r\n"
        "[user1]" + Blanks(42) + "\n" +
        Blanks(48) + "# indented\n"
        "username" + Blanks(22) + " = \"" + Blanks(15) + "\"\n";
    EXPECT_EQ(Write(d.get()), expected);
}

TEST(IniWrite, HeaderLineWidth)
{
    for (const size_t len : {1u, 10u, 47u, 48u, 60u}) {
        const std::string name(len, 'n');
        const Dict d = Parse("[" + name + "]\n");
        ASSERT_TRUE(d);
        const std::string expected = "[" + name + "]" + Blanks(len + 2 < 49 ? 49 - len - 2 : 0) + "\n";
        EXPECT_EQ(Write(d.get()), expected) << len;
        if (len == 10) {
            EXPECT_EQ(expected.size(), 50u);
        }
    }
}

TEST(IniWrite, EmptyValueSurvivesRounds)
{
    Dict d = Parse("[s]\nk = \"\"\n");
    for (int round = 0; round < 3; ++round) {
        const std::string out = Write(d.get());
        EXPECT_EQ(out, "[s]" + Blanks(46) + "\nk" + Blanks(29) + " = \"" + Blanks(15) + "\"\n");
        d = Parse(out);
        ASSERT_TRUE(d);
        EXPECT_EQ(Get(d.get(), "s:k"), "");
    }
}

TEST(IniRoundTrip, CameraConfigFileThroughTheFileSystem)
{
    vrtest::TempDir dir;
    const auto path = dir.Make("conf/config_user.ini");
    vrtest::WriteFile(path, kCameraUserFile);

    Dict first(iniparser_load(path.c_str()));
    ASSERT_TRUE(first);
    EXPECT_EQ(Get(first.get(), "user0:password"), "abc");
    EXPECT_EQ(Get(first.get(), "user0:username"), "admin");
    EXPECT_EQ(Get(first.get(), "user1:username"), "guest");
    EXPECT_EQ(Get(first.get(), "user1:password"), "");
    EXPECT_EQ(Get(first.get(), "user2:username"), "");
    EXPECT_EQ(Get(first.get(), "user2:password"), "");
    EXPECT_EQ(ini_GetInt(first.get(), "user2:authtype", -1), 1);

    ASSERT_EQ(ini_SetString(first.get(), "user1:password", "op pass;1"), 0);
    auto expected = Entries(first.get());

    FILE *f = std::fopen(path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    ini_WriteFile(first.get(), f);
    std::fclose(f);
    const std::string written = vrtest::ReadFile(path);

    Dict second(iniparser_load(path.c_str()));
    ASSERT_TRUE(second);
    EXPECT_EQ(Entries(second.get()), expected);
    // Once written, the layout is stable: another round writes the same bytes.
    EXPECT_EQ(Write(second.get()), written);

    for (const char *line : {"; user accounts of the camera\n", "# written by the main service\n", "; administrator\n",
                             "\"; initial password\n", "; level 3 is the operator level\n", "\"; viewer\n"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(written.substr(0, 62), "; user accounts of the camera\n# written by the main service\n\r\n");
}

TEST(IniRoundTrip, KeysBeforeTheFirstSectionStayKeys)
{
    const Dict first = Parse("; header\nversion = 3\n# about version\n[s]\nk = v\n");
    ASSERT_TRUE(first);
    const std::string out = Write(first.get());
    EXPECT_EQ(out.rfind("; header\nversion", 0), 0u) << out;
    const Dict second = Parse(out);
    ASSERT_TRUE(second);
    EXPECT_EQ(Get(second.get(), "version"), "3");
    EXPECT_EQ(Entries(second.get()), Entries(first.get()));
}

// Each input once loaded, written and loaded again must keep every entry.
TEST(IniRoundTrip, OddLayoutsKeepEveryEntry)
{
    const std::vector<std::string> cases = {
        // A repeated key's trailing comment would otherwise continue the blank line
        // before it and be read back as a section header.
        "[a]\nk = 1\n\nk = \"2\" [zz]\nx = 3\n"s,
        // A comment cut at a NUL byte must still end its line.
        "# note\0[x]\n[s]\nk = 1\n"s,
        // A comment at the end of a file without a line end.
        "[a]\nk = 1\n# last"s,
        // A section named like an earlier key of another section.
        "[a]\nb = 1\n[a:b]\nc = 2\n"s,
        // A header that names a key that comes later.
        "[s:k]\nq = 1\n[s]\nk = 2\n"s,
        // A section named like a key before every section.
        "foo = 1\n[foo]\nbar = 2\n"s,
        // A section "a:x" whose header comes before key x of a repeated section a:
        // the rewrite must keep the headers in their order, or the next rewrite
        // moves "a:x" in front of the sections between them.
        "[a]\n[p]l\n[a:x]\x1d\n[a]\n\nx=e:"s,
        // A value so long that the padded key line would be read in two pieces.
        "[s]\nk = " + std::string(1000, 'v') + "\nafter = 1\n",
    };
    for (const std::string &in : cases) {
        SCOPED_TRACE(in);
        const Dict first = Parse(in);
        ASSERT_TRUE(first);
        const std::string out = Write(first.get());
        const Dict second = Parse(out);
        ASSERT_TRUE(second);
        EXPECT_EQ(Entries(second.get()), Entries(first.get())) << out;
        EXPECT_EQ(Write(second.get()), out);
    }
}

TEST(IniLoad, LongLinesAreReadInPieces)
{
    // The first 1023 bytes are one line (no "="), the rest of the physical line another.
    const std::string in = "[s]\nk" + std::string(1022, 'x') + "tail = 7\nlong = " + std::string(1000, 'y') + "\n";
    const Dict d = Parse(in);
    ASSERT_TRUE(d);
    EXPECT_EQ(Get(d.get(), "s:tail"), "7");
    EXPECT_EQ(Get(d.get(), "s:long"), std::string(1000, 'y'));
    EXPECT_EQ(d->entries.size(), 3u);
}

TEST(IniLoad, NulBytesEndTheirLine)
{
    const std::string in = "[s]\nk = ab\0cd = 1\nz = 2\n"s;
    const Dict d = Parse(in);
    ASSERT_TRUE(d);
    EXPECT_EQ(Get(d.get(), "s:k"), "ab");
    EXPECT_EQ(Get(d.get(), "s:z"), "2");
    EXPECT_EQ(Get(d.get(), "s:cd"), std::nullopt);
}

TEST(IniLoad, BinaryGarbageLoadsAndRoundTrips)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    // Bias toward the bytes that steer the parser so that all rules get exercised.
    const std::string steer = "[]=;#\"' \t\n\r:abc\0"s;
    for (int run = 0; run < 20; ++run) {
        std::string in(8192, '\0');
        for (char &c : in) {
            const int b = byte(rng);
            c = b < 128 ? steer[static_cast<size_t>(b) % steer.size()] : static_cast<char>(b);
        }
        const Dict first = Parse(in);
        ASSERT_TRUE(first);
        const Dict second = Parse(Write(first.get()));
        ASSERT_TRUE(second);
        const auto after = Entries(second.get());
        for (const auto &[name, value] : Entries(first.get())) {
            // No quoting can carry a double quote inside a value.
            if (value && value->find('"') != std::string::npos) {
                continue;
            }
            const auto it = after.find(name);
            ASSERT_NE(it, after.end()) << name;
            EXPECT_EQ(it->second, value) << name;
        }
    }
}

TEST(IniLoad, TenThousandSections)
{
    std::string in;
    for (int i = 0; i < 10000; ++i) {
        in += "[section" + std::to_string(i) + "]\nkey = " + std::to_string(i * 7) + "\n";
    }
    const Dict first = Parse(in);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->entries.size(), 20000u);
    EXPECT_EQ(ini_GetInt(first.get(), "section0:key", -1), 0);
    EXPECT_EQ(ini_GetInt(first.get(), "section5000:key", -1), 35000);
    EXPECT_EQ(ini_GetInt(first.get(), "section9999:key", -1), 69993);
    const Dict second = Parse(Write(first.get()));
    ASSERT_TRUE(second);
    EXPECT_EQ(Entries(second.get()), Entries(first.get()));
}

TEST(IniLoad, FilesThatCannotBeLoaded)
{
    vrtest::TempDir dir;
    EXPECT_EQ(iniparser_load((dir.path() / "missing.ini").c_str()), nullptr);
    EXPECT_EQ(iniparser_load(dir.path().c_str()), nullptr);  // a directory
    EXPECT_EQ(iniparser_load(nullptr), nullptr);
    const auto big = dir.Make("big.ini");
    vrtest::WriteFile(big, std::string(vr::ini::kFileMax + 1, '\n'));
    EXPECT_EQ(iniparser_load(big.c_str()), nullptr);

    const auto empty = dir.Make("empty.ini");
    vrtest::WriteFile(empty, "");
    const Dict d(iniparser_load(empty.c_str()));
    ASSERT_TRUE(d);
    EXPECT_EQ(Write(d.get()), "");
}

TEST(IniApi, NullArgumentsAreHarmless)
{
    EXPECT_EQ(ini_GetString(nullptr, "a:b"), nullptr);
    EXPECT_EQ(ini_GetInt(nullptr, "a:b", 7), 7);
    EXPECT_EQ(ini_SetString(nullptr, "a:b", "x"), -1);
    const Dict d = Parse("[a]\nb = 1\n");
    EXPECT_EQ(ini_GetString(d.get(), nullptr), nullptr);
    EXPECT_EQ(ini_SetString(d.get(), "a:b", nullptr), -1);
    ini_WriteFile(d.get(), nullptr);
    ini_WriteFile(nullptr, stdout);
    ini_FreeDict(nullptr);
}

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
    EXPECT_EQ(Write(again.get()), text);
}

TEST(IniAddString, RefusesWhatExistsOrCouldNotReadBack)
{
    const Dict d = Parse(kPlatform);
    ASSERT_TRUE(d);
    const std::string before = Write(d.get());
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
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(ini_AddString(d.get(), c.name, c.text), -1);
    }
    EXPECT_EQ(ini_AddString(nullptr, "a:b", "v"), -1);
    EXPECT_EQ(Write(d.get()), before);
}

}  // namespace

// Clock, NTP and time-zone commands end to end: the zone codes of every zone
// in both directions, the camera's clock after a zone change, the server's own
// local time, dates and codes that must be refused, and camera failures.
#include <time.h>

#include <cstdlib>

#include "settings_fixture.h"

namespace vrtest {
namespace {

using vr::client::Response;

// Byte offsets inside the camera's time record, as SeedZone writes them: the clock text takes
// bytes 0 to 31, the zone name bytes 32 to 63, and the DST mode is the word at byte 64.
constexpr size_t kZoneName = 32;
constexpr size_t kDstMode = 64;

// The camera's time text "Y.M.D.h.m.s" as seconds since 1970 (read as UTC), or -1.
long long ParseCameraTime(const std::string &text)
{
    struct tm t = {};
    char tail = 0;
    // The trailing %c catches anything after the seconds. "2024.2.29.23.59.59" gives 6 conversions
    // and is accepted. "2024.2.29.23.59.59x" gives 7 and returns -1, as does text with fewer than
    // six numbers.
    if (std::sscanf(text.c_str(), "%d.%d.%d.%d.%d.%d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec, &tail) != 6) {
        return -1;
    }
    // struct tm counts years from 1900 and months from 0, so 2024.2.29 becomes tm_year 124 and
    // tm_mon 1. timegm then reads the fields as UTC, whatever TZ holds.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<long long>(timegm(&t));
}

// The six words of a time reply as seconds since 1970 (read as UTC).
long long ReplyTime(const std::vector<uint8_t> &b)
{
    // Callers check that the body holds 24 bytes before calling. The words at offsets 0 to 20 are
    // year, month, day, hour, minute and second, converted the same way as in ParseCameraTime.
    struct tm t = {};
    t.tm_year = static_cast<int>(GetU32(b, 0)) - 1900;
    t.tm_mon = static_cast<int>(GetU32(b, 4)) - 1;
    t.tm_mday = static_cast<int>(GetU32(b, 8));
    t.tm_hour = static_cast<int>(GetU32(b, 12));
    t.tm_min = static_cast<int>(GetU32(b, 16));
    t.tm_sec = static_cast<int>(GetU32(b, 20));
    return static_cast<long long>(timegm(&t));
}

// Wall-clock seconds, compared with the camera's and the server's times within 2 or 3 seconds
// because the request and the read-back take time.
long long Now() { return static_cast<long long>(time(nullptr)); }

class TimeSettingsTest : public SettingsTest {
protected:
    // Puts the camera into a zone with a DST mode (the clock text stays valid).
    Record SeedZone(const std::string &zone, uint32_t dst)
    {
        // The time record has no key, so key 0 and key word -1 let every word first take its index
        // as a marker (base 0). The fill then writes the current UTC time as clock text, so the
        // text still parses, and sets the zone and DST mode. The lambda captures zone and dst by
        // reference, which works because SeedRecord calls it before it returns.
        return SeedRecord({VR_NET_DEV_CMD_SERVER_TIME_EX, 0, -1, 0, [&](Record &r) {
                               const time_t now = time(nullptr);
                               struct tm t = {};
                               gmtime_r(&now, &t);
                               char text[32];
                               std::snprintf(text, sizeof(text), "%d.%d.%d.%d.%d.%d", t.tm_year + 1900, t.tm_mon + 1,
                                             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
                               // The text has at most 19 characters, for example
                               // "2024.12.31.23.59.59". PutText pads the 32-byte field with zeros,
                               // which also clears the markers left there.
                               PutText(r, 0, 32, text);
                               PutText(r, kZoneName, 32, zone);
                               SetU32(r, kDstMode, dst);
                           }});
    }
};

TEST_F(TimeSettingsTest, EveryZoneCodeSelectsItsZoneAndReadsBackTheSame)
{
    // Each zone name is paired with the code the server uses for it. Whole-hour zones use codes
    // -12 to 13, and the half-hour zones use codes such as 51, 75, 76, 77, 78 and 81.
    struct Case {
        const char *zone;
        int32_t code;
    } cases[] = {
        {"Pacific/Apia", -11},          {"Pacific/Honolulu", -10},     {"America/Anchorage", -9},
        {"America/Los_Angeles", -8},    {"America/Denver", -7},        {"America/Chicago", -6},
        {"America/New_York", -5},       {"America/Montreal", -4},      {"America/St_Johns", 51},
        {"America/Thule", -3},          {"Atlantic/South_Georgia", -2}, {"Atlantic/Cape_Verde", -1},
        {"Europe/Dublin", 0},           {"Europe/Brussels", 1},        {"Europe/Athens", 2},
        {"Asia/Kuwait", 3},             {"Asia/Tehran", 75},           {"Asia/Baku", 4},
        {"Asia/Kabul", 76},             {"Asia/Karachi", 5},           {"Asia/Calcutta", 77},
        {"Asia/Almaty", 6},             {"Asia/Rangoon", 78},          {"Asia/Bangkok", 7},
        {"Asia/Hong_Kong", 8},          {"Asia/Tokyo", 9},             {"Australia/Adelaide", 81},
        {"Pacific/Guam", 10},           {"Asia/Magadan", 11},          {"Pacific/Auckland", 12},
        {"Pacific/Tongatapu", 13},      {"Etc/GMT-12", -12},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.zone);
        SeedZone(tc.zone, 1);
        // GET takes an empty body and replies with three words: 0, the zone's code, and the
        // camera's DST mode, here the 1 just seeded.
        const Response get = Request(VR_P2P_GET_TIME_ZONE, {});
        EXPECT_EQ(get.status, 0);
        EXPECT_EQ(get.body, U32Body({0, static_cast<uint32_t>(tc.code), 1}));

        // The camera starts from a zone other than the target (Tokyo only when the target is code
        // 8, Hong Kong). A set that wrote nothing would leave the wrong name and fail the check
        // below.
        SeedZone(tc.code == 8 ? "Asia/Tokyo" : "Asia/Hong_Kong", 0);
        // The set body has the same layout as the GET reply: 0, the code, then the DST mode, here
        // 0.
        const Response set = Request(VR_P2P_SET_TIME_ZONE, U32Body({0, static_cast<uint32_t>(tc.code), 0}));
        EXPECT_EQ(set.status, 0);
        EXPECT_EQ(Text(CamGet(VR_NET_DEV_CMD_SERVER_TIME_EX), kZoneName, 32), tc.zone);
    }
}

TEST_F(TimeSettingsTest, ZoneChangeSetsTheCameraClockToThatZoneAndTheDaylightSavingRule)
{
    // Each case starts from Dublin with dstBefore, sets code with mode, and expects the listed
    // zone, DST word and clock offset. Mode 0 clears DST. Mode 1 sets it for Brussels and Thule
    // and keeps the camera's value for Hong Kong. Mode 2 keeps the camera's value. The offsets are
    // fixed per case and do not depend on today's date.
    struct Case {
        int32_t code;
        uint32_t mode;
        uint32_t dstBefore;
        const char *zone;
        uint32_t dstAfter;
        double hoursAhead;  // of UTC, as the camera's clock must show
    } cases[] = {
        {51, 0, 1, "America/St_Johns", 0, -3.5},
        {75, 0, 0, "Asia/Tehran", 0, 3.5},
        {8, 1, 1, "Asia/Hong_Kong", 1, 8},  // no daylight saving there: the mode stays
        {8, 1, 0, "Asia/Hong_Kong", 0, 8},
        {1, 1, 0, "Europe/Brussels", 1, 2},  // daylight saving: one hour more
        {1, 2, 1, "Europe/Brussels", 1, 1},  // other modes keep the camera's mode
        {-3, 1, 0, "America/Thule", 1, -2},
        {-12, 0, 1, "Etc/GMT-12", 0, -12},
        {13, 0, 0, "Pacific/Tongatapu", 0, 13},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.zone + std::string(" mode ") + std::to_string(tc.mode));
        SeedZone("Europe/Dublin", tc.dstBefore);
        const Response r = Request(VR_P2P_SET_TIME_ZONE, U32Body({0, static_cast<uint32_t>(tc.code), tc.mode}));
        // Example: code 51 expects Now() minus 3.5 × 3600 = 12600 seconds. The camera's clock text
        // is read as UTC, so it must already show local time in the new zone.
        const long long expected = Now() + static_cast<long long>(tc.hoursAhead * 3600);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.body.empty());
        const Record rec = CamGet(VR_NET_DEV_CMD_SERVER_TIME_EX);
        EXPECT_EQ(Text(rec, kZoneName, 32), tc.zone);
        EXPECT_EQ(GetU32(rec, kDstMode), tc.dstAfter);
        // The clock text is compared as a time with a 3-second tolerance, since the clock moves on
        // during the request.
        EXPECT_LE(std::llabs(ParseCameraTime(Text(rec, 0, 32)) - expected), 3) << Text(rec, 0, 32);
    }
}

TEST_F(TimeSettingsTest, LocalTimeFollowsTheZoneOnceItIsChanged)
{
    // Until a zone change the server has not read the TZ file: its local time is UTC.
    Response r = Request(VR_P2P_GET_TIME_PARAM, {});
    EXPECT_EQ(r.status, 0);
    // Six words of 4 bytes each: year, month, day, hour, minute, second.
    ASSERT_EQ(r.body.size(), 24u);
    EXPECT_LE(std::llabs(ReplyTime(r.body) - Now()), 2);

    struct Case {
        int32_t code;
        long long offset;
    } cases[] = {{8, 8 * 3600}, {51, -(3 * 3600 + 1800)}, {77, 5 * 3600 + 1800}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.code);
        // Each case starts from the same Dublin zone, so every set makes a real change.
        SeedZone("Europe/Dublin", 0);
        ASSERT_EQ(Request(VR_P2P_SET_TIME_ZONE, U32Body({0, static_cast<uint32_t>(tc.code), 0})).status, 0);
        r = Request(VR_P2P_GET_TIME_PARAM, {});
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.body.size(), 24u);
        EXPECT_LE(std::llabs(ReplyTime(r.body) - (Now() + tc.offset)), 2)
            << GetU32(r.body, 0) << "-" << GetU32(r.body, 4) << "-" << GetU32(r.body, 8) << " "
            << GetU32(r.body, 12) << ":" << GetU32(r.body, 16);
    }
}

TEST_F(TimeSettingsTest, DateIsWrittenAsDottedTextAndTheZoneIsKept)
{
    SeedZone("Asia/Tokyo", 1);
    // 2024 is a leap year, so 29 February is valid; the body is six words holding the last second
    // of that day.
    const Response r = Request(VR_P2P_SET_TIME_PARAM, U32Body({2024, 2, 29, 23, 59, 59}));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    // The simulator logs the dotted text it received together with the zone and DST it holds. This
    // line therefore shows that the clock text changed while Tokyo and DST 1 were kept.
    EXPECT_TRUE(camsvc_.WaitForOutput("clock set to 2024.2.29.23.59.59 (zone Asia/Tokyo, DST 1)", 2s))
        << "the camera received another record";

    const std::string cameraSets = "clock set to";
    // Clock writes counted so far; none of the refused dates below may add to it.
    const size_t sets = camsvc_.CountOutput(cameraSets);
    struct Case {
        const char *what;
        std::vector<uint32_t> date;
    } refused[] = {
        {"hour 25", {2024, 5, 1, 25, 0, 0}},    {"hour 24", {2024, 5, 1, 24, 0, 0}},
        {"minute 60", {2024, 5, 1, 10, 60, 0}}, {"second 60", {2024, 5, 1, 10, 0, 60}},
        {"month 13", {2024, 13, 1, 0, 0, 0}},   {"month 0", {2024, 0, 1, 0, 0, 0}},
        {"day 0", {2024, 5, 0, 0, 0, 0}},       {"April 31", {2024, 4, 31, 0, 0, 0}},
        {"29 February 2023", {2023, 2, 29, 0, 0, 0}}, {"year 1969", {1969, 12, 31, 23, 59, 59}},
        {"year far away", {4000000000u, 1, 1, 0, 0, 0}},
    };
    for (const Case &tc : refused) {
        SCOPED_TRACE(tc.what);
        std::vector<uint8_t> body;
        // Each word is encoded by U32Body on its own and appended, which gives the same 24-byte
        // layout as one six-word body.
        for (const uint32_t w : tc.date) {
            const auto b = U32Body({w});
            body.insert(body.end(), b.begin(), b.end());
        }
        const Response bad = Request(VR_P2P_SET_TIME_PARAM, body);
        // A refused date answers status -1 with an empty body.
        EXPECT_EQ(bad.status, -1);
        EXPECT_TRUE(bad.body.empty());
    }
    EXPECT_EQ(camsvc_.CountOutput(cameraSets), sets) << "a refused date reached the camera";
}

TEST_F(TimeSettingsTest, NtpSettingsTravelWithTheServerNameBounded)
{
    // The name fills the camera's 32-byte field exactly, so the stored text has no NUL.
    const std::string name32(32, 's');
    // Word 0 gets 1 and word 1 gets 720, and the name starts at byte 8. Any other word keeps its
    // index marker.
    Record seeded = SeedRecord({VR_NET_DEV_CMD_NTP, 0, -1, 0, [&](Record &r) {
                                    SetU32(r, 0, 1);
                                    SetU32(r, 4, 720);
                                    PutText(r, 8, 32, name32);  // fills the field, no terminator
                                }});
    Response r = Request(VR_P2P_GET_NTP_PARAM, {});
    EXPECT_EQ(r.status, 0);
    // The reply starts with 0, then the camera's two words, then the name in a 64-byte field: 12 +
    // 64 = 76 bytes. All 32 unterminated characters arrive and the rest are zeros.
    std::vector<uint8_t> expected = U32Body({0, 1, 720});
    expected.insert(expected.end(), name32.begin(), name32.end());
    expected.resize(76, 0);
    EXPECT_EQ(r.body, expected);

    struct Case {
        const char *what;
        std::string server;  // as the client sends it in its 64-byte field
        std::string stored;
    } cases[] = {
        {"short name", "pool.ntp.example", "pool.ntp.example"},
        {"name longer than the camera's field", std::string(40, 'a'), std::string(31, 'a')},
        {"name without terminator", std::string(64, 'b'), std::string(31, 'b')},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // Same 76-byte layout on the way in: 0, then the two values stored at the camera's offsets
        // 0 and 4, then the 64-byte name field.
        std::vector<uint8_t> body = U32Body({0, 0, 60});
        std::vector<uint8_t> field(64, 0);
        std::copy(tc.server.begin(), tc.server.end(), field.begin());
        body.insert(body.end(), field.begin(), field.end());
        r = Request(VR_P2P_SET_NTP_PARAM, body);
        EXPECT_EQ(r.status, 0);
        const Record rec = CamGet(VR_NET_DEV_CMD_NTP);
        // The seeded 1 and 720 become 0 and 60, which shows the values came from the request.
        EXPECT_EQ(GetU32(rec, 0), 0u);
        EXPECT_EQ(GetU32(rec, 4), 60u);
        EXPECT_EQ(Text(rec, 8, 32), tc.stored);
        // Byte 39 is the last byte of the 32-byte name field.
        EXPECT_EQ(rec[8 + 31], 0) << "the stored name is terminated";
    }
}

TEST_F(TimeSettingsTest, FailuresAndRefusalsAnswerWithoutData)
{
    // Camera errors on NTP and date commands come back as the camera's own status, while zone
    // commands answer -1. Cases with a null op inject no failure; the server refuses them itself.
    // Short bodies are one byte under 24, 76 and 12.
    struct Case {
        const char *what;
        uint32_t cmd;
        std::vector<uint8_t> body;
        const char *op;  // camera call made to fail, or null
        uint32_t record;
        int32_t status;
        const char *zone;  // the camera's zone before the request
    } cases[] = {
        {"ntp read", VR_P2P_GET_NTP_PARAM, {}, "get", VR_NET_DEV_CMD_NTP, kCamRefused, "Europe/Dublin"},
        {"ntp set, read", VR_P2P_SET_NTP_PARAM, std::vector<uint8_t>(76, 0), "get", VR_NET_DEV_CMD_NTP, kCamRefused, "Europe/Dublin"},
        {"ntp set, write", VR_P2P_SET_NTP_PARAM, std::vector<uint8_t>(76, 0), "set", VR_NET_DEV_CMD_NTP, kCamRefused, "Europe/Dublin"},
        {"date, read", VR_P2P_SET_TIME_PARAM, U32Body({2024, 1, 1, 0, 0, 0}), "get", VR_NET_DEV_CMD_SERVER_TIME_EX, kCamRefused, "Asia/Tokyo"},
        {"date, write", VR_P2P_SET_TIME_PARAM, U32Body({2024, 1, 1, 0, 0, 0}), "set", VR_NET_DEV_CMD_SERVER_TIME_EX, kCamRefused, "Asia/Tokyo"},
        {"zone, read", VR_P2P_SET_TIME_ZONE, U32Body({0, 8, 0}), "get", VR_NET_DEV_CMD_SERVER_TIME_EX, -1, "Asia/Tokyo"},
        {"zone, write", VR_P2P_SET_TIME_ZONE, U32Body({0, 8, 0}), "set", VR_NET_DEV_CMD_SERVER_TIME_EX, -1, "Asia/Tokyo"},
        {"zone get, read", VR_P2P_GET_TIME_ZONE, {}, "get", VR_NET_DEV_CMD_SERVER_TIME_EX, -1, "Asia/Tokyo"},
        {"camera zone outside the table", VR_P2P_GET_TIME_ZONE, {}, nullptr, 0, -1, "Mars/Olympus"},
        {"zone set from a zone outside the table", VR_P2P_SET_TIME_ZONE, U32Body({0, 8, 0}), nullptr, 0, -1, "Mars/Olympus"},
        {"zone code 14", VR_P2P_SET_TIME_ZONE, U32Body({0, 14, 0}), nullptr, 0, -1, "Asia/Tokyo"},
        {"zone code -13", VR_P2P_SET_TIME_ZONE, U32Body({0, static_cast<uint32_t>(-13), 0}), nullptr, 0, -1, "Asia/Tokyo"},
        {"zone code 40", VR_P2P_SET_TIME_ZONE, U32Body({0, 40, 0}), nullptr, 0, -1, "Asia/Tokyo"},
        {"zone code 61", VR_P2P_SET_TIME_ZONE, U32Body({0, 61, 0}), nullptr, 0, -1, "Asia/Tokyo"},
        {"zone code 79 (no +7.5 zone)", VR_P2P_SET_TIME_ZONE, U32Body({0, 79, 0}), nullptr, 0, -1, "Asia/Tokyo"},
        {"zone code 85", VR_P2P_SET_TIME_ZONE, U32Body({0, 85, 0}), nullptr, 0, -1, "Asia/Tokyo"},
        {"date body short", VR_P2P_SET_TIME_PARAM, std::vector<uint8_t>(23, 0), nullptr, 0, -1, "Asia/Tokyo"},
        {"ntp body short", VR_P2P_SET_NTP_PARAM, std::vector<uint8_t>(75, 0), nullptr, 0, -1, "Asia/Tokyo"},
        {"zone body short", VR_P2P_SET_TIME_ZONE, std::vector<uint8_t>(11, 0), nullptr, 0, -1, "Asia/Tokyo"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // Every case starts with DST 1 and an NTP record of markers 500, 501 and so on, so any
        // write would show in the comparisons below.
        const Record time = SeedZone(tc.zone, 1);
        const Record ntp = SeedRecord({VR_NET_DEV_CMD_NTP, 0, -1, 500});
        if (tc.op != nullptr) {
            CamFail(tc.op, tc.record, kCamRefused);
        }
        const Response r = Request(tc.cmd, tc.body);
        // Cleared before the checks, because CamGet reads through the same simulator and a get
        // that still failed would break it.
        CamFailClear();
        EXPECT_EQ(r.status, tc.status);
        EXPECT_TRUE(r.body.empty());
        const Record after = CamGet(VR_NET_DEV_CMD_SERVER_TIME_EX);
        EXPECT_EQ(Text(after, kZoneName, 32), tc.zone);
        EXPECT_EQ(GetU32(after, kDstMode), 1u);
        // The clock may move on before it is read, so the texts are compared as times within 3
        // seconds instead of byte for byte.
        EXPECT_LE(std::llabs(ParseCameraTime(Text(after, 0, 32)) - ParseCameraTime(Text(time, 0, 32))), 3)
            << "the clock was set";
        // The NTP record is compared whole, markers included.
        EXPECT_EQ(CamGet(VR_NET_DEV_CMD_NTP), ntp);
    }
}

}  // namespace
}  // namespace vrtest

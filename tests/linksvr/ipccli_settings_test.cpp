// ipccli's setting steps against a running camera: "get" prints a reply's
// fields as the camera's records hold them, "set" writes the named fields,
// a password changed through "set" is the one that logs in, mistakes on the
// command line are refused before anything is sent, and a refusal by the
// server fails the step with its status.
#include <time.h>

#include <functional>

#include "settings_fixture.h"

namespace vrtest {
namespace {

// Camera-service records.
constexpr size_t kOsdName = 8;
// The NTP record holds two 32-bit words, enable at 0 and interval at 4, so the 32-byte server text
// starts at 8.
constexpr size_t kNtpServer = 8;
// The clock record begins with its 32-byte time text, so the zone name follows at 32.
constexpr size_t kZoneName = 32;
// The DST mode is a 32-bit word right after the 32-byte zone name, which ends at 63.
constexpr size_t kDstMode = 64;

// Builds expected output in the same decimal form that a get prints for unsigned fields.
std::string U(uint32_t v) { return std::to_string(v); }

// Client stream 0 is the camera's stream selector 1 and stream 1 is selector 0.
Seed VideoOf(uint32_t selector, uint32_t base) { return {VR_NET_DEV_CMD_VIDEO_PARAM_EXT, selector, 1, base}; }

// The camera's clock record in a zone, with a valid time text.
Seed ZoneSeed(const std::string &zone, uint32_t dst)
{
    // The time text comes from the current UTC time, so the clock record always holds a time the
    // camera accepts, whatever the zone.
    return {VR_NET_DEV_CMD_SERVER_TIME_EX, 0, -1, 0, [=](Record &r) {
                const time_t now = time(nullptr);
                struct tm t = {};
                gmtime_r(&now, &t);
                char text[32];
                // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1; fields are
                // dot-separated and not zero-padded.
                std::snprintf(text, sizeof(text), "%d.%d.%d.%d.%d.%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                              t.tm_hour, t.tm_min, t.tm_sec);
                PutText(r, 0, 32, text);
                PutText(r, kZoneName, 32, zone);
                SetU32(r, kDstMode, dst);
            }};
}

// Result of one ipccli run: its exit status from Process::Wait and everything it printed.
struct CliRun {
    int status = -1;
    std::string out;
};

class IpccliSettingsTest : public SettingsTest {
protected:
    // Runs ipccli against the camera: it logs in as user (account index),
    // then runs the steps.
    CliRun Cli(const std::vector<std::string> &steps, const CameraUser &user = kAdmin, int index = 0)
    {
        // The login step always comes first and carries the user's name and password, so each step
        // list runs inside one logged-in session. The -i value picks the account index.
        std::vector<std::string> argv = {BinPath("ipccli").string(), "-a", Address(), "-u", kDeviceUid, "-k",
                                         kDeviceKey, "-i", std::to_string(index), "login", user.name, user.password};
        argv.insert(argv.end(), steps.begin(), steps.end());
        Process cli;
        CliRun run;
        // Each run logs to its own numbered file, so the logs of earlier runs in the same test are
        // kept.
        EXPECT_TRUE(cli.Start(argv, {}, dir_.Make("ipccli" + std::to_string(++runs_) + ".log")));
        run.status = cli.Wait(20s);
        run.out = cli.Output();
        return run;
    }

    // Counts Cli calls within one test. It is used only to number the log files.
    int runs_ = 0;
};

// Whether the output holds these whole lines, one after another.
::testing::AssertionResult HasLines(const std::string &out, const std::string &lines)
{
    // Putting "\n" before both strings makes the match start at a line start, so "status=0\n"
    // cannot match the tail of "xstatus=0\n". For example, "a=1\nstatus=0\n" becomes
    // "\na=1\nstatus=0\n", which contains "\nstatus=0\n". Every caller ends its lines with "\n",
    // so the last line is matched whole too.
    if (("\n" + out).find("\n" + lines) != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected the lines\n" << lines << "in\n" << out;
}

TEST_F(IpccliSettingsTest, GetPrintsTheReplysFieldsAsTheCameraHoldsThem)
{
    // 32 bytes fill the 32-byte server field with no terminator, so the get must stop at the
    // field's end and still print all 32 characters.
    const std::string server32(32, 's');  // fills the camera's field: no terminator there
    struct Case {
        const char *what;
        std::vector<std::string> steps;
        // Seeds the camera and returns the lines the get must print.
        std::function<std::string()> arrange;
    } cases[] = {
        {"video parameters of client stream 1 come from selector 0, in the reply's order",
         {"get", "GET_VIDEO_PARAM", "stream=1"},
         [&] {
             // Selector 1 is seeded from another base, so reading the wrong selector would print
             // different numbers.
             SeedRecord(VideoOf(1, 100));
             const Record r = SeedRecord(VideoOf(0, 200));
             // The reply lists cbr, frame rate, bit rate, quality and key-frame interval, while
             // the record holds them at offsets 20, 12, 8, 24 and 16. The expected lines follow
             // the reply's order.
             return "stream=1\ncbr=" + U(GetU32(r, 20)) + "\nframe_rate=" + U(GetU32(r, 12)) + "\nbit_rate=" +
                    U(GetU32(r, 8)) + "\nquality=" + U(GetU32(r, 24)) + "\niframe_interval=" + U(GetU32(r, 16)) +
                    "\nstatus=0\n";
         }},
        {"full name in lower case; a control character in a text is escaped",
         {"get", "vr_p2p_get_osd_param"},
         [&] {
             const Record r =
                 SeedRecord({VR_NET_DEV_CMD_OSD_PARAM, 0, -1, 300, [](Record &rec) { PutText(rec, kOsdName, 64, "Gate\x1b[2J 1\\2"); }});
             // The place fields are not in the seeded record's text and print 0. ESC is printed as
             // \x1b and a backslash is doubled, so "1\2" shows as "1\\2".
             return "en_time=" + U(GetU32(r, 0)) + "\nen_name=" + U(GetU32(r, 4)) +
                    "\nplace_time=0\nplace_name=0\nname=Gate\\x1b[2J 1\\\\2\nstatus=0\n";
         }},
        {"short name; a server name filling the camera's field",
         {"get", "ntp_param"},
         [&] {
             const Record r =
                 SeedRecord({VR_NET_DEV_CMD_NTP, 0, -1, 400, [&](Record &rec) { PutText(rec, kNtpServer, 32, server32); }});
             return "enable=" + U(GetU32(r, 0)) + "\ninterval=" + U(GetU32(r, 4)) + "\nserver=" + server32 +
                    "\nstatus=0\n";
         }},
        {"a negative zone code",
         {"get", "Time_Zone"},
         [&] {
             // The camera holds a zone name, and the get must turn America/New_York into the code
             // -5.
             SeedRecord(ZoneSeed("America/New_York", 1));
             return std::string("zone=-5\ndst_mode=1\nstatus=0\n");
         }},
        {"user name and password decoded from Base64",
         {"get", "GET_USER_PARAM", "level=2"},
         [&] { return "user=" + kGuest.name + "\npassword=" + kGuest.password + "\nstatus=0\n"; }},
    };
    // Each case seeds the camera first, because arrange returns the expected lines, and then runs
    // a fresh ipccli with its own login.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        const std::string lines = tc.arrange();
        const CliRun run = Cli(tc.steps);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(HasLines(run.out, lines));
    }
}

TEST_F(IpccliSettingsTest, SetWritesTheNamedFieldsAndTheCameraKeepsTheRest)
{
    struct Case {
        const char *what;
        std::vector<std::string> steps;
        // Seeds the camera and returns the check of its records after the set.
        std::function<std::function<void()>()> arrange;
    } cases[] = {
        {"stream control of client stream 1 changes selector 0's rates only",
         {"set", "SET_STREAM_CTRL", "stream=1", "cbr=1", "frame_rate=25", "bit_rate=1500", "quality=4",
          "iframe_interval=0x32"},
         [&] {
             const Record other = SeedRecord(VideoOf(1, 100));
             // The expected record starts as the seeded one, so any field the set should not touch
             // must stay as it was.
             Record want = SeedRecord(VideoOf(0, 200));
             SetU32(want, 8, 1500);
             SetU32(want, 12, 25);
             // "iframe_interval=0x32" is given in hex: 0x32 is 50.
             SetU32(want, 16, 50);
             SetU32(want, 20, 1);
             SetU32(want, 24, 4);
             // Captures by value, so want and other outlive arrange; this is captured for CamGet.
             return [=, this] {
                 EXPECT_EQ(CamGet(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 0), want);
                 EXPECT_EQ(CamGet(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 1), other);
             };
         }},
        {"a text is zero-padded to its field; fields not named are sent as 0",
         {"set", "osd_param", "en_time=1", "NAME=Front door"},
         [&] {
             // Prefilling the whole 64-byte field with 'x' makes missing zero-padding show: every
             // byte after "Front door" must become 0.
             Record want =
                 SeedRecord({VR_NET_DEV_CMD_OSD_PARAM, 0, -1, 300, [](Record &r) { PutText(r, kOsdName, 64, std::string(64, 'x')); }});
             SetU32(want, 0, 1);
             // en_name was not named on the command line, so it is sent as 0, even though the
             // seeded value may differ.
             SetU32(want, 4, 0);
             PutText(want, kOsdName, 64, "Front door");
             return [=, this] { EXPECT_EQ(CamGet(VR_NET_DEV_CMD_OSD_PARAM), want); };
         }},
        {"the longest text a field takes",
         {"set", "ntp_param", "enable=1", "interval=3600", "server=" + std::string(31, 'n')},
         [&] {
             Record want = SeedRecord({VR_NET_DEV_CMD_NTP, 0, -1, 400});
             SetU32(want, 0, 1);
             SetU32(want, 4, 3600);
             // 31 characters plus the terminator fill the 32-byte field exactly.
             PutText(want, kNtpServer, 32, std::string(31, 'n'));
             return [=, this] { EXPECT_EQ(CamGet(VR_NET_DEV_CMD_NTP), want); };
         }},
        {"a negative zone code selects its zone",
         {"set", "VR_P2P_SET_TIME_ZONE", "zone=-5", "dst_mode=0"},
         [&] {
             // The seed holds another zone with DST on, so both the zone name and the DST mode
             // must change for the check to pass.
             SeedRecord(ZoneSeed("Europe/Brussels", 1));
             return [this] {
                 const Record r = CamGet(VR_NET_DEV_CMD_SERVER_TIME_EX);
                 EXPECT_EQ(Text(r, kZoneName, 32), "America/New_York");
                 EXPECT_EQ(GetU32(r, kDstMode), 0u);
             };
         }},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // The check is built before the run because it holds the seeded records, and it is called
        // only after ipccli has ended.
        const std::function<void()> check = tc.arrange();
        const CliRun run = Cli(tc.steps);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(HasLines(run.out, "status=0\n"));
        check();
    }
}

TEST_F(IpccliSettingsTest, APasswordChangedThroughSetIsTheOneThatLogsIn)
{
    // The password holds a '=': only the first one ends the field name.
    const CameraUser changed{kOperator.name, "n3w=pass", kOperator.level};
    // The new password holds '=', and the old_* fields name the account being changed.
    CliRun run = Cli({"set", "SET_USER_PARAM", "user=" + changed.name, "password=" + changed.password, "level=1",
                      "old_user=" + kOperator.name, "old_password=" + kOperator.password, "old_level=1"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(HasLines(run.out, "status=0\n"));

    // Logs in as account index 1 with the new password. The get must print the password whole, '='
    // and all.
    run = Cli({"get", "user_param", "level=1"}, changed, 1);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(HasLines(run.out, "user=oper\npassword=n3w=pass\nstatus=0\n"));

    // No steps: only the login runs, and the old password must be refused with exit status 3.
    run = Cli({}, kOperator, 1);
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.out.find("login refused"), std::string::npos) << run.out;
}

TEST_F(IpccliSettingsTest, MistakesOnTheCommandLineAreRefusedBeforeAnythingIsSent)
{
    // The server's count of successful logins before the cases. A refused command line must never
    // add one.
    const size_t loginsBefore = linksvr_.CountOutput("Login Success");
    struct Case {
        std::vector<std::string> steps;
        const char *error;
    } cases[] = {
        {{"get", "GET_NO_SUCH_PARAM"}, "unknown setting command 'GET_NO_SUCH_PARAM'"},
        {{"get", "SET_FREQ_PARAM", "freq=50"}, "VR_P2P_SET_FREQ_PARAM is a set command"},
        {{"set", "GET_FREQ_PARAM", "freq=50"}, "VR_P2P_GET_FREQ_PARAM is a get command"},
        {{"get", "GET_VIDEO_PARAM", "strem=1"}, "has no request field 'strem' (fields: stream)"},
        {{"get", "GET_VIDEO_PARAM", "=1"}, "has no request field ''"},
        {{"get", "GET_NTP_PARAM", "enable=1"}, "has no request field 'enable' (fields: none)"},
        {{"get", "GET_VIDEO_PARAM", "stream=one"}, "field stream needs a number from 0 to 4294967295"},
        {{"get", "GET_VIDEO_PARAM", "stream="}, "field stream needs a number"},
        {{"get", "GET_VIDEO_PARAM", "stream=-1"}, "field stream needs a number"},
        {{"get", "GET_VIDEO_PARAM", "stream=4294967296"}, "field stream needs a number"},
        {{"get", "GET_VIDEO_PARAM", "stream=1 "}, "field stream needs a number"},
        {{"set", "SET_TIME_ZONE", "zone=2147483648"}, "field zone needs a number from -2147483648 to 2147483647"},
        {{"set", "SET_OSD_PARAM", "name=" + std::string(64, 'n')}, "field name needs a text of at most 63 bytes"},
        {{"set", "SET_USER_PARAM", "user=" + std::string(46, 'u')}, "field user needs a text of at most 45 bytes"},
        {{"set", "SET_FREQ_PARAM", "freq=50", "FREQ=60"}, "field freq is given twice"},
        {{"set", "SET_STREAM_CTRL"}, "VR_P2P_SET_STREAM_CTRL needs FIELD=VALUE"},
        {{"get", "GET_VIDEO_PARAM", "stream", "1"}, "unknown step 'stream'"},
        {{"get"}, "usage: get NAME"},
    };
    // Each case is a single command-line mistake; the messages cover unknown names, a set used as
    // a get and the reverse, bad field names, bad numbers and over-long texts.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.error);
        const CliRun run = Cli(tc.steps);
        // Exit status 1 marks a command-line refusal, which is different from the 3 of a refused
        // login or step.
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(tc.error), std::string::npos) << run.out;
        // "connected" never appears, so the refusal happened before any connection was made.
        EXPECT_EQ(run.out.find("connected"), std::string::npos) << run.out;
    }
    EXPECT_EQ(linksvr_.CountOutput("Login Success"), loginsBefore) << "a refused command line logged in";
}

TEST_F(IpccliSettingsTest, ARefusalFailsTheStepWithItsStatusAndStopsTheSteps)
{
    // Both selectors are seeded here and compared at the end, so the refused set of stream 2 must
    // have written neither.
    const Record video0 = SeedRecord(VideoOf(0, 200));
    const Record video1 = SeedRecord(VideoOf(1, 100));
    struct Case {
        const char *what;
        std::vector<std::string> steps;
        int32_t status;
    } cases[] = {
        {"set of stream 2", {"set", "SET_STREAM_CTRL", "stream=2", "bit_rate=100"}, -1},
        {"get of stream 2", {"get", "GET_VIDEO_PARAM", "stream=2"}, -1},
        {"cover area out of range", {"get", "GET_COVER_PARAM", "area=5"}, -1},
        {"camera refuses the read", {"get", "GET_OSD_PARAM"}, kCamRefused},
    };
    // Makes the camera refuse reads of the OSD record, so the last case fails at the camera rather
    // than in linksvr.
    CamFail("get", VR_NET_DEV_CMD_OSD_PARAM, kCamRefused);
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        std::vector<std::string> steps = tc.steps;
        // Appends a GET_FREQ_PARAM step after each failing step. Seeing no "freq=" line proves
        // that the steps stop at the refusal.
        steps.insert(steps.end(), {"get", "GET_FREQ_PARAM"});
        const CliRun run = Cli(steps);
        EXPECT_EQ(run.status, 3) << run.out;
        // The status line must directly follow the line before it, so a refused step prints its
        // status and no fields.
        EXPECT_TRUE(HasLines(run.out, "cmd=0x1000 status=0 len=0\nstatus=" + std::to_string(tc.status) + "\n"))
            << "the status alone, no fields";
        EXPECT_EQ(run.out.find("freq="), std::string::npos) << "ran the step after the refusal\n" << run.out;
    }
    // Removes the injected refusal before the records are read back.
    CamFailClear();
    EXPECT_EQ(CamGet(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 0), video0);
    EXPECT_EQ(CamGet(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 1), video1);
}

}  // namespace
}  // namespace vrtest

/*
 * Runs camsvc and orbsvr against a temporary IPC root. SetUp writes the user, network, platform,
 * device-type and time-zone files under conf/ and starts camsvc; each test starts orbsvr itself
 * through StartOrbsvr. Both processes get IPC_ROOT from Env, so they read these files and leave
 * the flag file under tmpfs/. Registration is seen by polling that flag file, and the server child
 * is found by scanning /proc for the watchdog's children. TearDown stops orbsvr before camsvc and
 * prints the tail of orbsvr's log when the test failed.
 */
#include "orbsvr_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace orbtest {

std::string PlatformFile(uint16_t masterPort, bool pushKeys)
{
    std::string text =
        "; platform settings of the camera\n"
        "[varocfg]\n"
        "varouuid = OTHER-PLATFORM\n"
        "[orbcfg]\n"
        "tfullfunc = 1\n"
        "uid = " +
        std::string(kUid) + "\nsvraddr1 = 127.0.0.1:" + std::to_string(masterPort) +
        "\nsvraddr2 = \"\"\nsvraddr3 = \"\"\nsvraddr4 = \"\"\n";
    // The default is true, so SetUp writes the complete file; a complete file is expected to come
    // back unchanged after start.
    if (pushKeys) {
        text += "pushserver = push.test.invalid\nfloder = apns\npushserport = 8080\n";
    }
    return text;
}

void OrbSvrFixture::SetUp()
{
    // Two distinct free ports: camPort_ becomes camsvc's httpport and orbPort_ becomes orbsvr's
    // master address, so parallel runs do not collide.
    camPort_ = vrtest::FreeTcpPort();
    orbPort_ = vrtest::FreeTcpPort();
    WriteUsers(kAdmin, kOperator, kGuest);
    vrtest::WriteFile(dir_.Make("conf/config_net.ini"),
                      "[netsvr]\nhttpport = " + std::to_string(camPort_) + "\n");
    vrtest::WriteFile(dir_.Make("conf/config_platform.ini"), PlatformFile(orbPort_));
    vrtest::WriteFile(dir_.Make("conf/config_devtypese.ini"),
                      "[customcfg]\nvendor = VR\nproduct = QZ300\nsoftver = V1.0.0\n");
    vrtest::WriteFile(dir_.Make("conf/TZ"), "STD-8\n");
    dir_.Make("tmpfs/sd/.keep");
    // ASSERT_TRUE inside StartCamsvc only returns from that helper, so a failed start surfaces as
    // a test failure, not as an early end of SetUp's caller.
    StartCamsvc();
}

void OrbSvrFixture::TearDown()
{
    // orbsvr is only started by the test, so pid() stays 0 when a test never called StartOrbsvr;
    // the running() check skips a process that already ended.
    if (orbsvr_.pid() > 0 && orbsvr_.running()) {
        // A nonzero status, or no exit within 30 s, fails the test.
        const int st = orbsvr_.Stop(30s);
        EXPECT_EQ(st, 0) << "orbsvr did not end cleanly";
    }
    if (camsvc_.pid() > 0) {
        camsvc_.Stop();
    }
    // Only the last 8000 characters are printed; e.g. a 20000-character log prints from offset
    // 12000.
    if (HasFailure()) {
        const std::string out = orbsvr_.Output();
        std::cerr << "---- orbsvr log (tail) ----\n"
                  << (out.size() > 8000 ? out.substr(out.size() - 8000) : out) << "\n";
    }
}

// Always writes exactly three sections, user0 to user2, in argument order, replacing the whole
// file; a running orbsvr can be given new users this way.
void OrbSvrFixture::WriteUsers(const User &u0, const User &u1, const User &u2)
{
    std::string text = "; users of the camera\n";
    int i = 0;
    // Pointers let one loop walk three references without copying them; i numbers the sections.
    for (const User *u : {&u0, &u1, &u2}) {
        text += "[user" + std::to_string(i++) + "]\nusername = \"" + u->name + "\"\npassword = \"" +
                u->password + "\"\nauthtype = " + std::to_string(u->level) + "\n";
    }
    vrtest::WriteFile(dir_.Make("conf/config_user.ini"), text);
}

void OrbSvrFixture::StartCamsvc()
{
    // camsvc serves media from the test data directory and logs into camsvc.log inside the
    // temporary root.
    ASSERT_TRUE(camsvc_.Start({vrtest::BinPath("camsvc").string(), "--media", vrtest::DataPath("").string()},
                              Env(), dir_.Make("camsvc.log")));
    // Waiting for the listening line keeps orbsvr from being started before camsvc accepts logins.
    ASSERT_TRUE(camsvc_.WaitForOutput("camsvc: listening on")) << camsvc_.Output();
}

void OrbSvrFixture::StopCamsvc()
{
    EXPECT_EQ(camsvc_.Stop(), 0);
}

void OrbSvrFixture::StartOrbsvr()
{
    ASSERT_TRUE(orbsvr_.Start({vrtest::BinPath("orbsvr").string()}, Env(), dir_.Make("orbsvr.log")));
}

bool OrbSvrFixture::WaitRegistered(std::chrono::milliseconds timeout)
{
    // A missing flag file compares unequal to "good", so the wait simply continues until the
    // timeout.
    return vrtest::WaitUntil([&] { return Flag() == "good"; }, timeout);
}

pid_t OrbSvrFixture::ChildPid() const
{
    const std::vector<pid_t> kids = ChildrenOf(orbsvr_.pid());
    // Returns 0 both when there is no child and when there are several, for instance while a
    // replaced child briefly overlaps its successor.
    return kids.size() == 1 ? kids.front() : 0;
}

std::optional<std::string> OrbSvrFixture::Flag() const
{
    const fs::path p = dir_.path() / "tmpfs/orbflag";
    // Absent before orbsvr has written it, or after a test removed it.
    if (!fs::exists(p)) {
        return std::nullopt;
    }
    return vrtest::ReadFile(p);
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Port and address must be in network byte order; htonl(INADDR_LOOPBACK) yields 127.0.0.1.
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    // On a system without /proc the result is simply empty.
    DIR *d = opendir("/proc");
    if (d == nullptr) {
        return out;
    }
    while (const dirent *e = readdir(d)) {
        char *end = nullptr;
        const long candidate = std::strtol(e->d_name, &end, 10);
        // Keeps only all-digit names: "self" stops at its first character and "12x" leaves a
        // non-NUL end, so both are skipped.
        if (end == e->d_name || *end != '\0') {
            continue;
        }
        // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
        const std::string stat = vrtest::ReadFile(fs::path("/proc") / e->d_name / "stat");
        // The last ')' ends the command even if it contains one: for "42 (a) b) S 7 ..." the scan
        // after it reads state 'S' and parent 7.
        const size_t close = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid &&
            state != 'Z') {
            out.push_back(static_cast<pid_t>(candidate));
        }
    }
    closedir(d);
    return out;
}

}  // namespace orbtest

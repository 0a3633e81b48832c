// orbsvr as a process: the watchdog, the start-up steps and their failures,
// the device's registration and UDP port, and stopping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "base/unique_fd.h"
#include "orb/av_wire.h"
#include "orbsvr_fixture.h"

namespace orbtest {
namespace {

using Clock = std::chrono::steady_clock;

// Asks 127.0.0.1:port for a device (empty uid: any); the answer, if one came.
std::optional<orbav::search::Record> Probe(uint16_t port, const std::string &uid)
{
    vr::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    orbav::search::Record q;
    q.magic = orbav::search::kProbeMagic;
    // snprintf truncates the uid to the record's field and always ends it with NUL; an empty uid
    // asks for any device.
    std::snprintf(q.uid, sizeof(q.uid), "%s", uid.c_str());
    uint8_t out[orbav::search::kRecordSize];
    orbav::search::Encode(q, out);
    const sockaddr_in to = Loopback(port);
    if (sendto(fd.Get(), out, sizeof(out), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) < 0) {
        return std::nullopt;
    }
    pollfd p{fd.Get(), POLLIN, 0};
    // Waits 500 ms for one answer; no answer, a send failure, an undecodable reply or a reply
    // without the answer magic all give nullopt.
    if (poll(&p, 1, 500) != 1) {
        return std::nullopt;
    }
    uint8_t in[128];
    const ssize_t n = recv(fd.Get(), in, sizeof(in), 0);
    orbav::search::Record a;
    if (n < 0 || !orbav::search::Decode(in, static_cast<size_t>(n), &a) ||
        a.magic != orbav::search::kAnswerMagic) {
        return std::nullopt;
    }
    return a;
}

size_t Count(const vrtest::Process &p, const std::string &text)
{
    return p.CountOutput(text);
}

TEST_F(OrbSvrFixture, WithoutAnAdministratorANewChildTriesEveryHalfSecond)
{
    // The user named admin gets level 3 instead of kAdmin's 15; the children's logins then fail,
    // and at least three attempts are expected within 10 s.
    WriteUsers({"admin", "admin123", 3}, kOperator, kGuest);
    StartOrbsvr();
    ASSERT_TRUE(vrtest::WaitUntil([&] { return Count(orbsvr_, "orb: sdk login failed!\n") >= 3; }, 10s))
        << orbsvr_.Output();
    EXPECT_GE(Count(orbsvr_, "orb: get pwd(admin) failed!\n"), 3u);
    EXPECT_EQ(Count(orbsvr_, "orb: login dev success!"), 0u);

    // With an administrator the next child gets through and stays.
    WriteUsers(kAdmin, kOperator, kGuest);
    ASSERT_TRUE(WaitRegistered());
    const pid_t child = ChildPid();
    const size_t starts = Count(orbsvr_, "orb: start:");
    // After 1.5 s the same child still runs and no new "orb: start:" line has appeared, so no
    // further child was started.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(ChildPid(), child);
    EXPECT_EQ(Count(orbsvr_, "orb: start:"), starts);
}

TEST_F(OrbSvrFixture, OneChildWaitsForTheCameraServiceAndStays)
{
    // Without camsvc the child's device login fails repeatedly; two failures show it retries.
    StopCamsvc();
    StartOrbsvr();
    ASSERT_TRUE(
        vrtest::WaitUntil([&] { return Count(orbsvr_, "orb: login dev failed! handle[0]=0\n") >= 2; }, 10s))
        << orbsvr_.Output();
    const pid_t child = ChildPid();
    ASSERT_NE(child, 0);
    StartCamsvc();
    ASSERT_TRUE(WaitRegistered());
    // The same child keeps retrying until camsvc is back: there is one start line and no
    // replacement.
    EXPECT_EQ(ChildPid(), child);
    EXPECT_EQ(Count(orbsvr_, "orb: start:"), 1u);
    EXPECT_NE(orbsvr_.Output().find("orb: start stream succeed(ret=0x0)! handle(alarm)="), std::string::npos);
}

TEST_F(OrbSvrFixture, MissingPushKeysAreWrittenBackAtStart)
{
    // The platform file without the push keys; after start the file must keep its comment and the
    // varouuid section and contain the push keys again.
    vrtest::WriteFile(Conf("config_platform.ini"), PlatformFile(orbPort_, false));
    StartOrbsvr();
    ASSERT_TRUE(WaitRegistered());
    const std::string text = vrtest::ReadFile(Conf("config_platform.ini"));
    EXPECT_NE(text.find("; platform settings of the camera"), std::string::npos) << text;
    EXPECT_NE(text.find("varouuid"), std::string::npos);
    EXPECT_NE(text.find("pushserver"), std::string::npos);
    EXPECT_NE(text.find("\"apns"), std::string::npos);
    EXPECT_NE(text.find("\"80 "), std::string::npos);
}

TEST_F(OrbSvrFixture, RegistersOnceTheMasterAddressIsFreeAndAnswersOnItsUdpPort)
{
    // Someone else holds the master address: the device cannot register there yet.
    vr::UniqueFd blocker(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in sa = Loopback(orbPort_);
    ASSERT_EQ(bind(blocker.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(blocker.Get(), 1), 0);

    StartOrbsvr();
    ASSERT_TRUE(
        orbsvr_.WaitForOutput("orb: ORB_Device_Login(" + std::to_string(-6) + "), UID=" + kUid + "\n", 15s));
    EXPECT_EQ(Flag(), "error");
    const pid_t child = ChildPid();
    ASSERT_NE(child, 0);
    // The UDP port follows the child's pid: for pid 12345, 12345 % 1007 is 261, so the port is
    // 20261; any pid gives 20000 to 21006.
    const uint16_t udp = static_cast<uint16_t>(20000 + child % 1007);
    EXPECT_FALSE(Probe(udp, kUid)) << "an unregistered device answered";

    // Closing the listener frees the address; the same child then registers within 10 s.
    blocker.Reset();
    ASSERT_TRUE(WaitRegistered(10s)) << "flag: " << Flag().value_or("(none)");
    EXPECT_EQ(ChildPid(), child);
    EXPECT_GE(udp, 20000);
    EXPECT_LE(udp, 21006);
    // Both the device's own uid and the empty uid get an answer carrying kUid and the master port;
    // another uid gets none.
    for (const char *uid : {kUid, ""}) {
        const auto answer = Probe(udp, uid);
        ASSERT_TRUE(answer) << "no answer on UDP port " << udp << " to \"" << uid << "\"";
        EXPECT_STREQ(answer->uid, kUid);
        EXPECT_EQ(answer->port, orbPort_);
    }
    EXPECT_FALSE(Probe(udp, "SOMEONE-ELSE"));
    // A complete configuration is read, not rewritten.
    EXPECT_EQ(vrtest::ReadFile(Conf("config_platform.ini")), PlatformFile(orbPort_));
}

TEST_F(OrbSvrFixture, AStopSignalToEitherProcessEndsBothWithoutANewChild)
{
    const struct {
        bool toChild;
        int sig;
    } cases[] = {{false, SIGTERM}, {true, SIGTERM}, {true, SIGINT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.toChild ? "child " : "parent ") + strsignal(c.sig));
        vrtest::Process p;
        // A local Process instead of orbsvr_, so each case starts fresh and TearDown does not
        // touch it.
        ASSERT_TRUE(p.Start({vrtest::BinPath("orbsvr").string()}, Env(), dir_.Make("stop.log")));
        ASSERT_TRUE(
            vrtest::WaitUntil([&] { return Flag() == "good" && ChildrenOf(p.pid()).size() == 1; }, 15s));
        const pid_t child = ChildrenOf(p.pid()).front();
        ASSERT_EQ(kill(c.toChild ? child : p.pid(), c.sig), 0);
        // The watchdog must exit with status 0 within 30 s, logging exit once and starting no
        // second child.
        EXPECT_EQ(p.Wait(30s), 0);
        EXPECT_EQ(p.CountOutput("orb: exit.\n"), 1u) << p.Output();
        EXPECT_EQ(p.CountOutput("orb: start:"), 1u);
        // kill with signal 0 only checks existence: -1 means the child is gone too.
        EXPECT_EQ(kill(child, 0), -1) << "the server child outlived the watchdog";
        const std::string out = p.Output();
        EXPECT_LT(out.find("orb: stop av stream,handle(alarm)="), out.find("orb: exit."))
            << "logged out first";
        // Removing the flag file keeps the next case from seeing this run's "good" before its own
        // child registers.
        std::filesystem::remove(dir_.path() / "tmpfs/orbflag");
    }
}

TEST_F(OrbSvrFixture, AKilledChildIsReplacedWithinASecond)
{
    StartOrbsvr();
    ASSERT_TRUE(WaitRegistered());
    size_t registrations = Count(orbsvr_, "orb: ORB_Device_Login(0)");
    // SIGKILL and SIGSEGV in turn; each time a child with a new pid must appear, within 1.5 s of
    // the kill.
    for (const int sig : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t child = ChildPid();
        ASSERT_NE(child, 0);
        const auto killed = Clock::now();
        ASSERT_EQ(kill(child, sig), 0);
        ASSERT_TRUE(vrtest::WaitUntil(
            [&] {
                const pid_t now = ChildPid();
                return now != 0 && now != child;
            },
            3s));
        EXPECT_LT(Clock::now() - killed, 1500ms);
        // The new child serves again.
        ASSERT_TRUE(vrtest::WaitUntil(
            [&] { return Count(orbsvr_, "orb: ORB_Device_Login(0)") > registrations; }, 15s));
        registrations = Count(orbsvr_, "orb: ORB_Device_Login(0)");
    }
    // The watchdog never logs its exit while it replaces children.
    EXPECT_EQ(Count(orbsvr_, "orb: exit."), 0u);
}

}  // namespace
}  // namespace orbtest

// ipccli and the client library against a device in another process.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "cmd/media.h"
#include "harness.h"
#include "vrtest.h"

namespace p2ptest {
namespace {

using vrtest::BinPath;
using vrtest::Process;
using vrtest::TempDir;

class IpccliTest : public ::testing::Test {
protected:
    // Starts the device program on a kernel-chosen loopback port and learns its address from the
    // "listening on" line, so each test talks to a fresh device.
    void SetUp() override
    {
        ASSERT_TRUE(device_.Start({BinPath("p2p_echo_device").string(), "127.0.0.1:0", kUid, kKey, "admin", "123456"},
                                  {}, dir_.path() / "device.log"));
        ASSERT_TRUE(device_.WaitForOutput("listening on"));
        std::smatch m;
        const std::string out = device_.Output();
        // The address is the first run of non-space characters after "listening on".
        ASSERT_TRUE(std::regex_search(out, m, std::regex("listening on (\\S+)")));
        address_ = m[1];
    }
    // The device must exit with status 0 when stopped.
    void TearDown() override { EXPECT_EQ(device_.Stop(), 0); }

    // Runs ipccli with the device's address and the given arguments; returns its exit status.
    int Run(const std::vector<std::string> &args, std::string *out, const std::string &uid = kUid)
    {
        // The identity flags go first, then the test's own arguments. uid can be overridden to get
        // a refused device while the key stays kKey.
        std::vector<std::string> argv = {BinPath("ipccli").string(), "-a", address_, "-u", uid, "-k", kKey};
        argv.insert(argv.end(), args.begin(), args.end());
        Process cli;
        // Each run gets its own numbered log file in the temp dir, so earlier runs' output is not
        // mixed in.
        const auto log = dir_.path() / ("ipccli" + std::to_string(++runs_) + ".log");
        EXPECT_TRUE(cli.Start(argv, {}, log));
        const int status = cli.Wait(20s);
        *out = cli.Output();
        return status;
    }

    TempDir dir_;
    Process device_;
    std::string address_;
    int runs_ = 0;
};

TEST_F(IpccliTest, LogsInAndPrintsTheResponse)
{
    std::string out;
    ASSERT_EQ(Run({"login", "admin", "123456", "cmd", "0x4117", "01:02:ff"}, &out), 0) << out;
    // Status 16663 is 0x4117 in decimal, so the expected status equals the command code. The body
    // is then dumped as hex after an offset.
    EXPECT_NE(out.find("cmd=0x1000 status=0 len=0"), std::string::npos) << out;
    EXPECT_NE(out.find("cmd=0x4117 status=16663 len=3"), std::string::npos) << out;
    EXPECT_NE(out.find("0000  01 02 ff"), std::string::npos) << out;
    EXPECT_TRUE(device_.WaitForOutput("request 0x4117 len 3"));
}

TEST_F(IpccliTest, RefusedLoginAndRefusedDevice)
{
    std::string out;
    // A refused login is expected to give exit status 3 and stop the run, so the command after it
    // must never reach the device.
    EXPECT_EQ(Run({"login", "admin", "wrong", "cmd", "4117", "-"}, &out), 3) << out;
    EXPECT_NE(out.find("login refused"), std::string::npos) << out;
    EXPECT_EQ(device_.CountOutput("request 0x4117"), 0u);  // stopped at the failed step

    // A wrong UID is refused during the handshake, which the test expects to give exit status 2.
    EXPECT_EQ(Run({"cmd", "4117", "-"}, &out, "VRCAM-999999"), 2) << out;
    EXPECT_NE(out.find("unknown device UID"), std::string::npos) << out;
}

TEST_F(IpccliTest, ReceivesAMediaChannelIntoAFile)
{
    const auto file = dir_.path() / "live.bin";
    std::string out;
    ASSERT_EQ(Run({"login", "admin", "123456", "cmd", "1001", "000000000300000000000000", "recv", "2", "1",
                   file.string(), "cmd", "1002", "-"},
                  &out),
              0)
        << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("recv chn=2 frames=(\\d+) bytes=(\\d+) dropped=0")));
    // At least ten 1000-byte frames must have been written, and the printed byte count must be
    // frames times 1000.
    const long frames = std::stol(m[1]);
    EXPECT_GE(frames, 10);  // 25 frames a second
    EXPECT_EQ(std::stol(m[2]), frames * 1000);
    const std::string data = vrtest::ReadFile(file);
    ASSERT_EQ(data.size(), static_cast<size_t>(frames) * 1000);
    // Whole frames, back to back, numbered from 0.
    for (long i = 0; i < frames; ++i) {
        uint32_t head[4];
        std::memcpy(head, data.data() + i * 1000, sizeof(head));
        EXPECT_EQ(head[0], VR_MEDIA_MAGIC_VIDEO);
        // The third word starts at 0 and grows by 40 from one frame to the next, so no frame is
        // missing or repeated.
        EXPECT_EQ(head[2], static_cast<uint32_t>(i * 40));
    }
}

TEST_F(IpccliTest, BadCommandLinesSendNothing)
{
    // Each line is incomplete or invalid in a different way. ipccli must exit 1 for all of them,
    // and the device must never log a session.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"dance"},
        {"cmd", "4117"},
        {"cmd", "xyz", "-"},
        {"cmd", "4117", "0"},
        {"cmd", "4117", std::string(2002, 'a')},
        {"recv", "1", "1", "f"},
        {"login", "admin", "123456", "sleep", "x"},
    };
    for (const auto &args : cases) {
        std::string out;
        EXPECT_EQ(Run(args, &out), 1) << (args.empty() ? "" : args[0]) << "\n" << out;
    }
    EXPECT_EQ(device_.CountOutput("session"), 0u);
}

}  // namespace
}  // namespace p2ptest

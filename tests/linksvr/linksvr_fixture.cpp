/*
 * Starts and stops the camera-service simulator and linksvr in a temporary IPC root, and gives
 * tests helpers to reach them. SetUp writes the configuration files, starts the simulator, waits
 * until it reports ready, and only then starts linksvr, which logs in to the camera service when
 * it starts. TearDown stops linksvr and then the simulator, and prints the end of linksvr's log
 * when the test failed. Client helpers connect over the P2P port from Address(), and CamCtl drives
 * the running simulator through its "ctl" command. The byte helpers read and write little-endian
 * 32-bit words as the live-frame header and request bodies use them.
 */
#include "linksvr_fixture.h"

#include <sys/wait.h>

#include <cstring>
#include <iostream>

namespace vrtest {

using vr::client::P2PClient;
using vr::client::Response;

void LinkSvrFixture::SetUp()
{
    // Both ports are picked per test. The camera port goes into config_net.ini and the P2P port
    // into Address().
    camPort_ = FreeTcpPort();
    p2pPort_ = FreeTcpPort();
    WriteUserFile(kAdmin, kOperator, kGuest);
    WriteFile(dir_.Make("conf/config_net.ini"), "[netsvr]\nhttpport = " + std::to_string(camPort_) + "\n");
    // The platform configuration gives linksvr the device UID, the P2P server address and the key
    // that clients also use.
    WriteFile(dir_.Make("conf/config_platform.ini"),
              "; P2P platform of the camera\n[varocfg]\nvarouuid = " + std::string(kDeviceUid) +
                  "\nvarosvraddr = " + Address() + "\nvarocrckey = " + kDeviceKey +
                  "\nvaropuship = \"\"\nvaromode = 0\n");
    WriteFile(dir_.Make("conf/config_devtypese.ini"), "[customcfg]\nlamp_flag = 0\ninput_alarm_flag = 0\n");
    WriteFile(dir_.Make("conf/TZ"), "STD-8\n");
    dir_.Make("tmpfs/sd/.keep");
    // The simulator must be ready before linksvr starts, because linksvr logs in to the camera
    // service as it starts.
    StartCamsvc();
    StartLinksvr();
}

void LinkSvrFixture::TearDown()
{
    // A test may already have stopped linksvr, or it may have ended by a signal, so it is stopped
    // only while a process is known.
    if (linksvr_.pid() > 0) {
        const int st = linksvr_.Stop(10s);
        // The log is cut to its first 20000 characters to keep the failure message bounded.
        EXPECT_EQ(st, 0) << "linksvr did not end cleanly:\n" << linksvr_.Output().substr(0, 20000);
    }
    camsvc_.Stop();
    if (HasFailure()) {
        const std::string out = linksvr_.Output();
        // Only the last 8000 characters are printed, which is where a failure usually shows.
        std::cerr << "---- linksvr log (tail) ----\n"
                  << (out.size() > 8000 ? out.substr(out.size() - 8000) : out) << "\n";
    }
}

void LinkSvrFixture::WriteUserFile(const CameraUser &u0, const CameraUser &u1, const CameraUser &u2)
{
    std::string text = "; users of the camera\n";
    int i = 0;
    for (const CameraUser *u : {&u0, &u1, &u2}) {
        // Writes sections user0, user1 and user2 in argument order. Each user's level is written
        // as its authtype.
        text += "[user" + std::to_string(i++) + "]\nusername = \"" + u->name + "\"\npassword = \"" + u->password +
                "\"\nauthtype = " + std::to_string(u->level) + "\n";
    }
    WriteFile(dir_.Make("conf/config_user.ini"), text);
}

void LinkSvrFixture::StartCamsvc()
{
    ASSERT_TRUE(camsvc_.Start({BinPath("camsvc").string(), "--media", DataPath("").string()}, Env(),
                              dir_.Make("camsvc.log")));
    // Polls "ctl state" until it exits with status 0, for up to 10 s; the simulator's output goes
    // into the failure message.
    ASSERT_TRUE(WaitUntil(
        [&] {
            int st = -1;
            CamCtl("state", &st);
            return st == 0;
        },
        10s))
        << camsvc_.Output();
}

void LinkSvrFixture::StartLinksvr()
{
    ASSERT_TRUE(linksvr_.Start({BinPath("linksvr").string()}, Env(), dir_.Make("linksvr.log")));
    // The "uAlarmPushHandle=" line in linksvr's output is taken as the sign that the start has
    // finished.
    ASSERT_TRUE(linksvr_.WaitForOutput("uAlarmPushHandle=", 10s)) << linksvr_.Output();
}

std::string LinkSvrFixture::CamCtl(const std::string &args, int *status)
{
    const fs::path out = dir_.path() / "ctl.out";
    // IPC_ROOT points the ctl command at this test's root. args are pasted unquoted, so the shell
    // splits "stall on" into two words. Both output streams go to ctl.out.
    std::string cmd = "IPC_ROOT='" + dir_.path().string() + "' '" + BinPath("camsvc").string() + "' ctl " + args +
                      " > '" + out.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return ReadFile(out);
}

std::unique_ptr<P2PClient> LinkSvrFixture::Connect()
{
    std::unique_ptr<P2PClient> c;
    std::string why;
    const int ret = P2PClient::Connect(Address(), kDeviceUid, kDeviceKey, &c, &why);
    // Prints the reason for the failure. The returned client may be null.
    EXPECT_EQ(ret, 0) << why;
    return c;
}

std::unique_ptr<P2PClient> LinkSvrFixture::ConnectAndLogin()
{
    auto c = Connect();
    if (!c) {
        return c;
    }
    Response r;
    EXPECT_EQ(c->Login(0, kAdmin.name, kAdmin.password, &r), 0);
    EXPECT_EQ(r.status, 0);
    return c;
}

// Retries connecting and logging in as user0, with a 2 s login limit per try, until timeout. A
// client is kept only after a successful login, so the result is null if no try succeeded.
std::unique_ptr<P2PClient> LinkSvrFixture::WaitForLogin(std::chrono::milliseconds timeout)
{
    std::unique_ptr<P2PClient> result;
    WaitUntil(
        [&] {
            std::unique_ptr<P2PClient> c;
            if (P2PClient::Connect(Address(), kDeviceUid, kDeviceKey, &c) != 0) {
                return false;
            }
            Response r;
            if (c->Login(0, kAdmin.name, kAdmin.password, &r, 2s) != 0 || r.status != 0) {
                return false;
            }
            result = std::move(c);
            return true;
        },
        timeout);
    return result;
}

bool ParseLiveFrame(const std::vector<uint8_t> &raw, LiveFrame *out)
{
    if (raw.size() < 16) {
        return false;
    }
    out->magic = GetU32(raw, 0);
    out->len = GetU32(raw, 4);
    out->timestamp = GetU32(raw, 8);
    out->flag = GetU32(raw, 12);
    // The header's length must equal the payload size exactly: a raw frame of 176 bytes needs len
    // 160. On failure, the header fields of out are already overwritten.
    if (out->len != raw.size() - 16) {
        return false;
    }
    out->payload.assign(raw.begin() + 16, raw.end());
    return true;
}

std::vector<uint8_t> U32Body(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            // Little-endian, low byte first: the word 1 becomes 01 00 00 00, and three words make
            // a 12-byte body.
            b.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
    }
    return b;
}

uint32_t GetU32(const std::vector<uint8_t> &b, size_t off)
{
    // A read past the end gives 0, so a reply that is too short reads the same as a real zero
    // field.
    if (off + 4 > b.size()) {
        return 0;
    }
    return static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
           static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

}  // namespace vrtest

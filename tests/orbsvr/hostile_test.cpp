// Bad input on the ORB listener: whatever one peer sends, the server stays up
// and the other phones are served.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "orb/av_wire.h"
#include "orb_client.h"
#include "orbav.h"
#include "orbsvr_fixture.h"

namespace orbtest {
namespace {

using vr::orbclient::OrbClient;
namespace wire = orbav::wire;

// Starts orbsvr and waits for its registration, then opens one well-behaved phone (witness_) that
// has started channel 0 as admin. Each case misbehaves on a separate connection and then checks
// that witness_ is still served.
class HostileTest : public OrbSvrFixture {
public:
    // Used by the attacks of the tables below.
    std::string Master() const { return MasterAddress(); }

    // Connects a new client with the device's UID. On failure the EXPECT records why and a null
    // pointer is returned, so callers ASSERT on it.
    std::unique_ptr<OrbClient> Phone()
    {
        std::unique_ptr<OrbClient> c;
        std::string why;
        EXPECT_EQ(OrbClient::Connect(MasterAddress(), kUid, &c, &why), 0) << why;
        return c;
    }

    // Plain TCP to the ORB port with no handshake at all. A failed connect is recorded, but the
    // descriptor is returned anyway.
    vr::UniqueFd RawConnection()
    {
        vr::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in sa = Loopback(orbPort_);
        EXPECT_EQ(connect(fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)), 0);
        return fd;
    }

    // The phone that behaves: its io-control still reaches the server's handler.
    void ExpectWitnessServed(uint32_t round)
    {
        // Adding the round makes each io-control type unique. For example, round 3 waits for
        // "don't handle[0x70003]", which proves this very message reached the handler and not one
        // from an earlier round.
        const uint32_t type = 0x70000 + round;
        ASSERT_EQ(witness_->SendIoCtrl(0, type, "ok", 2), 0);
        char line[64];
        std::snprintf(line, sizeof(line), "don't handle[0x%X]", type);
        EXPECT_TRUE(orbsvr_.WaitForOutput(line, 5s)) << "the well-behaved phone is no longer served";
    }

protected:
    // Order matters: the server must have registered before a phone can connect, and every case
    // relies on witness_ already having a started channel 0.
    void SetUp() override
    {
        OrbSvrFixture::SetUp();
        StartOrbsvr();
        ASSERT_TRUE(WaitRegistered());
        witness_ = Phone();
        ASSERT_TRUE(witness_);
        ASSERT_EQ(witness_->StartClient(0, "admin", "admin123"), 0);
    }

    std::unique_ptr<OrbClient> witness_;
};

// The header is encoded over the first kHeadSize bytes, and the rest stays filler. For example,
// kind kStart with kStartBody bytes of 0x41 carries a name with no terminating zero.
std::vector<uint8_t> AvMessage(uint8_t kind, uint8_t chn, uint32_t word, size_t bodyLen, uint8_t fill = 0x41)
{
    std::vector<uint8_t> m(wire::kHeadSize + bodyLen, fill);
    wire::EncodeHead(m.data(), wire::Head{kind, chn, word});
    return m;
}

// For each case: open a new phone, misbehave, expect the phone to be disconnected within 5 s when
// dropped is set, then check the witness. At the end a single "orb: start:" line shows the server
// process was never restarted.
TEST_F(HostileTest, ABrokenPeerIsDroppedAndTheOthersAreServed)
{
    const struct {
        const char *what;
        bool dropped;  // the device ends the attacker's session
        std::function<void(HostileTest &, OrbClient &)> attack;
    } cases[] = {
        {"io-control longer than the device takes", true,
         [](HostileTest &, OrbClient &c) {
             // The 2000-byte io-control body is more than the device takes.
             const auto m = AvMessage(wire::kIoCtrl, 0, 0x1FF, 2000);
             c.SendRaw(wire::kCtrlChannel, m.data(), m.size());
         }},
        {"a megabyte on the control channel", true,
         [](HostileTest &, OrbClient &c) {
             // A megabyte of 0x55 with no valid header framing.
             const std::vector<uint8_t> m(1 << 20, 0x55);
             c.SendRaw(wire::kCtrlChannel, m.data(), m.size());
         }},
        {"unknown message kind", true,
         [](HostileTest &, OrbClient &c) {
             const auto m = AvMessage(9, 0, 0, 4);
             c.SendRaw(wire::kCtrlChannel, m.data(), m.size());
         }},
        {"channel number out of range", true,
         [](HostileTest &, OrbClient &c) {
             // Channel 200 lies outside the range the device serves.
             const auto m = AvMessage(wire::kIoCtrl, 200, 1, 4);
             c.SendRaw(wire::kCtrlChannel, m.data(), m.size());
         }},
        {"start with an unterminated name", true,
         [](HostileTest &, OrbClient &c) {
             const auto m = AvMessage(wire::kStart, 0, 0, wire::kStartBody);
             c.SendRaw(wire::kCtrlChannel, m.data(), m.size());
         }},
        // Nobody reads the uplink while no speaker runs: what arrives there is
        // held, the oldest dropped, within the transport's bound.
        {"video from the phone", false,
         [](HostileTest &, OrbClient &c) {
             const auto m = AvMessage(wire::kVideo, 0, 0, 100);
             c.SendRaw(wire::kUplinkChannel, m.data(), m.size());
         }},
        {"a channel the phone may not send on", true,
         [](HostileTest &, OrbClient &c) { c.SendRaw(3, "xyz", 3); }},
        {"io-controls before any start, then a flood after it", false,
         [](HostileTest &, OrbClient &c) {
             // Up to 3000 maximum-size io-controls follow the start. The loop stops early if the
             // connection ends, and since dropped is false, being cut off is allowed; only the
             // witness is checked.
             for (int i = 0; i < 50; ++i) {
                 c.SendIoCtrl(0, 0x600, "x", 1);
             }
             ASSERT_EQ(c.StartClient(0, "admin", "admin123"), 0);
             const std::vector<uint8_t> payload(ORBAV_IOCTRL_MAX, 0x42);
             for (int i = 0; i < 3000 && c.connected(); ++i) {
                 c.SendIoCtrl(0, 0x601, payload.data(), payload.size());
             }
         }},
        {"starts of every channel and stops without starts", false,
         [](HostileTest &, OrbClient &c) {
             // Each start uses wrong credentials and a 1 ms time-out, and the results are ignored.
             // Each stop follows, then audio goes on channel 5, which was never started.
             for (uint8_t chn = 0; chn < wire::kChannels; ++chn) {
                 c.StartClient(chn, "x", "y", nullptr, std::chrono::milliseconds(1));
                 c.Stop(chn);
             }
             c.SendAudio(5, wire::FrameInfo{}, "abc", 3);
         }},
    };
    // Rounds count from 1, so every case's witness message has a type of its own.
    uint32_t round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto attacker = Phone();
        ASSERT_TRUE(attacker);
        c.attack(*this, *attacker);
        if (c.dropped) {
            EXPECT_TRUE(vrtest::WaitUntil([&] { return !attacker->connected(); }, 5s))
                << "the attacker stays";
        }
        ExpectWitnessServed(++round);
        // Closes this phone before the next case opens another.
        attacker.reset();
    }
    EXPECT_EQ(orbsvr_.CountOutput("orb: start:"), 1u) << "the server child was replaced";
}

// Misbehaviour at the connection level, before any session exists.
TEST_F(HostileTest, BrokenHandshakesAndAConnectionFloodLeaveTheListenerServing)
{
    const struct {
        const char *what;
        std::function<void(HostileTest &)> attack;
    } cases[] = {
        {"raw bytes instead of a handshake",
         [](HostileTest &t) {
             auto fd = t.RawConnection();
             const std::string junk(512, '\xA5');
             (void)!write(fd.Get(), junk.data(), junk.size());
         }},
        {"half a handshake, then silence",
         [](HostileTest &t) {
             auto fd = t.RawConnection();
             // Reads up to 24 bytes that the listener sends first, answers with 60 zero bytes and
             // holds the connection for 200 ms.
             uint8_t challenge[24];
             (void)!read(fd.Get(), challenge, sizeof(challenge));
             const std::string half(60, '\0');
             (void)!write(fd.Get(), half.data(), half.size());
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
         }},
        {"a hundred connections that never finish the handshake",
         [](HostileTest &t) {
             {
                 // All hundred connections stay open inside this block while the witness is
                 // checked. Leaving the block closes them.
                 std::vector<vr::UniqueFd> held;
                 for (int i = 0; i < 100; ++i) {
                     held.push_back(t.RawConnection());
                 }
                 // Sessions that exist go on meanwhile.
                 t.ExpectWitnessServed(99);
             }
             // Once they are gone, a new phone gets through again.
             ASSERT_TRUE(vrtest::WaitUntil(
                 [&] {
                     std::unique_ptr<OrbClient> c;
                     return OrbClient::Connect(t.Master(), kUid, &c) == 0 &&
                            c->StartClient(0, "admin", "admin123") == 0;
                 },
                 10s));
         }},
        {"wrong UID",
         [](HostileTest &t) {
             std::unique_ptr<OrbClient> c;
             std::string why;
             // A UID other than the device's must not connect.
             EXPECT_NE(OrbClient::Connect(t.Master(), "NOT-THIS-DEVICE", &c, &why), 0);
         }},
    };
    // Starting at 100 gives types 0x70065 and up, which differ from the earlier test's types and
    // from 0x70063, used for round 99 inside the flood case.
    uint32_t round = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.attack(*this);
        ExpectWitnessServed(++round);
    }
    EXPECT_EQ(orbsvr_.CountOutput("orb: start:"), 1u);
}

}  // namespace
}  // namespace orbtest

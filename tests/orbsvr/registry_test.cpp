// The ten client slots, and the detaching of live video against a real
// camera service: which camera streams stop when a client leaves.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "core/orb_flags.h"
#include "device/devif.h"
#include "libdevnet.h"
#include "registry/client_registry.h"
#include "vrtest.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ClientSlots, TenClientsThenTheEleventhIsRefused)
{
    // Resets the in-process registry globals (stClientSlot, s32OnlineNum) that every step below
    // reads; stdout is captured so the logged lines can be checked at the end.
    VR_ORB_Registry_Init();
    testing::internal::CaptureStdout();
    // AV indexes 100 to 109 fill the ten slots 0 to 9 in order, so 110 finds no free slot and gets
    // -1.
    for (int av = 100; av < 110; ++av) {
        EXPECT_EQ(register_to_client(av), 0);
    }
    EXPECT_EQ(register_to_client(110), -1);
    EXPECT_EQ(s32OnlineNum, 10);

    // A freed slot is the first free one again, with its fields reset.
    stClientSlot[3].s32QualityLevel = 5;
    stClientSlot[3].s32Channel = 2;
    stClientSlot[3].bAudioOn = 1;
    EXPECT_EQ(unregister_to_client(103), 0);
    EXPECT_EQ(s32OnlineNum, 9);
    EXPECT_EQ(register_to_client(110), 0);
    // 110 lands in slot 3, the lowest free slot, not at the end of the table.
    EXPECT_EQ(VR_ORB_FindSlot(110), 3);
    EXPECT_EQ(stClientSlot[3].s32QualityLevel, VR_ORB_QUALITY_DEFAULT);
    EXPECT_EQ(stClientSlot[3].s32Channel, -1);
    EXPECT_EQ(stClientSlot[3].bAudioOn, 0);

    // Unregistering an AV index that holds no slot fails with -1 and leaves the count unchanged.
    EXPECT_EQ(unregister_to_client(999), -1);
    for (int av : {100, 101, 102, 104, 105, 106, 107, 108, 109, 110}) {
        EXPECT_EQ(unregister_to_client(av), 0);
    }
    // 100 was already freed just above, so a second unregister of it also fails.
    EXPECT_EQ(unregister_to_client(100), -1);
    EXPECT_EQ(s32OnlineNum, 0);
    // Capture ends here, so the audio lines below go to the real stdout.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("orb: register_to_client: failed, max user(avIndex=110)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("orb: unregister_to_client: failed, no avIndex=999\n"), std::string::npos);
    EXPECT_NE(out.find("orb: register_to_client(onlinenum=10)\n"), std::string::npos);
    EXPECT_NE(out.find("orb: unregister_to_client(onlinenum=0)\n"), std::string::npos);

    // The audio switch follows the AV index; an unknown one changes nothing.
    ASSERT_EQ(register_to_client(7), 0);
    VR_ORB_SetAudioOn(7, 1);
    // AV index 8 holds no slot, so slot 1 keeps bAudioOn at 0.
    VR_ORB_SetAudioOn(8, 1);
    EXPECT_EQ(stClientSlot[0].bAudioOn, 1);
    EXPECT_EQ(stClientSlot[1].bAudioOn, 0);
}

// The server's camera-service logins against a real camsvc, with clients
// attached to live video as the video start of a client leaves them.
class VideoDetachTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // camsvc reads its port from config_net.ini under IPC_ROOT, and the SDK login below
        // connects to the same port through u16OrbWebPort.
        port_ = vrtest::FreeTcpPort();
        vrtest::WriteFile(dir_.Make("conf/config_net.ini"),
                          "[netsvr]\nhttpport = " + std::to_string(port_) + "\n");
        const auto users = dir_.Make("conf/config_user.ini");
        vrtest::WriteFile(users, "[user0]\nusername = admin\npassword = pw\nauthtype = 15\n");
        ASSERT_TRUE(cam_.Start({vrtest::BinPath("camsvc").string(), "--media", vrtest::DataPath("").string()},
                               {{"IPC_ROOT", dir_.path().string()}}, dir_.Make("camsvc.log")));
        // camsvc must be listening before the SDK logs in, and the users are loaded before that
        // login.
        ASSERT_TRUE(cam_.WaitForOutput("camsvc: listening on")) << cam_.Output();
        ASSERT_EQ(VR_ORB_Users_Load(users.c_str()), 0);
        u16OrbWebPort = port_;
        ASSERT_EQ(VR_ORB_Devif_SDK_Init(), 0);
        ASSERT_EQ(VR_ORB_Devif_SDK_Login(), 0);
        // Slot state is reset after the login, so each test starts with an empty registry and
        // login handles in stStreamTable.
        VR_ORB_Registry_Init();
    }

    void TearDown() override
    {
        // Turning video off for every client ends each acknowledging thread's wait; without it the
        // joins below would block forever.
        unregister_all_client();  // video off everywhere, so that every stand-in ends
        for (std::thread &t : acks_) {
            t.join();
        }
        // The threads are joined before the logout and camsvc's stop, so none of them still reads
        // a slot afterwards.
        VR_ORB_Devif_SDK_Logout();
        VR_NET_DEV_DeInit();
        cam_.Stop();
    }

    void StartStream(int chn)
    {
        VR_NET_DEV_STREAM_START_S start{};
        start.u32One = 1;
        // The camera stream is not the channel number: the tests expect channel 0 to show up as
        // camera stream 1 and channel 1 as stream 0.
        start.u32Stream = VR_ORB_CameraStreamOf(chn);
        start.u8Content = VR_NET_DEV_CONTENT_AV;
        ASSERT_EQ(VR_NET_DEV_StartStreamExt(stStreamTable[chn].s32LoginHandle, &start), 0);
        // bStarted tells the detach code that this channel's camera stream is running and may have
        // to be stopped.
        stStreamTable[chn].bStarted = 1;
    }

    // A client on AV channel chn: slot, ring buffer, a sender that runs until
    // told to stop, and (ack) a stream callback stand-in that acknowledges video off.
    int Attach(int av, int chn, bool ack = true)
    {
        // Uses EXPECT, not ASSERT, because the function returns a value; a failed registration
        // makes FindSlot's result unusable.
        EXPECT_EQ(register_to_client(av), 0);
        const int slot = VR_ORB_FindSlot(av);
        // A reference into the global table, so the lambdas below stay valid for the whole test.
        VR_ORB_CLIENT_S &s = stClientSlot[slot];
        VR_RING_BUF_S *ring = nullptr;
        EXPECT_EQ(VR_RING_BufferInit(&ring, 4096), 0);
        s.pRing = ring;
        s.s32Channel = chn;
        // The channel's user count is raised by hand to match what the server does when a client
        // starts video; the detach code lowers it again.
        ++stStreamTable[chn].s32Users;
        s.bVideoOn = 1;
        // The sender only idles until the slot's bStop is set or a stop is requested, so the
        // detach code decides when it ends.
        EXPECT_EQ(s.sender.Start([&s](std::stop_token stop) {
            while (s.bStop == 0 && !stop.stop_requested()) {
                std::this_thread::sleep_for(1ms);
            }
        }),
                  0);
        // The acknowledging thread sets bIdleSeen once bVideoOn drops to 0, as the detach code
        // waits for before freeing the ring.
        if (ack) {
            acks_.emplace_back([&s] {
                while (s.bVideoOn == 1) {
                    std::this_thread::sleep_for(1ms);
                }
                s.bIdleSeen = 1;
            });
        }
        return slot;
    }

    // Viewers of each camera stream as camsvc counts them.
    std::array<int, 3> Viewers()
    {
        const std::string out = vrtest::fs::path(dir_.path() / "state.out").string();
        // Runs camsvc's ctl state command in the same IPC root and redirects its output to a file,
        // which is then parsed.
        const std::string cmd = "IPC_ROOT='" + dir_.path().string() + "' '" +
                                vrtest::BinPath("camsvc").string() + "' ctl state > '" + out + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        // A stream that camsvc does not list stays at -1, so a missing line never equals an
        // expected count.
        std::array<int, 3> v{-1, -1, -1};
        std::istringstream in(vrtest::ReadFile(out));
        std::string line;
        while (std::getline(in, line)) {
            int stream = -1;
            int viewers = -1;
            // Lines that do not match, or name a stream outside 0 to 2, are ignored.
            if (std::sscanf(line.c_str(), "stream %d viewers %d", &stream, &viewers) == 2 && stream >= 0 &&
                stream < 3) {
                v[static_cast<size_t>(stream)] = viewers;
            }
        }
        return v;
    }

    vrtest::TempDir dir_;
    vrtest::Process cam_;
    uint16_t port_ = 0;
    std::vector<std::thread> acks_;
};

TEST_F(VideoDetachTest, ALeavingClientStopsOnlyTheStreamsNobodyElseWatches)
{
    // camsvc counts one viewer per started stream, not per client: channel 1 has two clients but
    // shows 1.
    StartStream(0);
    StartStream(1);
    const int a = Attach(10, 0);
    Attach(11, 1);
    Attach(12, 1);
    // camsvc may update its counts after the start returns, so the first check polls for up to 5
    // s.
    ASSERT_TRUE(vrtest::WaitUntil([&] { return Viewers() == std::array<int, 3>{1, 1, 0}; }, 5s));

    // Channel 1 still has client 11, so its user count drops from 2 to 1 and its stream keeps
    // running.
    ASSERT_EQ(unregister_client_from_video(12), 0);  // channel 1 keeps a viewer
    EXPECT_EQ(Viewers(), (std::array<int, 3>{1, 1, 0}));
    EXPECT_EQ(stStreamTable[1].s32Users, 1);

    // Client 10 was channel 0's only user, so the count reaches 0 and the stream stops; the
    // dropped viewer is at index 1, camera stream 1.
    ASSERT_EQ(unregister_client_from_video(10), 0);  // channel 0 (camera stream 1) has none left
    EXPECT_EQ(Viewers(), (std::array<int, 3>{1, 0, 0}));
    EXPECT_EQ(stStreamTable[0].bStarted, 0);
    EXPECT_EQ(stStreamTable[1].bStarted, 1);
    EXPECT_EQ(stStreamTable[0].s32Users, 0);
    VR_ORB_CLIENT_S &s = stClientSlot[a];
    EXPECT_EQ(s.pRing.load(), nullptr);
    EXPECT_FALSE(s.sender.Held());
    EXPECT_EQ(s.s32Channel, -1);
    EXPECT_EQ(s.bVideoOn, 0);
    // Detaching from video frees the ring and the sender and clears the channel, but the slot
    // stays registered.
    EXPECT_EQ(s.s32AvIndex, 10) << "the slot stays taken until the session ends";

    // A client that never watched changes nothing; an unknown one neither.
    ASSERT_EQ(register_to_client(13), 0);
    // Unlike unregister_to_client, detaching a client without video or an unknown AV index returns
    // 0 and changes nothing.
    ASSERT_EQ(unregister_client_from_video(13), 0);
    ASSERT_EQ(unregister_client_from_video(99), 0);
    EXPECT_EQ(Viewers(), (std::array<int, 3>{1, 0, 0}));
}

TEST_F(VideoDetachTest, TheDetachWaitsForTheCallbackOnlyWhenARingCanBeWritten)
{
    StartStream(1);
    // No acknowledging thread is added here; the thread below acknowledges late instead.
    VR_ORB_CLIENT_S &s = stClientSlot[Attach(20, 1, false)];
    // The callback stand-in acknowledges 300 ms after video went off.
    std::atomic<bool> freedBeforeAck{false};
    // Waits until video goes off, then another 300 ms before acknowledging, and records whether
    // the ring was already gone by then.
    std::thread late([&] {
        while (s.bVideoOn == 1) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(300ms);
        freedBeforeAck = s.pRing.load() == nullptr;
        s.bIdleSeen = 1;
    });
    const auto t0 = Clock::now();
    ASSERT_EQ(unregister_client_from_video(20), 0);
    const auto waited = Clock::now() - t0;
    late.join();
    EXPECT_FALSE(freedBeforeAck) << "the ring was freed while the callback could still write it";
    // The detach must have blocked at least as long as the acknowledgement took, i.e. 300 ms.
    EXPECT_GE(waited, 300ms);
    EXPECT_EQ(s.pRing.load(), nullptr);

    // Without a ring nothing can be written: no wait, although nothing acknowledges.
    ASSERT_EQ(register_to_client(21), 0);
    const auto t1 = Clock::now();
    ASSERT_EQ(unregister_client_from_video(21), 0);
    // No ring means no wait: the detach returns at once even though bIdleSeen is never set.
    EXPECT_LT(Clock::now() - t1, 1s);
}

TEST_F(VideoDetachTest, DetachingEveryClientKeepsTheirSlots)
{
    StartStream(0);
    StartStream(1);
    Attach(30, 0);
    Attach(31, 1);
    Attach(32, 1);
    // Same set-up as the first test: channel 1 has two clients, but each started stream counts as
    // one viewer.
    ASSERT_TRUE(vrtest::WaitUntil([&] { return Viewers() == std::array<int, 3>{1, 1, 0}; }, 5s));
    // Stops every stream and detaches every client from video, but leaves them registered.
    unregister_all_client();
    EXPECT_EQ(Viewers(), (std::array<int, 3>{0, 0, 0}));
    for (int av : {30, 31, 32}) {
        const int slot = VR_ORB_FindSlot(av);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(stClientSlot[slot].pRing.load(), nullptr);
        EXPECT_FALSE(stClientSlot[slot].sender.Held());
        EXPECT_EQ(stClientSlot[slot].s32Channel, -1);
    }
    // All three clients keep their slots, while both channels' user counts drop to 0.
    EXPECT_EQ(s32OnlineNum, 3);
    EXPECT_EQ(stStreamTable[0].s32Users + stStreamTable[1].s32Users, 0);
}

}  // namespace

// Live view end to end: camera stream sharing, key-frame requests, what a
// client receives (decodable video at the sample's size, audio packets), the
// audio/video flags and the refused third stream.
#include <chrono>
#include <fstream>

#include "linksvr_fixture.h"

namespace vrtest {
namespace {

using vr::client::P2PClient;
using vr::client::Response;
using Clock = std::chrono::steady_clock;

class LiveTest : public LinkSvrFixture {
protected:
    Response StartLive(P2PClient &c, uint32_t stream, uint32_t type)
    {
        Response r;
        const auto body = U32Body({stream, type, 0});
        EXPECT_EQ(c.Request(VR_P2P_LIVE_START, body.data(), body.size(), &r), 0);
        return r;
    }

    // The "stream N viewers V ..." line of the simulator's state.
    std::string StreamLine(int sdkStream)
    {
        const std::string state = CamCtl("state");
        const std::string key = "stream " + std::to_string(sdkStream) + " viewers ";
        const size_t pos = state.find(key);
        return pos == std::string::npos ? "" : state.substr(pos, state.find('\n', pos) - pos);
    }
    int Viewers(int sdkStream)
    {
        const std::string line = StreamLine(sdkStream);
        return line.empty() ? -1 : std::atoi(line.c_str() + std::string("stream 0 viewers ").size());
    }

    struct Capture {
        std::vector<LiveFrame> video;
        std::vector<LiveFrame> audio;
        double seconds = 0;
    };
    // Reads live frames for the given time.
    Capture Watch(P2PClient &c, std::chrono::milliseconds span)
    {
        Capture cap;
        const auto end = Clock::now() + span;
        Clock::time_point first{};
        while (Clock::now() < end) {
            std::vector<uint8_t> raw;
            if (c.ReadFrame(VR_P2P_CHN_LIVE, &raw, 200ms) != 0) {
                continue;
            }
            LiveFrame f;
            EXPECT_TRUE(ParseLiveFrame(raw, &f)) << "malformed frame of " << raw.size() << " bytes";
            if (first == Clock::time_point{}) {
                first = Clock::now();
            }
            (f.magic == VR_MEDIA_MAGIC_VIDEO ? cap.video : cap.audio).push_back(std::move(f));
        }
        if (first != Clock::time_point{}) {
            cap.seconds = std::chrono::duration<double>(Clock::now() - first).count();
        }
        return cap;
    }
};

TEST_F(LiveTest, TwoViewersShareOneCameraStreamAndTheSecondAsksForAKeyFrame)
{
    auto a = ConnectAndLogin();
    auto b = ConnectAndLogin();
    ASSERT_TRUE(a && b);
    Response r = StartLive(*a, 0, 1);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.body.size(), 16u);
    EXPECT_EQ(GetU32(r.body, 0), 0u);
    EXPECT_EQ(GetU32(r.body, 4), 640u);  // stream 0 is the camera's sub stream
    EXPECT_EQ(GetU32(r.body, 8), 360u);
    EXPECT_EQ(CamCtl("state").find("action keyframe"), std::string::npos);

    r = StartLive(*b, 0, 1);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Viewers(1), 1) << "one camera stream serves both clients";
    EXPECT_NE(CamCtl("state").find("action keyframe 1 12"), std::string::npos) << CamCtl("state");
    EXPECT_EQ(linksvr_.CountOutput("start stream succeed(ret=0x0)! handle(0)"), 1u);

    // The last viewer leaving stops the camera stream.
    ASSERT_EQ(a->Request(VR_P2P_LIVE_STOP, U32Body({0, 1, 0}).data(), 12, &r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Viewers(1), 1);
    ASSERT_EQ(b->Request(VR_P2P_LIVE_STOP, U32Body({0, 1, 0}).data(), 12, &r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(WaitUntil([&] { return Viewers(1) == 0; }, 5s)) << StreamLine(1);
}

TEST_F(LiveTest, ReceivedVideoDecodesAndAudioArrivesInPackets)
{
    auto c = ConnectAndLogin();
    ASSERT_TRUE(c);
    ASSERT_EQ(StartLive(*c, 1, 3).status, 0);  // main stream, video and audio
    const Capture cap = Watch(*c, 4s);
    ASSERT_FALSE(cap.video.empty());

    // The first video frame begins with a sequence parameter set.
    const auto &p0 = cap.video.front().payload;
    ASSERT_GE(p0.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(p0.begin(), p0.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(p0[4] & 0x1f, 7);
    EXPECT_EQ(cap.video.front().flag, 1u);

    // 25 frames per second watched, within two frames per second.
    const double expected = 25 * cap.seconds;
    EXPECT_NEAR(static_cast<double>(cap.video.size()), expected, 2 * cap.seconds + 2);

    // Audio: G.711 packets without the camera's 4-byte packet header.
    ASSERT_FALSE(cap.audio.empty());
    for (const LiveFrame &f : cap.audio) {
        ASSERT_EQ(f.payload.size(), 160u);
    }
    EXPECT_NEAR(static_cast<double>(cap.audio.size()), 50 * cap.seconds, 5 * cap.seconds + 5);

    const fs::path h264 = dir_.path() / "live.h264";
    {
        std::ofstream out(h264, std::ios::binary);
        for (const LiveFrame &f : cap.video) {
            out.write(reinterpret_cast<const char *>(f.payload.data()), static_cast<std::streamsize>(f.payload.size()));
        }
    }
    const fs::path probe = dir_.path() / "probe.txt";
    const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=width,height,nb_read_frames -of default=nw=1 '" +
                            h264.string() + "' > '" + probe.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string info = ReadFile(probe);
    EXPECT_NE(info.find("width=1280"), std::string::npos) << info;
    EXPECT_NE(info.find("height=720"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_read_frames=" + std::to_string(cap.video.size())), std::string::npos) << info;
    const fs::path errs = dir_.path() / "decode.txt";
    ASSERT_EQ(std::system(("ffmpeg -v error -i '" + h264.string() + "' -f null - > '" + errs.string() + "' 2>&1").c_str()),
              0);
    EXPECT_EQ(ReadFile(errs), "");
}

TEST_F(LiveTest, AudioAddedToVideoOnlySetsTheAudioFlag)
{
    auto c = ConnectAndLogin();
    ASSERT_TRUE(c);
    ASSERT_EQ(StartLive(*c, 0, 1).status, 0);
    Capture cap = Watch(*c, 1500ms);
    EXPECT_FALSE(cap.video.empty());
    EXPECT_TRUE(cap.audio.empty()) << "audio sent to a video-only viewer";

    ASSERT_EQ(StartLive(*c, 0, 2).status, 0);
    EXPECT_EQ(linksvr_.CountOutput("VR_Platform_Register_Stream:  stream"), 1u) << "the stream was set up again";
    cap = Watch(*c, 1500ms);
    EXPECT_FALSE(cap.video.empty());
    EXPECT_FALSE(cap.audio.empty());
}

TEST_F(LiveTest, TheThirdStreamIsRefusedAndOpensNothing)
{
    auto c = ConnectAndLogin();
    ASSERT_TRUE(c);
    const Response r = StartLive(*c, 2, 3);
    EXPECT_EQ(r.status, -1);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(linksvr_.WaitForOutput("Camera SoC don't have Stream 3"));
    EXPECT_EQ(Viewers(2), 0);
    std::vector<uint8_t> raw;
    EXPECT_NE(c->ReadFrame(VR_P2P_CHN_LIVE, &raw, 500ms), 0);
}

TEST_F(LiveTest, ShortLiveRequestsAreRefusedWithoutTouchingTheCamera)
{
    auto c = ConnectAndLogin();
    ASSERT_TRUE(c);
    for (size_t len : {0u, 4u, 7u}) {
        Response r;
        const auto body = U32Body({0, 1, 0});
        ASSERT_EQ(c->Request(VR_P2P_LIVE_START, body.data(), len, &r), 0);
        EXPECT_EQ(r.status, -1) << len << " bytes";
    }
    EXPECT_EQ(Viewers(1), 0);
}

// A client that stops reading fills its session's send buffer: its frames are
// dropped (the transport reports a full buffer at once and never blocks the
// sender), it resumes at the next sequence parameter set, and a second viewer
// of the same stream keeps receiving every frame meanwhile.
TEST_F(LiveTest, AStalledViewerLosesFramesWhileAnotherReceivesThemAll)
{
    // A small receive window, as a phone on a poor link would have: the
    // device's buffers are what fills up.
    std::unique_ptr<P2PClient> slow;
    std::string why;
    ASSERT_EQ(P2PClient::Connect(Address(), kDeviceUid, kDeviceKey, &slow, &why, 5s, 16 * 1024), 0) << why;
    Response r;
    ASSERT_EQ(slow->Login(0, kAdmin.name, kAdmin.password, &r), 0);
    auto fast = ConnectAndLogin();
    ASSERT_TRUE(fast);
    ASSERT_EQ(StartLive(*slow, 1, 1).status, 0);
    ASSERT_EQ(StartLive(*fast, 1, 1).status, 0);
    slow->PauseReceiving(true);

    // The main stream (about 55 kB/s) fills the 512 KiB live buffer and the
    // socket buffers behind it within about 15 s.
    const Capture cap = Watch(*fast, 20s);
    EXPECT_TRUE(linksvr_.WaitForOutput("VR_P2P_WriteFrame: (-1004)", 1s)) << "the stalled viewer never backed up";
    ASSERT_GT(cap.video.size(), 400u);
    for (size_t i = 1; i < cap.video.size(); ++i) {
        ASSERT_EQ(cap.video[i].timestamp - cap.video[i - 1].timestamp, 40u) << "frame lost before frame " << i;
    }

    // Reading again, the stalled viewer gets a clean stream: after what was
    // queued before the stall, sending resumes at a sequence parameter set.
    slow->PauseReceiving(false);
    const Capture later = Watch(*slow, 4s);
    ASSERT_FALSE(later.video.empty());
    size_t resumeAt = 0;
    for (size_t i = 1; i < later.video.size(); ++i) {
        if (later.video[i].timestamp - later.video[i - 1].timestamp != 40u) {
            resumeAt = i;
        }
    }
    ASSERT_GT(resumeAt, 0u) << "no gap: nothing was dropped";
    ASSERT_GE(later.video[resumeAt].payload.size(), 5u);
    EXPECT_EQ(later.video[resumeAt].payload[4] & 0x1f, 7) << "resumed without parameter sets";
    EXPECT_TRUE(slow->connected());
}

}  // namespace
}  // namespace vrtest

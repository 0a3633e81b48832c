// Two-way talk: one client at a time holds the speaker, and what it sends
// reaches the camera's speaker byte for byte in 4-byte-header packets.
#include "linksvr_fixture.h"

namespace vrtest {
namespace {

using vr::client::Response;

class TalkTest : public LinkSvrFixture {
protected:
    // The request call itself must return 0. The value returned is the command's own status, which
    // the tests expect to be 0 or -1.
    int TalkRequest(vr::client::P2PClient &c, uint32_t cmd, uint32_t type)
    {
        Response r;
        const auto body = U32Body({0, type});
        EXPECT_EQ(c.Request(cmd, body.data(), body.size(), &r), 0);
        return r.status;
    }
    fs::path SpeakerFile() const { return Root() / "tmpfs/camsvc/speaker.raw"; }
};

TEST_F(TalkTest, TalkedAudioReachesTheSpeakerInCameraPackets)
{
    auto c = ConnectAndLogin();
    ASSERT_TRUE(c);
    ASSERT_EQ(TalkRequest(*c, VR_P2P_TALK_START, 0), 0);  // G.711

    const std::string tone = ReadFile(DataPath("tone_8k.g711a"));
    const size_t packets = 50;  // one second of audio
    ASSERT_GE(tone.size(), packets * 160);
    std::string expected;
    for (size_t i = 0; i < packets; ++i) {
        std::vector<uint8_t> frame(16, 0);  // the talk frame header is not examined
        frame.insert(frame.end(), tone.begin() + static_cast<long>(i * 160), tone.begin() + static_cast<long>((i + 1) * 160));
        ASSERT_EQ(c->WriteFrame(VR_P2P_CHN_TALK, frame.data(), frame.size()), 0);
        // Each expected packet is the fixed 4-byte header followed by the same 160 payload bytes,
        // so 50 packets make 8200 bytes.
        expected += std::string("\x00\x01\x50\x00", 4) + tone.substr(i * 160, 160);
        // Spaces frames 20 ms apart, so 50 of them take the one second they stand for.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(SpeakerFile()).size() >= expected.size(); }, 5s))
        << ReadFile(SpeakerFile()).size() << " of " << expected.size() << " bytes";
    ASSERT_EQ(TalkRequest(*c, VR_P2P_TALK_STOP, 0), 0);
    EXPECT_EQ(ReadFile(SpeakerFile()), expected);
    EXPECT_TRUE(linksvr_.WaitForOutput("thread_TalkerStart exit"));
}

TEST_F(TalkTest, OneClientAtATimeHoldsTheSpeaker)
{
    auto a = ConnectAndLogin();
    auto b = ConnectAndLogin();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(TalkRequest(*a, VR_P2P_TALK_START, 0), 0);
    EXPECT_EQ(TalkRequest(*b, VR_P2P_TALK_START, 0), -1);
    EXPECT_TRUE(linksvr_.WaitForOutput("the specker funtion has been userd,please wait"));
    EXPECT_EQ(TalkRequest(*a, VR_P2P_TALK_START, 0), 0) << "asking again keeps the speaker";
    // The newline keeps the count from also matching the "thread_TalkerStart exit" line.
    EXPECT_EQ(linksvr_.CountOutput("thread_TalkerStart\n"), 1u) << "a second talk thread was started";

    EXPECT_EQ(TalkRequest(*b, VR_P2P_TALK_STOP, 0), 0) << "a stop from a non-holder changes nothing";
    EXPECT_EQ(TalkRequest(*b, VR_P2P_TALK_START, 0), -1);

    // The holder's session ending releases the speaker.
    a.reset();
    // b asks again until the end of a's session has released the speaker.
    EXPECT_TRUE(WaitUntil([&] { return TalkRequest(*b, VR_P2P_TALK_START, 1) == 0; }, 10s));
}

}  // namespace
}  // namespace vrtest

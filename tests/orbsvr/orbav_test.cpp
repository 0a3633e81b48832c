// The ORB/AV transport in-process: the device's calls against the phone-side
// client library over loopback.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orb_client.h"
#include "orbav.h"
#include "vrtest.h"

namespace {

using namespace std::chrono_literals;
using vr::orbclient::Frame;
using vr::orbclient::FrameInfo;
using vr::orbclient::IoCtrl;
using vr::orbclient::OrbClient;
using Clock = std::chrono::steady_clock;

// The UID the device logs in with in SetUp; every phone connects with it.
constexpr char kUid[] = "ORBAV-TEST-0001";
// The service type the device reports when serving a channel. StartMain checks that the phone
// receives it.
constexpr uint32_t kSvrType = 0x1800;

// Accepts exactly "pw" whatever the name, returning 1 to accept and 0 to refuse.
int AcceptPw(const char * /*name*/, const char *password)
{
    return std::string(password) == "pw" ? 1 : 0;
}

// The phone-side client together with the device's session id from ORB_Listen; sid stays -1 until
// a listen sets it.
struct Pair {
    std::unique_ptr<OrbClient> phone;
    int sid = -1;
};

class OrbAvTest : public ::testing::Test {
protected:
    // Each test gets a fresh TCP port as its master address, which is also the address the phones
    // connect to. ORB is initialised before ORBAV, and the login comes last.
    void SetUp() override
    {
        port_ = vrtest::FreeTcpPort();
        ASSERT_EQ(ORB_SetSessionLimit(64), 0);
        ASSERT_EQ(ORB_Initialize(vrtest::FreeUdpPort(), Master().c_str(), "", nullptr, ""), 0);
        ASSERT_EQ(ORBAV_Initialize(30), 0);
        ASSERT_EQ(ORBAV_SetBufferLimit(512), 0);
        ASSERT_EQ(ORB_Device_Login(kUid, nullptr, nullptr), 0);
    }

    // In tests that have already de-initialised both layers, these calls fail with
    // NOT_INITIALIZED, and the result is ignored.
    void TearDown() override
    {
        ORBAV_DeInitialize();
        ORB_DeInitialize();
    }

    std::string Master() const { return "127.0.0.1:" + std::to_string(port_); }

    // Connect completes before ORB_Listen is called, so the listen, with a wait of up to 5000 ms,
    // picks up the pending session. A failed listen leaves sid negative and records the failure.
    Pair Open()
    {
        Pair p;
        std::string why;
        EXPECT_EQ(OrbClient::Connect(Master(), kUid, &p.phone, &why), 0) << why;
        p.sid = ORB_Listen(5000);
        EXPECT_GE(p.sid, 0);
        return p;
    }

    // The phone starts channel 0 with the password; the device serves it.
    int StartMain(Pair &p, const std::string &password = "pw", int *phoneResult = nullptr)
    {
        // ServStart blocks until the phone's start arrives, so it runs on another thread while the
        // phone calls StartClient. served.get() then waits for it and returns the channel index or
        // an error.
        auto served = std::async(std::launch::async, [&] {
            int32_t resend = -1;
            return ORBAV_ServStart(p.sid, AcceptPw, 5, kSvrType, 0, &resend);
        });
        uint32_t type = 0;
        // "anyone" as the name shows that only the password decides.
        const int rc = p.phone->StartClient(0, "anyone", password, &type, 5s);
        if (phoneResult != nullptr) {
            *phoneResult = rc;
        }
        // The service type is only meaningful when the phone's start succeeded.
        if (rc == 0) {
            EXPECT_EQ(type, kSvrType);
        }
        return served.get();
    }

    uint16_t port_ = 0;
};

TEST_F(OrbAvTest, AChannelStartsWithTheServersCheck)
{
    const struct {
        const char *password;
        int phone;
        bool served;
    } cases[] = {
        {"pw", 0, true}, {"wrong", ORBAV_ER_WRONG_PASSWORD, false}, {"", ORBAV_ER_WRONG_PASSWORD, false}};
    // Each case opens its own session and closes it at the end, so no channel state carries over.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password);
        Pair p = Open();
        // Starts at 1, so a value left unchanged fails the check for every case.
        int phone = 1;
        const int index = StartMain(p, c.password, &phone);
        EXPECT_EQ(phone, c.phone);
        if (c.served) {
            EXPECT_GE(index, 0);
            EXPECT_EQ(ORBAV_ServStop(index), 0);
            EXPECT_EQ(p.phone->WaitStopped(0, 2s), 0) << "the phone is told of the stop";
        } else {
            EXPECT_EQ(index, ORBAV_ER_WRONG_PASSWORD);
        }
        EXPECT_EQ(ORB_CloseSession(p.sid), 0);
    }

    // Nobody starts: the server's wait ends with a time-out; a second server
    // on the same channel is refused while one waits.
    Pair p = Open();
    // The first server occupies channel 0 while it waits. A second ServStart 100 ms later on the
    // same channel is refused at once, and the first then ends with a time-out.
    auto waiting =
        std::async(std::launch::async, [&] { return ORBAV_ServStart(p.sid, AcceptPw, 1, 0, 0, nullptr); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ORBAV_ServStart(p.sid, AcceptPw, 1, 0, 0, nullptr), ORBAV_ER_CHANNEL_IN_USE);
    EXPECT_EQ(waiting.get(), ORBAV_ER_TIMEOUT);
    // 12345 is no session id. A channel equal to ORBAV_CHANNELS is refused as out of range.
    EXPECT_EQ(ORBAV_ServStart(12345, AcceptPw, 1, 0, 0, nullptr), ORBAV_ER_INVALID_SID);
    EXPECT_EQ(ORBAV_ServStart(p.sid, AcceptPw, 1, 0, ORBAV_CHANNELS, nullptr), ORBAV_ER_INVALID_ARG);

    // A phone whose start is not answered in time withdraws it.
    EXPECT_EQ(p.phone->StartClient(0, "a", "pw", nullptr, 300ms), ORBAV_ER_TIMEOUT);
    // After the phone withdrew its start, a new server wait still times out: the withdrawn start
    // is not left for the device to take.
    EXPECT_EQ(ORBAV_ServStart(p.sid, AcceptPw, 1, 0, 0, nullptr), ORBAV_ER_TIMEOUT);
}

TEST_F(OrbAvTest, IoControlsTravelBothWaysWithinTheirLimit)
{
    Pair p = Open();
    const int index = StartMain(p);
    ASSERT_GE(index, 0);

    // The payload bytes are i*7+1 modulo 256 (1, 8, 15, ...). The type 0x300+len tells the rounds
    // apart; for example, 100 bytes go as 0x364.
    for (const size_t len : {size_t{1}, size_t{100}, size_t{ORBAV_IOCTRL_MAX}}) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> payload(len);
        for (size_t i = 0; i < len; ++i) {
            payload[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        ASSERT_EQ(p.phone->SendIoCtrl(0, 0x300 + static_cast<uint32_t>(len), payload.data(), len), 0);
        std::vector<uint8_t> buf(1024, 0xEE);
        uint32_t type = 0;
        ASSERT_EQ(ORBAV_RecvIOCtrl(index, &type, buf.data(), static_cast<int>(buf.size()), 2000),
                  static_cast<int>(len));
        EXPECT_EQ(type, 0x300 + len);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buf.begin()));
    }
    // An empty message is not delivered; one longer than the buffer is cut to it.
    ASSERT_EQ(p.phone->SendIoCtrl(0, 0x1, nullptr, 0), 0);
    std::vector<uint8_t> big(600, 0x5A);
    ASSERT_EQ(p.phone->SendIoCtrl(0, 0x2, big.data(), big.size()), 0);
    uint8_t small[16];
    uint32_t type = 0;
    EXPECT_EQ(ORBAV_RecvIOCtrl(index, &type, small, sizeof(small), 2000), 16);
    EXPECT_EQ(type, 0x2u);
    const auto t0 = Clock::now();
    EXPECT_EQ(ORBAV_RecvIOCtrl(index, &type, small, sizeof(small), 300), ORBAV_ER_TIMEOUT);
    EXPECT_GE(Clock::now() - t0, 250ms);

    // The device's messages wait at the phone until asked for by type.
    ASSERT_EQ(ORBAV_SendIOCtrl(index, 0x321, "ab", 2), 0);
    ASSERT_EQ(ORBAV_SendIOCtrl(index, 0x1FFF, "event", 5), 0);
    IoCtrl m;
    ASSERT_EQ(p.phone->WaitIoCtrl(0, 0x1FFF, &m, 2s), 0);
    EXPECT_EQ(std::string(m.payload.begin(), m.payload.end()), "event");
    ASSERT_EQ(p.phone->NextIoCtrl(0, &m, 2s), 0);
    EXPECT_EQ(m.type, 0x321u);
    EXPECT_EQ(p.phone->WaitIoCtrl(0, 0x321, &m, 100ms), ORBAV_ER_TIMEOUT);

    // Sizes beyond the limit are refused on both sides before anything is sent.
    std::vector<uint8_t> over(ORBAV_IOCTRL_MAX + 1);
    EXPECT_EQ(ORBAV_SendIOCtrl(index, 1, over.data(), static_cast<int>(over.size())), ORBAV_ER_INVALID_ARG);
    EXPECT_EQ(p.phone->SendIoCtrl(0, 1, over.data(), over.size()), ORBAV_ER_INVALID_ARG);
    EXPECT_EQ(ORBAV_SendIOCtrl(index + 1, 1, "x", 1), ORBAV_ER_INVALID_INDEX);
}

TEST_F(OrbAvTest, FramesCarryTheirInformationAndAFullChannelDropsThem)
{
    Pair p = Open();
    const int index = StartMain(p);
    ASSERT_GE(index, 0);
    // Builds a frame-info record: codec little-endian in bytes 0–1, flags in byte 2, online count
    // in byte 4 and timestamp little-endian in bytes 12–15. For example, ts 1001 (0x3E9) gives
    // bytes E9 03 00 00.
    auto info = [](uint16_t codec, uint8_t flags, uint32_t ts) {
        uint8_t rec[ORBAV_FRAME_INFO_SIZE] = {};
        rec[0] = static_cast<uint8_t>(codec);
        rec[1] = static_cast<uint8_t>(codec >> 8);
        rec[2] = flags;
        rec[4] = 3;  // online count
        for (int i = 0; i < 4; ++i) {
            rec[12 + i] = static_cast<uint8_t>(ts >> (8 * i));
        }
        return std::vector<uint8_t>(rec, rec + sizeof(rec));
    };
    const std::vector<uint8_t> video(5000, 0x11);
    const std::vector<uint8_t> audio(160, 0x22);
    // Video and audio alternate, so the phone reads six frames in send order: even reads are
    // video. Each kind numbers its frames separately, so both run 0, 1, 2, and only the first
    // video frame has flags 1.
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(ORBAV_SendFrameData(index, video.data(), static_cast<int>(video.size()),
                                      info(78, i == 0 ? 1 : 0, 1000 + i).data(), ORBAV_FRAME_INFO_SIZE),
                  0);
        ASSERT_EQ(ORBAV_SendAudioData(index, audio.data(), static_cast<int>(audio.size()),
                                      info(138, 2, 2000 + i).data(), ORBAV_FRAME_INFO_SIZE),
                  0);
    }
    for (uint32_t i = 0; i < 6; ++i) {
        Frame f;
        ASSERT_EQ(p.phone->ReadFrame(0, &f, 2s), 0);
        const bool isVideo = i % 2 == 0;
        EXPECT_EQ(f.video, isVideo);
        EXPECT_EQ(f.no, i / 2);
        EXPECT_EQ(f.info.codec, isVideo ? 78 : 138);
        EXPECT_EQ(f.info.flags, isVideo ? (i == 0 ? 1 : 0) : 2);
        EXPECT_EQ(f.info.online, 3);
        EXPECT_EQ(f.info.timestamp, (isVideo ? 1000u : 2000u) + i / 2);
        EXPECT_EQ(f.payload, isVideo ? video : audio);
    }
    // An 8-byte info record, shorter than ORBAV_FRAME_INFO_SIZE, is refused.
    EXPECT_EQ(ORBAV_SendFrameData(index, video.data(), 10, video.data(), 8), ORBAV_ER_INVALID_ARG);

    // A phone that stops reading: the channel fills, the alarm comes once when
    // half the limit is passed, then frames are dropped, and nothing blocks.
    ASSERT_EQ(ORBAV_SetBufferLimit(64), 0);
    p.phone->PauseReceiving(true);
    const std::vector<uint8_t> chunk(8000, 0x33);
    std::vector<int> results;
    for (int i = 0; i < 400 && (results.empty() || results.back() != ORBAV_ER_EXCEED_MAX_SIZE); ++i) {
        results.push_back(ORBAV_SendFrameData(index, chunk.data(), static_cast<int>(chunk.size()),
                                              info(78, 0, 0).data(), ORBAV_FRAME_INFO_SIZE));
    }
    ASSERT_EQ(results.back(), ORBAV_ER_EXCEED_MAX_SIZE);
    EXPECT_EQ(std::count(results.begin(), results.end(), ORBAV_ER_EXCEED_MAX_ALARM), 1);
    const auto firstAlarm = std::find(results.begin(), results.end(), ORBAV_ER_EXCEED_MAX_ALARM);
    EXPECT_TRUE(std::all_of(results.begin(), firstAlarm, [](int r) { return r == 0; }));
    // Every send except the final refused one counts as queued; this includes the one that
    // returned the alarm, so an alarmed frame is still sent.
    const size_t queued = static_cast<size_t>(results.size() - 1);

    p.phone->PauseReceiving(false);
    for (size_t i = 0; i < queued; ++i) {
        Frame f;
        ASSERT_EQ(p.phone->ReadFrame(0, &f, 5s), 0) << i;
        // Numbering continues at 3 because the three earlier video frames took 0 to 2.
        EXPECT_EQ(f.no, 3 + i) << "frames arrive whole and in order";
    }
    // Once the phone has drained the channel, sending succeeds again.
    EXPECT_EQ(ORBAV_SendFrameData(index, chunk.data(), static_cast<int>(chunk.size()), info(78, 0, 0).data(),
                                  ORBAV_FRAME_INFO_SIZE),
              0);
}

TEST_F(OrbAvTest, TheDeviceIsClientOfTheSpeakerChannelThePhoneServes)
{
    Pair p = Open();
    const int main = StartMain(p);
    ASSERT_GE(main, 0);
    // Each call reserves the lowest free channel: 1 after channel 0, then 2.
    const int chn = ORB_FreeChannel(p.sid);
    ASSERT_EQ(chn, 1);
    EXPECT_EQ(ORB_FreeChannel(p.sid), 2) << "a reserved channel is not handed out twice";

    // ClientStart blocks until the phone serves the channel, so it runs on another thread. The
    // type 0x77 given to Serve is what the device receives.
    auto started = std::async(std::launch::async, [&] {
        uint32_t type = 0;
        const int idx =
            ORBAV_ClientStart(p.sid, nullptr, nullptr, 5, &type, static_cast<uint8_t>(chn), nullptr);
        EXPECT_EQ(type, 0x77u);
        return idx;
    });
    ASSERT_EQ(p.phone->Serve(static_cast<uint8_t>(chn), 0x77, 5s), 0);
    const int speaker = started.get();
    ASSERT_GE(speaker, 0);
    // A client-side index cannot send frames, and a server-side one has no audio buffer to check.
    EXPECT_EQ(ORBAV_SendFrameData(speaker, "x", 1, "0123456789abcdef", 16), ORBAV_ER_WRONG_ROLE);
    EXPECT_EQ(ORBAV_CheckAudioBuf(main), ORBAV_ER_WRONG_ROLE);

    // Each frame is 160 bytes of i's low byte with timestamp i. The phone's frame numbers run on
    // across calls, so send(3) gives 0–2 and send(200) gives 3–202.
    auto send = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            std::vector<uint8_t> data(160, static_cast<uint8_t>(i));
            FrameInfo fi;
            fi.codec = 138;
            fi.timestamp = i;
            ASSERT_EQ(p.phone->SendAudio(static_cast<uint8_t>(chn), fi, data.data(), data.size()), 0);
        }
    };
    send(3);
    ASSERT_TRUE(vrtest::WaitUntil([&] { return ORBAV_CheckAudioBuf(speaker) == 3; }, 2s));
    uint8_t buf[1020];
    uint8_t rec[ORBAV_FRAME_INFO_SIZE];
    uint32_t no = 99;
    for (uint32_t i = 0; i < 3; ++i) {
        // Numbers, first bytes and the codec's low byte come back as sent: 0, 1, 2 and 138.
        ASSERT_EQ(ORBAV_RecvAudioData(speaker, buf, sizeof(buf), rec, sizeof(rec), &no), 160);
        EXPECT_EQ(no, i);
        EXPECT_EQ(buf[0], i);
        EXPECT_EQ(rec[0], 138);
    }
    EXPECT_EQ(ORBAV_RecvAudioData(speaker, buf, sizeof(buf), rec, sizeof(rec), &no), ORBAV_ER_TIMEOUT);

    // Frames nobody took in time are lost, the oldest first; the receiver
    // hears of the gap once, then gets the newest frames in order.
    send(200);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ORBAV_RecvAudioData(speaker, buf, sizeof(buf), rec, sizeof(rec), &no), ORBAV_ER_AUDIO_LOST);
    EXPECT_EQ(no, 3u) << "the first lost frame";
    int taken = 0;
    uint32_t last = 0;
    while (ORBAV_RecvAudioData(speaker, buf, sizeof(buf), rec, sizeof(rec), &no) == 160) {
        EXPECT_TRUE(taken == 0 || no == last + 1) << no;
        last = no;
        ++taken;
    }
    EXPECT_EQ(last, 202u) << "the newest frames are kept";
    EXPECT_GT(taken, 20);
    EXPECT_LE(taken, 64);

    // Stopping tells the phone and invalidates the index. ClientStop on the server-side main index
    // is refused.
    EXPECT_EQ(ORBAV_ClientStop(speaker), 0);
    EXPECT_EQ(p.phone->WaitStopped(static_cast<uint8_t>(chn), 2s), 0);
    EXPECT_EQ(ORBAV_CheckAudioBuf(speaker), ORBAV_ER_INVALID_INDEX);
    EXPECT_EQ(ORBAV_ClientStop(main), ORBAV_ER_WRONG_ROLE);
}

TEST_F(OrbAvTest, ThePhoneJoinsAPlaybackChannelTheDeviceServes)
{
    Pair p = Open();
    const int main = StartMain(p);
    ASSERT_GE(main, 0);
    const int chn = ORB_FreeChannel(p.sid);
    ASSERT_GT(chn, 0);
    // The device serves the channel before the phone knows of it (time-out 0: the default wait).
    auto served = std::async(std::launch::async, [&] {
        return ORBAV_ServStart(p.sid, AcceptPw, 0, kSvrType, static_cast<uint8_t>(chn), nullptr);
    });
    // Gives the device time to be waiting before the phone starts the channel.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(p.phone->StartClient(static_cast<uint8_t>(chn), "", "pw"), 0);
    const int playback = served.get();
    ASSERT_GE(playback, 0);
    EXPECT_NE(playback, main);

    // Frames of the playback channel reach it, not channel 0; its end is told.
    const std::vector<uint8_t> frame(3000, 0x44);
    // Following the record layout built by info earlier, this is codec 78 with flags 1.
    const uint8_t info[ORBAV_FRAME_INFO_SIZE] = {78, 0, 1};
    ASSERT_EQ(ORBAV_SendFrameData(playback, frame.data(), static_cast<int>(frame.size()), info, sizeof(info)), 0);
    ASSERT_EQ(ORBAV_SendIOCtrl(playback, 0x31B, "\x07\0\0\0", 4), 0);
    Frame f;
    ASSERT_EQ(p.phone->ReadFrame(static_cast<uint8_t>(chn), &f, 2s), 0);
    EXPECT_EQ(f.payload, frame);
    EXPECT_EQ(f.info.flags, 1);
    IoCtrl end;
    ASSERT_EQ(p.phone->WaitIoCtrl(static_cast<uint8_t>(chn), 0x31B, &end, 2s), 0);
    // Nothing sent on the playback channel appears on channel 0.
    EXPECT_EQ(p.phone->ReadFrame(0, &f, 100ms), ORBAV_ER_TIMEOUT);
    ASSERT_EQ(ORBAV_ServStop(playback), 0);
    EXPECT_EQ(p.phone->WaitStopped(static_cast<uint8_t>(chn), 2s), 0);
    // The stopped channel's number is the lowest free one again.
    EXPECT_EQ(ORB_FreeChannel(p.sid), chn) << "a stopped channel is free again";
}

TEST_F(OrbAvTest, IoControlsSentFromSeveralThreadsArriveWhole)
{
    Pair p = Open();
    const int index = StartMain(p);
    ASSERT_GE(index, 0);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        // Four threads each send 200 io-controls of type 0x5000+t. Each payload is 16+(i%300)
        // bytes of the byte t, and the send is retried every 1 ms while the buffer is full.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Each payload repeats its sender's byte, so that a mixed message shows.
                const std::vector<uint8_t> payload(16 + static_cast<size_t>(i % 300), static_cast<uint8_t>(t));
                int rc;
                while ((rc = ORBAV_SendIOCtrl(index, 0x5000u + static_cast<uint32_t>(t), payload.data(),
                                              static_cast<int>(payload.size()))) == ORBAV_ER_BUFFER_FULL) {
                    std::this_thread::sleep_for(1ms);
                }
                ASSERT_EQ(rc, 0);
            }
        });
    }
    int got[kThreads] = {};
    // got[t] gives the length expected from each sender. For example, sender 2's fifth message has
    // 20 bytes of 0x02, and a message mixing two senders fails the all_of check.
    for (int n = 0; n < kThreads * kEach; ++n) {
        IoCtrl m;
        ASSERT_EQ(p.phone->NextIoCtrl(0, &m, 5s), 0) << n;
        const uint32_t t = m.type - 0x5000u;
        ASSERT_LT(t, static_cast<uint32_t>(kThreads));
        EXPECT_EQ(m.payload.size(), 16u + static_cast<size_t>(got[t] % 300)) << "messages of one sender keep their order";
        EXPECT_TRUE(std::all_of(m.payload.begin(), m.payload.end(), [&](uint8_t b) { return b == t; }));
        ++got[t];
    }
    // The joins come after reading because the senders spin on BUFFER_FULL, which clears only as
    // the phone reads.
    for (std::thread &s : senders) {
        s.join();
    }
}

TEST_F(OrbAvTest, TheEndOfAChannelOrASessionEndsWaitingCalls)
{
    const struct {
        const char *what;
        int expected;
        void (*end)(Pair &p);
    } cases[] = {
        {"phone stops the channel", ORBAV_ER_REMOTE_STOPPED, [](Pair &p) { p.phone->Stop(0); }},
        {"phone leaves", ORBAV_ER_SESSION_CLOSE_BY_REMOTE, [](Pair &p) { p.phone->Close(); }},
        {"device closes the session", ORB_ER_SESSION_CLOSED, [](Pair &p) { ORB_CloseSession(p.sid); }},
        {"layer ends", ORBAV_ER_INVALID_INDEX, [](Pair &) { ORBAV_DeInitialize(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Pair p = Open();
        const int index = StartMain(p);
        ASSERT_GE(index, 0);
        // Shows the index works before the wait, so the same send failing later shows it was
        // removed.
        ASSERT_EQ(ORBAV_SendIOCtrl(index, 5, "q", 1), 0);
        auto waiting = std::async(std::launch::async, [&] {
            uint8_t buf[1024];
            uint32_t type = 0;
            return ORBAV_RecvIOCtrl(index, &type, buf, sizeof(buf), 10000);
        });
        // Lets the receive block first; t0 then measures only how fast the ending wakes it.
        std::this_thread::sleep_for(100ms);
        const auto t0 = Clock::now();
        c.end(p);
        EXPECT_EQ(waiting.get(), c.expected);
        EXPECT_LT(Clock::now() - t0, 2s);
        // Closes the session in every case; where it is already closed, the result is ignored.
        ORB_CloseSession(p.sid);
        EXPECT_NE(ORBAV_SendIOCtrl(index, 5, "q", 1), 0) << "the index is gone with its session";
    }
    // After de-initialisation every call fails cleanly.
    uint8_t buf[8];
    uint32_t type = 0;
    EXPECT_EQ(ORBAV_RecvIOCtrl(0, &type, buf, sizeof(buf), 10), ORBAV_ER_NOT_INITIALIZED);
    EXPECT_EQ(ORBAV_ServStart(1, AcceptPw, 1, 0, 0, nullptr), ORBAV_ER_NOT_INITIALIZED);
    EXPECT_EQ(ORBAV_CheckAudioBuf(0), ORBAV_ER_NOT_INITIALIZED);
    EXPECT_EQ(ORBAV_DeInitialize(), ORBAV_ER_NOT_INITIALIZED);
    // A pending ORB_Listen is ended by ORB_DeInitialize with NOT_INITIALIZED rather than running
    // out its 10 s.
    auto listening = std::async(std::launch::async, [] { return ORB_Listen(10000); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ORB_DeInitialize(), 0);
    EXPECT_EQ(listening.get(), ORB_ER_NOT_INITIALIZED);
    EXPECT_EQ(ORB_CloseSession(1), ORB_ER_NOT_INITIALIZED);
    EXPECT_EQ(ORB_FreeChannel(1), ORB_ER_NOT_INITIALIZED);
    EXPECT_EQ(ORB_Device_Login(kUid, nullptr, nullptr), ORB_ER_NOT_INITIALIZED);
    EXPECT_EQ(ORB_DeInitialize(), ORB_ER_NOT_INITIALIZED);
}

// With a limit of 2, the third phone connects at TCP level, but no session is handed out and the
// phone is disconnected. Closing one session makes room, and a limit of 0 is refused.
TEST_F(OrbAvTest, SessionsBeyondTheLimitAreClosedAtOnce)
{
    ASSERT_EQ(ORB_SetSessionLimit(2), 0);
    Pair a = Open();
    Pair b = Open();
    std::unique_ptr<OrbClient> third;
    ASSERT_EQ(OrbClient::Connect(Master(), kUid, &third), 0);
    EXPECT_EQ(ORB_Listen(500), ORB_ER_TIMEOUT);
    EXPECT_TRUE(vrtest::WaitUntil([&] { return !third->connected(); }, 2s));
    ASSERT_EQ(ORB_CloseSession(a.sid), 0);
    Pair d = Open();
    EXPECT_GE(d.sid, 0) << "a closed session makes room";
    EXPECT_EQ(ORB_SetSessionLimit(0), ORB_ER_INVALID_ARG);
}

TEST(OrbLayer, RegistersAtTheFirstMasterServerThatTakesIt)
{
    // The first master address is taken by another listener.
    const uint16_t taken = vrtest::FreeTcpPort();
    vrtest::TempDir dir;
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(taken);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    const std::string first = "127.0.0.1:" + std::to_string(taken);
    const std::string second = "127.0.0.1:" + std::to_string(vrtest::FreeTcpPort());

    // An empty address, one without a port and an unclosed bracket are all unusable. With the
    // second address in the fourth argument, initialisation succeeds, and a repeated one is
    // refused.
    EXPECT_EQ(ORB_Initialize(0, "", "no port", nullptr, "[::1"), ORB_ER_NO_MASTER_SERVER);
    ASSERT_EQ(ORB_Initialize(0, first.c_str(), "", second.c_str(), ""), 0);
    EXPECT_EQ(ORB_Initialize(0, first.c_str(), "", "", ""), ORB_ER_ALREADY_INITIALIZED);
    // Before the login a listener waits (it does not return at once).
    const auto t0 = Clock::now();
    // Before the login, Listen waits its full 300 ms.
    EXPECT_EQ(ORB_Listen(300), ORB_ER_TIMEOUT);
    EXPECT_GE(Clock::now() - t0, 250ms);
    // An empty UID and a 64-character UID are refused.
    EXPECT_EQ(ORB_Device_Login("", nullptr, nullptr), ORB_ER_INVALID_ARG);
    EXPECT_EQ(ORB_Device_Login(std::string(64, 'u').c_str(), nullptr, nullptr), ORB_ER_INVALID_ARG);
    ASSERT_EQ(ORB_Device_Login(kUid, nullptr, "device-key"), 0);

    std::unique_ptr<OrbClient> phone;
    std::string why;
    // The address held by the other listener fails, the wrong key fails, and the right key on the
    // second address yields a session.
    EXPECT_NE(OrbClient::Connect(first, kUid, &phone, &why, 1s, "device-key"), 0);
    EXPECT_NE(OrbClient::Connect(second, kUid, &phone, &why, 2s, "wrong-key"), 0) << "the key is proven";
    auto listening = std::async(std::launch::async, [] { return ORB_Listen(5000); });
    EXPECT_EQ(OrbClient::Connect(second, kUid, &phone, &why, 2s, "device-key"), 0) << why;
    EXPECT_GE(listening.get(), 0);
    EXPECT_EQ(ORB_DeInitialize(), 0);
    close(blocker);

    // Every master address unusable: the login says so.
    const int again = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(bind(again, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(again, 1), 0);
    ASSERT_EQ(ORB_Initialize(0, first.c_str(), "", "", ""), 0);
    EXPECT_EQ(ORB_Device_Login(kUid, nullptr, nullptr), ORB_ER_MASTER_UNREACHABLE);
    EXPECT_EQ(ORB_DeInitialize(), 0);
    close(again);
}

}  // namespace

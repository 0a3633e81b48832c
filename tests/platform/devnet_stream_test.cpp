// Live streams through libdevnet: frame headers, key frames and parameter
// sets, audio packets and pacing, key-frame requests, start/stop, and what a
// client sees when the camera service dies or stops answering.
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "camsvc_fixture.h"
#include "devnet_cmd.h"
#include "media.h"

namespace platform_test {
namespace {

using StreamTest = CamsvcTest;

// Content value for audio and video; kVideoOnly gives video without audio, as the key-frame test
// checks.
constexpr uint8_t kAv = VR_NET_DEV_CONTENT_AV;
constexpr uint8_t kVideoOnly = 1;

// The low five bits of an H.264 NAL header byte are its unit type: 7 for SPS, 8 for PPS, 5 for IDR
// and 1 for a non-IDR slice.
uint8_t NalType(const std::vector<uint8_t> &au, size_t offset)
{
    return au[offset] & 0x1F;
}

// Types of every NAL unit in the frame, or an empty list when NalUnits cannot split it.
std::vector<uint8_t> NalTypes(const Frame &f)
{
    std::vector<size_t> offsets;
    std::vector<uint8_t> types;
    if (NalUnits(f.payload, &offsets)) {
        for (const size_t o : offsets) {
            types.push_back(NalType(f.payload, o));
        }
    }
    return types;
}

bool Contains(const std::vector<uint8_t> &v, uint8_t x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST_F(StreamTest, AllThreeStreamsCarryValidFramesWithParameterSetsAtEveryKeyFrame)
{
    struct Case {
        uint32_t stream;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {{0, 1280, 720}, {1, 640, 360}, {2, 320, 180}};
    Collector *collectors[3] = {};
    for (const Case &c : cases) {
        const int h = Login();
        collectors[c.stream] = &Collect(h);
        ASSERT_EQ(StartStream(h, c.stream, kAv), VR_NET_DEV_OK);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE("stream " + std::to_string(c.stream));
        Collector &col = *collectors[c.stream];
        // 56 frames: with a key frame every 50 frames starting at frame 0, both frames 0 and 50
        // are included, so at least two key frames are checked.
        ASSERT_TRUE(col.WaitVideo(56, 6s));
        EXPECT_FALSE(col.badType);
        const std::vector<Frame> all = col.Frames();
        for (const Frame &f : all) {
            ASSERT_TRUE(f.video() || f.audio());
            // Every frame is either video or audio, and its length field matches the payload it
            // brought.
            ASSERT_EQ(f.length, f.payload.size());
        }
        const std::vector<Frame> video = col.Video();
        ASSERT_TRUE(video.front().flag == 1) << "a new viewer starts on a key frame";
        std::vector<size_t> keys;
        for (size_t i = 0; i < video.size(); ++i) {
            const Frame &f = video[i];
            const std::vector<uint8_t> types = NalTypes(f);
            ASSERT_FALSE(types.empty()) << "frame " << i << " is not an access unit with 4-byte start codes";
            if (f.flag == 1) {
                keys.push_back(i);
                // Sequence and picture parameter sets first, then the IDR picture.
                ASSERT_GE(types.size(), 3u);
                EXPECT_EQ(types[0], 7);
                EXPECT_EQ(types[1], 8);
                EXPECT_TRUE(Contains(types, 5));
                // Byte 4 is the header of the first NAL unit after a 4-byte start code, which must
                // be the SPS.
                EXPECT_EQ(f.payload[4] & 0x1F, 7);  // what a live sender looks for
                std::vector<size_t> offsets;
                ASSERT_TRUE(NalUnits(f.payload, &offsets));
                uint32_t w = 0;
                uint32_t h = 0;
                ASSERT_TRUE(
                    camsvc::ParseSpsSize(f.payload.data() + offsets[0], offsets[1] - 4 - offsets[0], &w, &h));
                EXPECT_EQ(w, c.width);
                EXPECT_EQ(h, c.height);
            } else {
                EXPECT_EQ(f.flag, 0u);
                EXPECT_FALSE(Contains(types, 5) || Contains(types, 7) || Contains(types, 8)) << "frame " << i;
                EXPECT_TRUE(Contains(types, 1)) << "frame " << i;
            }
            if (i > 0) {
                // 25 frames per second gives 1000 / 25 = 40 ms between frames.
                EXPECT_EQ(f.timeMs - video[i - 1].timeMs, 40u) << "25 frames per second, frame " << i;
            }
        }
        ASSERT_GE(keys.size(), 2u);
        for (size_t k = 1; k < keys.size(); ++k) {
            EXPECT_EQ(keys[k] - keys[k - 1], 50u) << "one key frame per group of pictures";
        }
        EXPECT_FALSE(col.Audio().empty());
    }
}

TEST_F(StreamTest, AudioPacketsFollowTheAudioRecordAndArriveEvery20Ms)
{
    // enable and type go into words 2 and 3 of the audio record; file is the tone the packets come
    // from, and payload is the audio bytes per packet.
    struct Case {
        const char *name;
        uint32_t enable;
        uint32_t type;
        const char *file;
        size_t payload;
    };
    const Case cases[] = {
        {"G.711", 1, VR_NET_DEV_AUDIO_TYPE_G711, "tone_8k.g711a", 160},
        {"G.726", 1, VR_NET_DEV_AUDIO_TYPE_G726, "tone_8k.g726", 40},
        {"off", 0, VR_NET_DEV_AUDIO_TYPE_G711, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int h = Login();
        std::vector<uint8_t> rec(VR_NET_DEV_AUDIO_PARAM_SIZE, 0);
        // Key word 1 set to 1 selects the audio record of stream 1, the stream started below.
        SetWord(rec, 1, 1);
        ASSERT_EQ(
            VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_AUDIO_PARAM_EXT, rec.data(), static_cast<int>(rec.size())),
            VR_NET_DEV_OK);
        SetWord(rec, 2, c.enable);
        SetWord(rec, 3, c.type);
        ASSERT_EQ(
            VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_AUDIO_PARAM_EXT, rec.data(), static_cast<int>(rec.size())),
            VR_NET_DEV_OK);
        Collector &col = Collect(h);
        ASSERT_EQ(StartStream(h, 1, kAv), VR_NET_DEV_OK);
        // With audio off, 20 video frames arrive and not a single audio packet.
        if (c.file == nullptr) {
            ASSERT_TRUE(col.WaitVideo(20, 3s));
            EXPECT_TRUE(col.Audio().empty());
            ASSERT_EQ(VR_NET_DEV_Logout(h), VR_NET_DEV_OK);
            continue;
        }
        // 75 audio packets at 20 ms each span about 1.5 s.
        ASSERT_TRUE(col.WaitFrames(
            [](const std::vector<Frame> &frames) {
                return std::count_if(frames.begin(), frames.end(),
                                     [](const Frame &f) { return f.audio(); }) >= 75;
            },
            4s));
        ASSERT_EQ(VR_NET_DEV_Logout(h), VR_NET_DEV_OK);
        const std::vector<Frame> audio = col.Audio();
        const std::string tone = vrtest::ReadFile(vrtest::DataPath(c.file));
        // Where the first packet lies in the looped tone.
        const std::string first(audio[0].payload.begin() + 4, audio[0].payload.end());
        size_t pos = tone.find(first);
        ASSERT_NE(pos, std::string::npos);
        for (size_t i = 0; i < audio.size(); ++i) {
            const Frame &f = audio[i];
            ASSERT_EQ(f.payload.size(), 4 + c.payload);
            EXPECT_EQ(f.flag, 0u);
            // The header's third byte is half the payload: 80 for G.711 and 20 for G.726.
            const uint8_t head[4] = {0x00, 0x01, static_cast<uint8_t>(c.payload / 2), 0x00};
            EXPECT_EQ(std::memcmp(f.payload.data(), head, 4), 0) << "packet " << i;
            // The tone is treated as looping in packet-sized steps. With a 1000-byte tone and
            // 160-byte packets, pos 960 plus 160 passes the end, so that packet is compared from
            // byte 0.
            if (pos + c.payload > tone.size()) {
                pos = 0;
            }
            EXPECT_EQ(std::memcmp(f.payload.data() + 4, tone.data() + pos, c.payload), 0) << "packet " << i;
            pos += c.payload;
            if (i > 0) {
                EXPECT_EQ(f.timeMs - audio[i - 1].timeMs, 20u) << "packet " << i;
            }
        }
        const double seconds =
            std::chrono::duration<double>(audio.back().arrived - audio.front().arrived).count();
        // Packets per second over the arrival span, using n - 1 intervals; 20 ms packets give
        // about 50, and anything between 40 and 60 passes.
        const double rate = static_cast<double>(audio.size() - 1) / seconds;
        EXPECT_GT(rate, 40.0);
        EXPECT_LT(rate, 60.0);
    }
}

TEST_F(StreamTest, MakeKeyFrameMakesTheNextFrameAKeyFrame)
{
    const int h = Login();
    Collector &col = Collect(h);
    ASSERT_EQ(StartStream(h, 0, kVideoOnly), VR_NET_DEV_OK);
    ASSERT_TRUE(col.WaitVideo(8, 3s));
    const size_t before = col.Video().size();
    // The value 11 is accepted here, while 10 and 14 are refused below.
    ASSERT_EQ(VR_NET_DEV_MakeKeyFrame(h, 11), VR_NET_DEV_OK);
    ASSERT_TRUE(col.WaitVideo(before + 3, 3s));
    const std::vector<Frame> video = col.Video();
    size_t key = 0;
    // key stays 0 when no key frame is found, which works because before is at least 8.
    for (size_t i = before; i < video.size() && key == 0; ++i) {
        key = video[i].flag == 1 ? i : 0;
    }
    // One frame may already have been on its way; the natural key frame would be 50 frames on.
    ASSERT_NE(key, 0u);
    EXPECT_LE(key, before + 1);
    EXPECT_EQ(NalTypes(video[key]).front(), 7);
    // The forced key frame keeps the 40 ms spacing from the frame before it.
    EXPECT_EQ(video[key].timeMs - video[key - 1].timeMs, 40u) << "the clock does not jump";
    EXPECT_TRUE(col.Audio().empty()) << "video-only content";

    EXPECT_EQ(VR_NET_DEV_MakeKeyFrame(h, 10), VR_NET_DEV_ERR_PARAM);
    EXPECT_EQ(VR_NET_DEV_MakeKeyFrame(h, 14), VR_NET_DEV_ERR_PARAM);
}

TEST_F(StreamTest, CallbacksRunOnlyBetweenStartAndStop)
{
    const int h = Login();
    Collector &col = Collect(h);
    // Without a started stream, no frame arrives within 200 ms.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(col.FrameCount(), 0u);

    ASSERT_EQ(StartStream(h, 2, kAv), VR_NET_DEV_OK);
    ASSERT_TRUE(col.WaitVideo(3, 2s));
    ASSERT_EQ(VR_NET_DEV_StopStream(h), VR_NET_DEV_OK);
    const size_t stopped = col.FrameCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(col.FrameCount(), stopped);

    // The alarm-only content delivers no frames.
    ASSERT_EQ(StartStream(h, 0, VR_NET_DEV_CONTENT_ALARM), VR_NET_DEV_OK);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(col.FrameCount(), stopped);

    // Starting again resumes on a key frame.
    ASSERT_EQ(StartStream(h, 2, kAv), VR_NET_DEV_OK);
    ASSERT_TRUE(col.WaitVideo(4, 2s));
    const std::vector<Frame> frames = col.Frames();
    // The search starts at the first frame after the stop, so it finds the first video frame of
    // the resumed stream.
    const auto resumed = std::find_if(frames.begin() + static_cast<long>(stopped), frames.end(),
                                      [](const Frame &f) { return f.video(); });
    ASSERT_NE(resumed, frames.end());
    EXPECT_EQ(resumed->flag, 1u);

    VR_NET_DEV_STREAM_START_S bad{};
    bad.u32One = 1;
    // Stream 3 lies past streams 0 to 2 used above, and a null start record is refused too.
    bad.u32Stream = 3;
    bad.u8Content = kAv;
    EXPECT_EQ(VR_NET_DEV_StartStreamExt(h, &bad), VR_NET_DEV_ERR_PARAM);
    EXPECT_EQ(VR_NET_DEV_StartStreamExt(h, nullptr), VR_NET_DEV_ERR_PARAM);
}

// Atomic because the callback thread writes these while the test thread reads them.
struct Reentrant {
    std::atomic<int> frames{0};
    std::atomic<int> getRc{1};
    std::atomic<int> stopRc{1};
};

// On the third frame this calls GetConfig and StopStream from within the callback itself and keeps
// the codes; it always returns 0.
int StopFromCallback(int handle, int /*type*/, unsigned char * /*data*/, int /*len*/, void *user)
{
    auto *r = static_cast<Reentrant *>(user);
    if (++r->frames == 3) {
        uint32_t freq = 0;
        r->getRc = VR_NET_DEV_GetConfig(handle, VR_NET_DEV_CMD_FREQUENCY, &freq, 4);
        r->stopRc = VR_NET_DEV_StopStream(handle);
    }
    return 0;
}

TEST_F(StreamTest, CallbackMayStopItsOwnStreamWithoutDeadlock)
{
    const int h = Login();
    Reentrant r;
    ASSERT_EQ(VR_NET_DEV_SetStreamCallBack(h, &StopFromCallback, &r), VR_NET_DEV_OK);
    ASSERT_EQ(StartStream(h, 2, kAv), VR_NET_DEV_OK);
    ASSERT_TRUE(vrtest::WaitUntil([&] { return r.frames >= 3; }, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(r.frames, 3) << "no callback after the stream was stopped";
    EXPECT_EQ(r.getRc, VR_NET_DEV_ERR_STATE)
        << "a call that waits for an answer would block the callback thread";
    EXPECT_EQ(r.stopRc, VR_NET_DEV_OK);
    uint32_t freq = 0;
    EXPECT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_FREQUENCY, &freq, 4), VR_NET_DEV_OK);
    EXPECT_EQ(freq, 50u);
    EXPECT_EQ(VR_NET_DEV_Logout(h), VR_NET_DEV_OK);  // before r goes out of scope
}

// The path of an installed program, or empty.
std::string FindProgram(const std::string &name)
{
    // Checks three directories in order; the first executable found wins.
    for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        std::string candidate = dir + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Runs a program to its end; its output, or "<failed>" when it did not exit with 0.
std::string RunProgram(const std::vector<std::string> &argv, const vrtest::fs::path &log)
{
    vrtest::Process p;
    if (!p.Start(argv, {}, log)) {
        return "<failed>";
    }
    const int rc = p.Wait(20s);
    // The "<failed> " prefix makes any exact comparison fail while still showing the output.
    return rc == 0 ? p.Output() : "<failed> " + p.Output();
}

TEST_F(StreamTest, CapturedStreamsDecodeAtTheirResolution)
{
    const std::string ffprobe = FindProgram("ffprobe");
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffprobe.empty() || ffmpeg.empty()) {
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    }
    // ffprobe in csv mode with p=0 prints one line per stream: codec,width,height.
    const char *const expected[3] = {"h264,1280,720", "h264,640,360", "h264,320,180"};
    Collector *collectors[3] = {};
    int handles[3];
    for (uint32_t s = 0; s < 3; ++s) {
        handles[s] = Login();
        collectors[s] = &Collect(handles[s]);
        ASSERT_EQ(StartStream(handles[s], s, kVideoOnly), VR_NET_DEV_OK);
    }
    for (uint32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE("stream " + std::to_string(s));
        // A new viewer starts on a key frame, so the capture begins with SPS and PPS.
        ASSERT_TRUE(collectors[s]->WaitVideo(60, 5s));
        ASSERT_EQ(VR_NET_DEV_StopStream(handles[s]), VR_NET_DEV_OK);
        std::string bytes;
        for (const Frame &f : collectors[s]->Video()) {
            // Access units with 4-byte start codes, written back to back, form an H.264 Annex B
            // byte stream that ffprobe and ffmpeg can read as is.
            bytes.append(f.payload.begin(), f.payload.end());
        }
        const auto file = Root() / ("capture" + std::to_string(s) + ".h264");
        vrtest::WriteFile(file, bytes);
        const std::string probe =
            RunProgram({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height", "-of", "csv=p=0", file.string()},
                       Root() / "probe.log");
        EXPECT_EQ(probe, std::string(expected[s]) + "\n");
        const std::string decode =
            RunProgram({ffmpeg, "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"},
                       Root() / "decode.log");
        // At -v error ffmpeg prints only errors, so any output at all means decoding failed
        // somewhere.
        EXPECT_EQ(decode, "") << "decoder errors";
    }
}

TEST_F(StreamTest, KilledServiceIsReportedAsLostWithoutHanging)
{
    const int h = Login();
    Collector &col = Collect(h);
    ASSERT_EQ(StartStream(h, 0, kAv), VR_NET_DEV_OK);
    ASSERT_TRUE(col.WaitVideo(5, 3s));

    cam_.Signal(SIGKILL);
    // Wait reports a process killed by a signal as 128 plus the signal number.
    ASSERT_EQ(cam_.Wait(5s), 128 + SIGKILL);
    EXPECT_TRUE(col.WaitEvent(VR_NET_DEV_EVENT_LOST, 3s));

    const auto t0 = std::chrono::steady_clock::now();
    uint8_t rec[VR_NET_DEV_VIDEO_PARAM_SIZE] = {};
    EXPECT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, rec, sizeof(rec)), VR_NET_DEV_ERR_LOST);
    EXPECT_EQ(VR_NET_DEV_MakeKeyFrame(h, 11), VR_NET_DEV_ERR_LOST);
    EXPECT_EQ(VR_NET_DEV_StopStream(h), VR_NET_DEV_ERR_LOST);
    // All three calls fail as LOST and together finish within 1 s.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    const size_t frames = col.FrameCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(col.FrameCount(), frames);

    // Logging out of a lost session still succeeds; a new login cannot connect because no service
    // is running.
    EXPECT_EQ(VR_NET_DEV_Logout(h), VR_NET_DEV_OK);
    int again = 0;
    EXPECT_EQ(VR_NET_DEV_Login(&again, kAdmin, kAdminPassword, "127.0.0.1", port_), VR_NET_DEV_ERR_CONNECT);
}

// Whether every thread of a process has come to a halt after SIGSTOP.
bool AllThreadsStopped(pid_t pid)
{
    // /proc/<pid>/task has one entry per thread, and a status State of T means that thread is
    // stopped.
    const vrtest::fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto &task : vrtest::fs::directory_iterator(tasks, ec)) {
        if (vrtest::ReadFile(task.path() / "status").find("State:\tT") == std::string::npos) {
            return false;
        }
    }
    // An error while reading the directory counts as not stopped.
    return !ec;
}

TEST_F(StreamTest, ServiceThatStopsAnsweringTimesOutAndRecovers)
{
    const int h = Login();
    uint8_t rec[VR_NET_DEV_VIDEO_PARAM_SIZE] = {};
    cam_.Signal(SIGSTOP);
    // Waits until every thread is halted so the request below truly gets no answer.
    ASSERT_TRUE(vrtest::WaitUntil([&] { return AllThreadsStopped(cam_.pid()); }, 2s));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, rec, sizeof(rec)),
              VR_NET_DEV_ERR_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - t0;
    // The call must give up somewhere between 4 and 8 s.
    EXPECT_GE(waited, 4s);
    EXPECT_LT(waited, 8s);
    cam_.Signal(SIGCONT);

    // The late answer to the timed-out request is not taken for the next one.
    std::vector<uint8_t> audio(VR_NET_DEV_AUDIO_PARAM_SIZE, 0);
    // The timed-out request carried 0 in word 1, while this one asks for stream 2's audio record,
    // so an answer that belonged to the old request would not bring back 2 in word 1.
    SetWord(audio, 1, 2);
    ASSERT_EQ(
        VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_AUDIO_PARAM_EXT, audio.data(), static_cast<int>(audio.size())),
        VR_NET_DEV_OK);
    EXPECT_EQ(Word(audio, 1), 2u);
}

}  // namespace
}  // namespace platform_test

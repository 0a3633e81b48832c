// Playback end to end: recordings made by sdcardgen (or by hand where the
// generator has no such case) played to a logged-in client on channel 3.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "record_fixture.h"

namespace vrtest::rec {
namespace {

constexpr Day kDay{2020, 3, 3};

class RecordPlaybackTest : public LinkSvrFixture {
protected:
    void SetUp() override
    {
        LinkSvrFixture::SetUp();
        client_ = ConnectAndLogin();
        ASSERT_TRUE(client_);
    }

    // Fills kDay with recordings of the given format and returns its index.
    std::vector<IndexRec> Generate(const std::string &format, int perDay, int seconds)
    {
        GenerateSd(Root(), "--month 2020-03 --days 3 --no-midnight --seed 7 --format " + format +
                               " --per-day " + std::to_string(perDay) + " --seconds " +
                               std::to_string(seconds));
        return ReadIndex(Root(), kDay);
    }

    Response Ctrl(uint16_t command, uint32_t localSecond = 0)
    {
        Response r;
        const auto body = PbCtrlBody(command, ClientMoment(kDay, localSecond));
        EXPECT_EQ(client_->Request(VR_P2P_PB_CTRL, body.data(), body.size(), &r), 0);
        return r;
    }

    // Frames for a while (or up to the end marker).
    std::vector<PbFrame> Read(std::chrono::milliseconds span) { return ReadPlayback(*client_, span); }

    std::unique_ptr<P2PClient> client_;
};

std::vector<LiveFrame> OfMagic(const std::vector<PbFrame> &frames, uint32_t magic)
{
    std::vector<LiveFrame> out;
    for (const PbFrame &f : frames) {
        if (f.f.magic == magic) {
            out.push_back(f.f);
        }
    }
    return out;
}

uint32_t NalType(const LiveFrame &f)
{
    return f.payload.size() > 4 ? (f.payload[4] & 0x1fu) : 0u;
}

bool HasNal(const LiveFrame &f, uint32_t type)
{
    for (size_t i = 0; i + 3 < f.payload.size(); ++i) {
        if (f.payload[i] == 0 && f.payload[i + 1] == 0 && f.payload[i + 2] == 1 &&
            (f.payload[i + 3] & 0x1f) == type) {
            return true;
        }
    }
    return false;
}

TEST_F(RecordPlaybackTest, RecordingsPlayDecodablyInRealTime)
{
    for (const char *format : {"avi", "264"}) {
        SCOPED_TRACE(format);
        const auto recs = Generate(format, 1, 3);
        ASSERT_EQ(recs.size(), 1u);

        const Response r = Ctrl(1, recs[0].start + 1);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.body.size(), 16u);
        EXPECT_EQ(GetU32(r.body, 0), 640u);
        EXPECT_EQ(GetU32(r.body, 4), 360u);
        EXPECT_EQ(GetU32(r.body, 8), 0u);  // G.711
        EXPECT_EQ(GetU32(r.body, 12), 1u);

        const auto frames = Read(15s);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().f.magic, VR_PB_MAGIC_END);
        const auto video = OfMagic(frames, VR_MEDIA_MAGIC_VIDEO);
        const auto audio = OfMagic(frames, VR_MEDIA_MAGIC_AUDIO);
        ASSERT_EQ(video.size(), 75u);  // 3 s at 25 frames per second
        EXPECT_GE(audio.size(), 140u);
        for (const LiveFrame &a : audio) {
            ASSERT_EQ(a.payload.size(), 160u);  // 20 ms of G.711, without the camera's packet header
        }
        // The key frame goes out whole: parameter sets in front of its picture.
        EXPECT_EQ(NalType(video[0]), 7u);
        EXPECT_TRUE(HasNal(video[0], 8));
        EXPECT_TRUE(HasNal(video[0], 5));
        for (size_t i = 1; i < video.size(); ++i) {
            ASSERT_EQ(video[i].timestamp - video[i - 1].timestamp, 40u) << "frame " << i;
        }

        // Paced by the stamps: 74 gaps of 40 ms, each waited as 35 ms.
        std::vector<Clock::time_point> at;
        for (const PbFrame &f : frames) {
            if (f.f.magic == VR_MEDIA_MAGIC_VIDEO) {
                at.push_back(f.at);
            }
        }
        const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(at.back() - at.front());
        EXPECT_GT(span, 2000ms);
        EXPECT_LT(span, 5000ms);

        const fs::path annexB = Root() / (std::string("played_") + format + ".h264");
        {
            std::ofstream out(annexB, std::ios::binary);
            for (const LiveFrame &v : video) {
                out.write(reinterpret_cast<const char *>(v.payload.data()),
                          static_cast<std::streamsize>(v.payload.size()));
            }
        }
        int status = -1;
        const std::string probe = RunShell(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,width,height,nb_read_frames -of default=nw=1 '" +
                annexB.string() + "' 2>&1",
            &status);
        EXPECT_EQ(status, 0) << probe;
        EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
        EXPECT_NE(probe.find("height=360"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=75"), std::string::npos) << probe;
    }
}

TEST_F(RecordPlaybackTest, ParameterSetsLeaveWithTheirKeyFrameInOneSend)
{
    const std::string sps = Nal(0x67, 20);
    const std::string pps = Nal(0x68, 8);
    const std::string idr = Nal(0x65, 3000);
    const std::string p = Nal(0x41, 500);
    const std::string g711(164, '\x55');
    const std::string g726(44, '\x66');
    const std::string other(100, '\x77');
    const std::string file = H264File({
        {VR_MEDIA_MAGIC_VIDEO, 1000, 7, sps},
        {VR_MEDIA_MAGIC_VIDEO, 1000, 0, pps},
        {VR_MEDIA_MAGIC_AUDIO, 1000, 0, g711},
        {VR_MEDIA_MAGIC_VIDEO, 1000, 1, idr},
        {VR_MEDIA_MAGIC_VIDEO, 1040, 0, p},
        {VR_MEDIA_MAGIC_AUDIO, 1020, 0, g726},
        {VR_MEDIA_MAGIC_AUDIO, 1040, 0, other},
    });
    const fs::path path = DayDir(Root(), kDay) / "100000_1.264";
    fs::create_directories(path.parent_path());
    WriteFile(path, file);
    WriteIndex(Root(), kDay,
               {{path.string(), 1, Hms(10, 0, 0), Hms(10, 0, 10), static_cast<uint32_t>(file.size())}});

    ASSERT_EQ(Ctrl(1, Hms(10, 0, 0)).status, 0);
    const auto frames = Read(5s);
    ASSERT_EQ(frames.size(), 6u);
    // The audio frame between the parameter sets and the picture goes first.
    EXPECT_EQ(frames[0].f.magic, VR_MEDIA_MAGIC_AUDIO);
    EXPECT_EQ(frames[0].f.payload.size(), 160u);
    const LiveFrame &key = frames[1].f;
    EXPECT_EQ(key.magic, VR_MEDIA_MAGIC_VIDEO);
    EXPECT_EQ(key.len, 3028u);  // one 3044-byte send
    EXPECT_EQ(key.timestamp, 1000u);
    EXPECT_EQ(key.flag, 7u);  // lent by the first parameter set
    EXPECT_EQ(std::string(key.payload.begin(), key.payload.end()), sps + pps + idr);
    EXPECT_EQ(frames[2].f.len, 500u);
    EXPECT_EQ(frames[3].f.len, 40u);   // G.726 packet without its header
    EXPECT_EQ(frames[4].f.len, 100u);  // not a camera packet: sent as stored
    EXPECT_EQ(frames[5].f.magic, VR_PB_MAGIC_END);
}

TEST_F(RecordPlaybackTest, PauseHoldsTheFramesAndResumeContinues)
{
    const auto recs = Generate("264", 1, 8);
    ASSERT_EQ(Ctrl(1, recs[0].start).status, 0);
    auto before = Read(600ms);
    ASSERT_FALSE(before.empty());

    Response r = Ctrl(3);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.body.size(), 16u);
    EXPECT_EQ(GetU32(r.body, 0), 0u);
    EXPECT_EQ(GetU32(r.body, 12), 3u);
    const auto inFlight = Read(200ms);
    before.insert(before.end(), inFlight.begin(), inFlight.end());
    EXPECT_TRUE(Read(800ms).empty()) << "frames while paused";

    EXPECT_EQ(Ctrl(3).status, 0);
    const auto after = Read(600ms);
    ASSERT_FALSE(after.empty());
    const auto v1 = OfMagic(before, VR_MEDIA_MAGIC_VIDEO);
    const auto v2 = OfMagic(after, VR_MEDIA_MAGIC_VIDEO);
    ASSERT_FALSE(v1.empty());
    ASSERT_FALSE(v2.empty());
    EXPECT_EQ(v2.front().timestamp, v1.back().timestamp + 40) << "a frame was lost or repeated";
}

TEST_F(RecordPlaybackTest, PositionRequestsSeekAndSwitchFiles)
{
    const auto recs = Generate("264", 2, 6);
    ASSERT_EQ(recs.size(), 2u);
    ASSERT_EQ(Ctrl(1, recs[0].start).status, 0);
    const auto first = OfMagic(Read(400ms), VR_MEDIA_MAGIC_VIDEO);
    ASSERT_FALSE(first.empty());
    const uint32_t base1 = first.front().timestamp;

    // Same file, second 4: the position marker, then the key frame there.
    Response r;
    auto body = PosBody(4, ClientMoment(kDay, recs[0].start + 1));
    ASSERT_EQ(client_->Request(VR_P2P_PB_POS_SET, body.data(), body.size(), &r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    auto frames = Read(600ms);
    auto marker =
        std::find_if(frames.begin(), frames.end(), [](const PbFrame &f) { return f.f.magic == VR_PB_MAGIC_POS; });
    ASSERT_NE(marker, frames.end());
    EXPECT_EQ(marker->f.len, 0u);
    auto next = std::find_if(marker, frames.end(), [](const PbFrame &f) { return f.f.magic == VR_MEDIA_MAGIC_VIDEO; });
    ASSERT_NE(next, frames.end());
    EXPECT_EQ(next->f.timestamp, base1 + 4000);
    EXPECT_EQ(NalType(next->f), 7u);
    EXPECT_TRUE(
        std::none_of(frames.begin(), frames.end(), [](const PbFrame &f) { return f.f.magic == VR_PB_MAGIC_END; }));

    // The other file, second 2: the old playback ends, the new one starts there.
    body = PosBody(2, ClientMoment(kDay, recs[1].start + 1));
    ASSERT_EQ(client_->Request(VR_P2P_PB_POS_SET, body.data(), body.size(), &r), 0);
    EXPECT_EQ(r.status, 0);
    frames = Read(2s);  // up to the end marker of the old playback
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().f.magic, VR_PB_MAGIC_END);
    frames = Read(600ms);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].f.magic, VR_PB_MAGIC_POS);
    next =
        std::find_if(frames.begin(), frames.end(), [](const PbFrame &f) { return f.f.magic == VR_MEDIA_MAGIC_VIDEO; });
    ASSERT_NE(next, frames.end());
    // sdcardgen stamps each recording from its start second of the month.
    const uint32_t base2 = base1 + (recs[1].start - recs[0].start) * 1000;
    EXPECT_EQ(next->f.timestamp, base2 + 2000);
    EXPECT_EQ(NalType(next->f), 7u);
    EXPECT_TRUE(
        linksvr_.WaitForOutput("diffrent FilePath(old:" + recs[0].path + ", new:" + recs[1].path + ")", 1s));
}

TEST_F(RecordPlaybackTest, SecondPlayIsRefusedWhileOneRunsAndStopEndsIt)
{
    const auto recs = Generate("avi", 1, 8);
    ASSERT_EQ(Ctrl(1, recs[0].start).status, 0);
    const auto before = OfMagic(Read(400ms), VR_MEDIA_MAGIC_VIDEO);
    ASSERT_FALSE(before.empty());

    Response r = Ctrl(1, recs[0].start);
    EXPECT_EQ(r.status, -1);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(linksvr_.WaitForOutput("playback is running, pls stop first", 1s));
    // The running playback goes on undisturbed.
    const auto during = OfMagic(Read(400ms), VR_MEDIA_MAGIC_VIDEO);
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during.front().timestamp, before.back().timestamp + 40);

    r = Ctrl(2);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, U32Body({0, 0, 0, 2}));
    const auto rest = Read(2s);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().f.magic, VR_PB_MAGIC_END);
    EXPECT_TRUE(Read(300ms).empty());

    // Stopped: a new play starts from the beginning.
    ASSERT_EQ(Ctrl(1, recs[0].start).status, 0);
    const auto again = OfMagic(Read(300ms), VR_MEDIA_MAGIC_VIDEO);
    ASSERT_FALSE(again.empty());
    EXPECT_LT(again.front().timestamp, before.front().timestamp + 40);
}

TEST_F(RecordPlaybackTest, UnknownMomentsAndFailedPositionsAreHandledQuietly)
{
    const auto recs = Generate("264", 1, 3);
    // No recording at that moment: a clear refusal.
    Response r = Ctrl(1, recs[0].end + 60);
    EXPECT_EQ(r.status, -1);
    EXPECT_TRUE(r.body.empty());
    // Nor on days that do not exist.
    for (const Day &bad : {Day{2020, 13, 3}, Day{2020, 3, 0}, Day{0, 3, 3}}) {
        SCOPED_TRACE(DayName(bad));
        std::vector<uint8_t> moment;
        PutDateTime(moment, bad, recs[0].start + 1);
        const auto play = PbCtrlBody(1, moment);
        ASSERT_EQ(client_->Request(VR_P2P_PB_CTRL, play.data(), play.size(), &r), 0);
        EXPECT_EQ(r.status, -1);
        const auto upload = UploadBody(moment);
        ASSERT_EQ(client_->Request(VR_P2P_START_REC_UPLOAD, upload.data(), upload.size(), &r), 0);
        EXPECT_EQ(r.status, -1);
    }

    // A position request for a moment without recording stays unanswered; the
    // session goes on.
    const auto body = PosBody(1, ClientMoment(kDay, recs[0].end + 60));
    ASSERT_EQ(client_->Send(VR_P2P_PB_POS_SET, body.data(), body.size()), 0);
    EXPECT_NE(client_->WaitResponse(VR_P2P_PB_POS_SET, &r, 1s), 0);
    const auto month = U32Body({2020, 3});
    ASSERT_EQ(client_->Request(VR_P2P_PB_MONTH_QUERY, month.data(), month.size(), &r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body.size(), 32u);
}

TEST_F(RecordPlaybackTest, RecordingsOutsideTheSdCardAreNeverOpened)
{
    // A valid recording outside the SD card, reachable through several paths.
    const std::string rec = H264File({{VR_MEDIA_MAGIC_VIDEO, 0, 1, Nal(0x67, 30) + Nal(0x65, 400)}});
    const fs::path outside = Root() / "conf" / "secret.264";
    WriteFile(outside, rec);
    fs::create_directories(DayDir(Root(), kDay));
    const fs::path link = DayDir(Root(), kDay) / "link.264";
    fs::create_symlink(outside, link);
    const std::string sd = SdDir(Root()).string();
    // A stored path of 128 bytes has no terminator: its first 127 bytes name a
    // real recording, which must not be opened on the strength of a cut path.
    std::string unterminated = DayDir(Root(), kDay).string() + "/";
    unterminated += std::string(127 - unterminated.size() - 4, 'n') + ".264";
    WriteFile(unterminated, rec);
    unterminated += "X";
    const std::string paths[] = {
        unterminated,
        outside.string(),                                        // plainly elsewhere
        sd + "/" + DayName(kDay) + "/../../../conf/secret.264",  // climbs out
        link.string(),                                           // a link that leads out
        "/mnt/mtd/ipc/conf/secret.264",                          // camera path outside the card
    };
    for (const std::string &p : paths) {
        SCOPED_TRACE(p);
        WriteIndex(Root(), kDay, {{p, 1, Hms(10, 0, 0), Hms(10, 1, 0), static_cast<uint32_t>(rec.size())}});
        EXPECT_EQ(Ctrl(1, Hms(10, 0, 30)).status, -1);
        Response r;
        const auto body = UploadBody(ClientMoment(kDay, Hms(10, 0, 30)));
        ASSERT_EQ(client_->Request(VR_P2P_START_REC_UPLOAD, body.data(), body.size(), &r), 0);
        EXPECT_EQ(r.status, -1);
    }
    EXPECT_TRUE(Read(300ms).empty());
    std::vector<uint8_t> raw;
    EXPECT_NE(client_->ReadFrame(VR_P2P_CHN_UPLOAD, &raw, 100ms), 0);

    // The camera's own path names the card of this root.
    const fs::path inside = DayDir(Root(), kDay) / "inside.264";
    WriteFile(inside, rec);
    WriteIndex(Root(), kDay,
               {{"/mnt/mtd/ipc/tmpfs/sd/" + DayName(kDay) + "/inside.264", 1, Hms(10, 0, 0), Hms(10, 1, 0),
                 static_cast<uint32_t>(rec.size())}});
    EXPECT_EQ(Ctrl(1, Hms(10, 0, 30)).status, 0);
    const auto frames = Read(3s);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].f.magic, VR_MEDIA_MAGIC_VIDEO);
    EXPECT_EQ(frames[1].f.magic, VR_PB_MAGIC_END);
}

TEST_F(RecordPlaybackTest, DamagedRecordingsEndWithTheEndMarker)
{
    const auto recs = Generate("avi", 2, 3);
    ASSERT_EQ(recs.size(), 2u);
    // The first recording loses its second half (a chunk is cut), the second its
    // whole body: both still answer and end cleanly.
    const auto size0 = fs::file_size(recs[0].path);
    fs::resize_file(recs[0].path, size0 / 2 + 3);
    fs::resize_file(recs[1].path, 326);  // the header only

    ASSERT_EQ(Ctrl(1, recs[0].start).status, 0);
    auto frames = Read(5s);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().f.magic, VR_PB_MAGIC_END);
    const auto video = OfMagic(frames, VR_MEDIA_MAGIC_VIDEO);
    EXPECT_GT(video.size(), 10u);
    EXPECT_LT(video.size(), 75u);

    ASSERT_EQ(Ctrl(1, recs[1].start).status, 0);
    frames = Read(3s);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].f.magic, VR_PB_MAGIC_END);

    // A .264 recording too short to hold its index cannot be opened.
    const fs::path shortFile = DayDir(Root(), kDay) / "short.264";
    WriteFile(shortFile, H264File({{VR_MEDIA_MAGIC_VIDEO, 0, 1, Nal(0x67, 30)}}).substr(0, 1000));
    WriteIndex(Root(), kDay, {{shortFile.string(), 1, Hms(12, 0, 0), Hms(12, 0, 5), 1000}});
    ASSERT_EQ(Ctrl(1, Hms(12, 0, 1)).status, 0);
    frames = Read(3s);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].f.magic, VR_PB_MAGIC_END);
}

TEST_F(RecordPlaybackTest, ClosingTheSessionEndsItsPlaybackAndUpload)
{
    const auto recs = Generate("264", 1, 20);
    ASSERT_EQ(Ctrl(1, recs[0].start).status, 0);
    // A big upload (paused, so it is surely still running).
    const fs::path big = DayDir(Root(), kDay) / "big.264";
    WriteFile(big, H264File({}) + std::string(4 << 20, 'b'));
    const uint32_t bigStart = recs[0].start > 1000 ? 100 : 80000;  // clear of the recording
    WriteIndex(
        Root(), kDay,
        {recs[0], {big.string(), 1, bigStart, bigStart + 100, static_cast<uint32_t>(fs::file_size(big))}});
    Response r;
    const auto body = UploadBody(ClientMoment(kDay, bigStart + 20));
    ASSERT_EQ(client_->Request(VR_P2P_START_REC_UPLOAD, body.data(), body.size(), &r), 0);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(client_->Request(VR_P2P_PAUSE_REC_UPLOAD, "x", 1, &r), 0);
    ASSERT_FALSE(Read(300ms).empty());

    client_->Close();
    EXPECT_TRUE(linksvr_.WaitForOutput("thread_PlayBack: playback end.", 3s));
    EXPECT_TRUE(linksvr_.WaitForOutput("thread_RecUpload end,use", 3s));

    // The slot is free again for a new client.
    client_ = ConnectAndLogin();
    ASSERT_TRUE(client_);
    EXPECT_EQ(Ctrl(1, recs[0].start).status, 0);
    EXPECT_FALSE(Read(300ms).empty());
}

}  // namespace
}  // namespace vrtest::rec

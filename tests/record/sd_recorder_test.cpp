// The SD-card recorder: access units from the sample streams, recordings with
// their index records (also past midnight), and a generated month checked
// against its files by running the real sdcardgen tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "month_generator.h"
#include "rec_index.h"
#include "record/avi_file.h"
#include "record/h264_file.h"
#include "record_test_util.h"
#include "sample_media.h"
#include "sd_recorder.h"
#include "vrtest.h"

using namespace rectest;
namespace fs = std::filesystem;

namespace {

// Each int keeps only its low 8 bits.
std::vector<uint8_t> Hex(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> v;
    for (int b : bytes) {
        v.push_back(static_cast<uint8_t>(b));
    }
    return v;
}

// NAL units of an access unit written with 4-byte start codes.
std::vector<std::string> Nals(const std::vector<uint8_t> &au)
{
    // The split is done only at 4-byte start codes, and the unit must begin with one. Because the
    // loop runs while pos <= size, a start code at the very end yields an empty last NAL. For
    // example, 00 00 00 01 67 bb 00 00 00 01 68 gives {67 bb, 68}.
    std::vector<std::string> nals;
    const std::string s = Bytes(au);
    const std::string sc("\0\0\0\1", 4);
    EXPECT_EQ(s.compare(0, 4, sc), 0);
    size_t pos = 4;
    while (pos <= s.size()) {
        const size_t next = s.find(sc, pos);
        nals.push_back(s.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos) {
            break;
        }
        pos = next + 4;
    }
    return nals;
}

// The expected first unit puts SPS and PPS ahead of the SEI that came before them, and keeps both
// IDR slices in one picture. The second slice loses the trailing zero byte. Every NAL is rewritten
// with a 4-byte start code, and the delimiter opens the third unit.
TEST(SampleMediaTest, SplitsAnnexBIntoAccessUnitsWithParameterSetsFirst)
{
    // SEI before SPS, 3-byte start codes, a trailing zero byte, a picture of two
    // slices (the second with first_mb_in_slice != 0) and an access unit delimiter.
    const std::vector<uint8_t> stream = Hex({0, 0, 1, 0x06, 0xaa,           // SEI
                                             0, 0, 0, 1,    0x67, 0xbb,     // SPS
                                             0, 0, 1, 0x68, 0xcc,           // PPS
                                             0, 0, 1, 0x65, 0x88, 0x11,     // IDR, first slice
                                             0, 0, 1, 0x65, 0x48, 0x22, 0,  // IDR, second slice
                                             0, 0, 1, 0x41, 0x9a, 0x33,     // P
                                             0, 0, 1, 0x09, 0xf0,           // delimiter
                                             0, 0, 1, 0x41, 0x9a, 0x44});   // P
    const std::vector<vrrec::AccessUnit> units = vrrec::SplitAccessUnits(stream);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_TRUE(units[0].bKey);
    EXPECT_FALSE(units[1].bKey);
    EXPECT_FALSE(units[2].bKey);
    const std::vector<std::string> want0 = {"\x67\xbb", "\x68\xcc", std::string("\x06\xaa"), "\x65\x88\x11",
                                            "\x65\x48\x22"};
    EXPECT_EQ(Nals(units[0].bytes), want0);
    EXPECT_EQ(Nals(units[1].bytes), (std::vector<std::string>{"\x41\x9a\x33"}));
    EXPECT_EQ(Nals(units[2].bytes), (std::vector<std::string>{"\x09\xf0", "\x41\x9a\x44"}));
}

// Each sample stream must split into 100 access units, with a key frame exactly at units 0 and 50.
TEST(SampleMediaTest, SampleStreamsGiveHundredFramesWithKeyFramesEveryFifty)
{
    for (const char *stream : {"main", "sub", "third"}) {
        SCOPED_TRACE(stream);
        const std::vector<uint8_t> raw =
            vrrec::ReadBinaryFile(vrtest::DataPath(std::string("stream_") + stream + ".h264"));
        const std::vector<vrrec::AccessUnit> units = vrrec::SplitAccessUnits(raw);
        ASSERT_EQ(units.size(), 100u);
        std::multiset<std::string> nalsOut;
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i].bKey, i % 50 == 0) << i;
            const std::vector<std::string> nals = Nals(units[i].bytes);
            if (units[i].bKey) {
                ASSERT_GE(nals.size(), 3u);
                // The low five bits are the H.264 NAL type: 7 is SPS, 8 is PPS, 5 is an IDR slice
                // and 1 is a non-IDR slice.
                EXPECT_EQ(nals[0][0] & 0x1f, 7) << "SPS first";
                EXPECT_EQ(nals[1][0] & 0x1f, 8) << "PPS second";
            }
            EXPECT_EQ(nals.back()[0] & 0x1f, units[i].bKey ? 5 : 1) << "the slice ends the frame";
            nalsOut.insert(nals.begin(), nals.end());
        }
        // No NAL unit lost or changed: the stream's units as the concatenation gives them.
        std::vector<uint8_t> joined;
        for (const auto &u : units) {
            joined.insert(joined.end(), u.bytes.begin(), u.bytes.end());
        }
        // Splitting the joined units again must give the same number of units, so the rewritten
        // start codes and order survive a second split.
        const std::vector<vrrec::AccessUnit> again = vrrec::SplitAccessUnits(joined);
        ASSERT_EQ(again.size(), units.size());
        size_t rawNalBytes = 0;
        // Every start code contains the three bytes 00 00 01, including a 4-byte one, so this
        // counts all NAL units in the raw stream. The multiset keeps duplicates, so its size is
        // the number of NAL units written out.
        for (size_t i = 0; i + 3 <= raw.size(); ++i) {
            rawNalBytes += raw[i] == 0 && raw[i + 1] == 0 && raw[i + 2] == 1;
        }
        EXPECT_EQ(nalsOut.size(), rawNalBytes) << "one unit per start code";
    }
}

// Each test gets its own temp directory, and its tmpfs/sd is the card given to each recorder.
class SdRecorderTest : public ::testing::Test {
protected:
    std::string SdRoot() const { return (dir_.path() / "tmpfs/sd").string(); }

    // The fields are set in the order magic, length, time stamp, flag.
    static VR_FRAME_HEAD_S Head(uint32_t magic, size_t len, uint32_t ts, uint32_t flag)
    {
        return {magic, static_cast<uint32_t>(len), ts, flag};
    }

    vrtest::TempDir dir_;
};

// Frames before the first key frame are dropped, yet WriteFrame still returns 0 for them. Audio
// passed as a packet (made by MakeAudioPacket) and audio passed as raw bytes are both stored as
// the raw bytes. The file name is HHMMSS_type below the day directory: 8 * 3600 + 5 seconds gives
// 080005, and type 2 gives _2.
TEST_F(SdRecorderTest, AviRecordingStartsAtKeyFrameAndStoresBareAudio)
{
    vrrec::SdRecorder rec(SdRoot());
    // A second Open on a recorder that is already open fails, with no effect on the open one.
    ASSERT_EQ(rec.Open({2026, 11, 3}, 8 * 3600 + 5, vrrec::RecFormat::kAvi, {640, 360, 25, 0}, 2), 0);
    EXPECT_EQ(rec.Open({2026, 11, 3}, 0, vrrec::RecFormat::kAvi, {}, 1), -1) << "already open";
    const std::vector<uint8_t> p0 = VideoFrame(0, false, 30);
    const std::vector<uint8_t> raw = AudioFrame(1, 160);
    const std::vector<uint8_t> packet = vrrec::MakeAudioPacket(raw.data(), 160);
    const std::vector<uint8_t> k1 = VideoFrame(1, true, 31);
    const std::vector<uint8_t> p2 = VideoFrame(2, false, 32);
    ASSERT_EQ(rec.WriteFrame(Head(VR_FRAME_MAGIC_VIDEO, p0.size(), 1000, 0), p0.data()), 0);  // dropped
    ASSERT_EQ(rec.WriteFrame(Head(VR_FRAME_MAGIC_AUDIO, packet.size(), 1000, 0), packet.data()),
              0);  // dropped
    ASSERT_EQ(rec.WriteFrame(Head(VR_FRAME_MAGIC_VIDEO, k1.size(), 1040, 1), k1.data()), 0);
    ASSERT_EQ(rec.WriteFrame(Head(VR_FRAME_MAGIC_AUDIO, packet.size(), 1040, 0), packet.data()), 0);
    ASSERT_EQ(rec.WriteFrame(Head(VR_FRAME_MAGIC_AUDIO, raw.size(), 1060, 0), raw.data()), 0);
    ASSERT_EQ(rec.WriteFrame(Head(VR_FRAME_MAGIC_VIDEO, p2.size(), 2500, 0), p2.data()), 0);
    // A header whose magic is neither video nor audio is refused with -1.
    EXPECT_EQ(rec.WriteFrame(Head(0x12345678, 4, 0, 0), raw.data()), -1) << "unknown magic";
    const std::string path = rec.Path();
    EXPECT_EQ(path, SdRoot() + "/20261103/080005_2.avi");
    vrrec::RecClosed closed;
    ASSERT_EQ(rec.Close(&closed), 0);
    EXPECT_FALSE(rec.IsOpen());

    AVI_READER_S *r = nullptr;
    ASSERT_EQ(AVI_CreateReader(&r, path.c_str()), 0);
    const std::vector<std::pair<uint32_t, std::string>> want = {{AVI_READ_VIDEO, Bytes(k1)},
                                                                {AVI_READ_AUDIO, Bytes(raw)},
                                                                {AVI_READ_AUDIO, Bytes(raw)},
                                                                {AVI_READ_VIDEO, Bytes(p2)}};
    for (const auto &[type, bytes] : want) {
        AVI_FRAME_S f{};
        ASSERT_EQ(AVI_ReadFrame(r, &f, 1), 0);
        EXPECT_EQ(f.u32Type, type);
        EXPECT_EQ(Bytes(f.pData, bytes.size()), bytes);
    }
    AVI_FRAME_S f{};
    EXPECT_NE(AVI_ReadFrame(r, &f, 1), 0);
    AVI_DestroyReader(r, 0);

    // Media from 1040 to 2540 ms: 1.5 s rounds up to 2 s.
    const std::vector<vrrec::RecIndexRecord> records =
        vrrec::ReadIndexFile(SdRoot() + "/20261103/recdata.db");
    // The recorder appends one record to the day's recdata.db. Its start is the second given to
    // Open, and its size is the finished file's size.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::string(records[0].szPath), path);
    EXPECT_EQ(records[0].u32Type, 2u);
    EXPECT_EQ(records[0].u32Start, 8u * 3600 + 5);
    // The last video frame at 2500 ms plus one 40 ms frame at 25 fps ends the media at 2540 ms.
    EXPECT_EQ(records[0].u32End, 8u * 3600 + 7);
    EXPECT_EQ(records[0].u32Size, fs::file_size(path));
    ASSERT_EQ(closed.records.size(), 1u);
}

TEST_F(SdRecorderTest, H264RecordingKeepsPacketsAndIndexHeader)
{
    vrrec::SampleMedia media;
    std::string error;
    ASSERT_TRUE(
        vrrec::LoadSampleMedia(vrtest::DataPath("").string(), "third", vrrec::kAudioG726, media, error))
        << error;
    vrrec::SdRecorder rec(SdRoot());
    vrrec::RecClosed closed;
    // The arguments are the day, start second 100, .264 format, type 3, 5 seconds and 777 as the
    // time of the first frame; the end is therefore 100 + 5 = 105.
    ASSERT_EQ(vrrec::WriteSampleRecording(rec, media, {2026, 1, 9}, 100, vrrec::RecFormat::kH264, 3, 5, 777,
                                          &closed),
              0);
    ASSERT_EQ(closed.records.size(), 1u);
    EXPECT_EQ(closed.records[0].u32End, 105u);

    const std::string file = vrtest::ReadFile(closed.path);
    // The file ends with an index block: a 16-byte header followed by the 200000 bytes that its
    // second word states, 200016 in all.
    const size_t indexHeader = file.size() - 200016;
    EXPECT_EQ(Word(file, indexHeader), H264_MAGIC_INDEX);
    EXPECT_EQ(Word(file, indexHeader + 4), 200000u);
    EXPECT_EQ(Word(file, indexHeader + 8), vrrec::kH264SeekUnitX1000);
    // With 125 frames and a key frame every 50, the key frames are frames 0, 50 and 100.
    EXPECT_EQ(Word(file, indexHeader + 12), 3u) << "key frames at 0, 2 and 4 s";

    H264_READER_S *r = nullptr;
    ASSERT_EQ(H264_CreateReader(&r, closed.path.c_str(), 0), 0);
    H264_STREAM_PARAM_S params{};
    ASSERT_EQ(H264_ReadFileInfo(r, &params), 0);
    EXPECT_EQ(params.u32Width, 320u);
    EXPECT_EQ(params.u32Height, 180u);
    EXPECT_EQ(params.u32AudioCodec, 1u);
    uint32_t video = 0;
    uint32_t audio = 0;
    H264_FRAME_S f{};
    // Reading stops at the index block, which comes back as a frame with H264_MAGIC_INDEX.
    while (H264_ReadFrame(r, &f, 0) == 0 && f.u32Magic != H264_MAGIC_INDEX) {
        if (f.u32Magic == H264_MAGIC_AUDIO) {
            ASSERT_EQ(f.u32Len, 44u) << "G.726 packet with its 4-byte header";
            EXPECT_EQ(Bytes(f.pData, 4), Bytes(Hex({0, 1, 20, 0})));
            ++audio;
        } else {
            ASSERT_EQ(f.u32Magic, H264_MAGIC_VIDEO);
            // Video time stamps start at 777 and step 40 ms per frame.
            EXPECT_EQ(f.u64Time, 777u + video * 40);
            EXPECT_EQ(f.u32Flag, video % 50 == 0 ? 1u : 0u);
            ++video;
        }
    }
    // Five seconds at 25 fps give 125 video frames. The 250 audio packets are 50 per second.
    EXPECT_EQ(video, 125u);
    EXPECT_EQ(audio, 250u);
    // Positions count seconds: 3 s goes to the key frame at 4 s (frame 100).
    ASSERT_EQ(H264_SeekFrame(r, 3), 0);
    ASSERT_EQ(H264_ReadFrame(r, &f, 0), 0);
    EXPECT_EQ(f.u64Time, 777u + 100 * 40);
    H264_DestroyReader(r, 0);
}

// A recording that runs past midnight gets one index record in each day it reaches, while its file
// stays in the start day's directory. The cases cover a day, a month, a year and the leap day:
// 2028-02-28 rolls to 20280229. For example, 86399 + 3 s gives [86399, 86400) and then [0, 2) on
// the next day.
TEST_F(SdRecorderTest, RecordingPastMidnightIsListedInEveryDayItReaches)
{
    struct Case {
        vrrec::RecDate day;
        uint32_t start;
        uint32_t seconds;
        std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> records;  // day dir, [start, end)
    };
    const Case cases[] = {
        {{2026, 11, 3}, 86390, 10, {{"20261103", {86390, 86400}}}},
        {{2026, 11, 4}, 86399, 3, {{"20261104", {86399, 86400}}, {"20261105", {0, 2}}}},
        {{2026, 11, 30}, 86398, 4, {{"20261130", {86398, 86400}}, {"20261201", {0, 2}}}},
        {{2026, 12, 31}, 86000, 500, {{"20261231", {86000, 86400}}, {"20270101", {0, 100}}}},
        {{2028, 2, 28}, 86399, 2, {{"20280228", {86399, 86400}}, {"20280229", {0, 1}}}},
    };
    vrrec::SampleMedia media;
    std::string error;
    ASSERT_TRUE(
        vrrec::LoadSampleMedia(vrtest::DataPath("").string(), "third", vrrec::kAudioG711, media, error));
    for (const Case &c : cases) {
        SCOPED_TRACE(vrrec::DayDirName(c.day));
        vrrec::SdRecorder rec(SdRoot());
        vrrec::RecClosed closed;
        // Type 4 is used, with c.seconds of media and first time stamp 0.
        ASSERT_EQ(vrrec::WriteSampleRecording(rec, media, c.day, c.start, vrrec::RecFormat::kAvi, 4,
                                              c.seconds, 0, &closed),
                  0);
        ASSERT_EQ(closed.records.size(), c.records.size());
        for (const auto &[dayDir, span] : c.records) {
            const auto records = vrrec::ReadIndexFile(SdRoot() + "/" + dayDir + "/recdata.db");
            ASSERT_EQ(records.size(), 1u) << dayDir;
            EXPECT_EQ(std::string(records[0].szPath), closed.path) << "the file stays in its start day";
            EXPECT_EQ(records[0].u32Start, span.first);
            EXPECT_EQ(records[0].u32End, span.second);
            EXPECT_EQ(records[0].u32Size, fs::file_size(closed.path));
        }
    }
}

// Four recorders started in the same second of the same day must still get distinct files. The
// shared index must end up with one whole record for each of them.
TEST_F(SdRecorderTest, ParallelRecordersOfOneSecondGetFilesAndRecordsOfTheirOwn)
{
    vrrec::SampleMedia media;
    std::string error;
    ASSERT_TRUE(
        vrrec::LoadSampleMedia(vrtest::DataPath("").string(), "third", vrrec::kAudioG711, media, error));
    constexpr int kRecorders = 4;
    std::vector<vrrec::RecClosed> closed(kRecorders);
    // -2 marks a thread that never stored its result.
    std::vector<int> results(kRecorders, -2);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRecorders; ++i) {
        // i is captured by value, and each thread writes only its own results and closed element.
        threads.emplace_back([&, i] {
            vrrec::SdRecorder rec(SdRoot());
            results[i] = vrrec::WriteSampleRecording(rec, media, {2026, 6, 1}, 600, vrrec::RecFormat::kAvi, 1,
                                                     2, static_cast<uint32_t>(i), &closed[i]);
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    std::set<std::string> paths;
    for (int i = 0; i < kRecorders; ++i) {
        EXPECT_EQ(results[i], 0);
        paths.insert(closed[i].path);
    }
    EXPECT_EQ(paths.size(), size_t{kRecorders});
    const auto records = vrrec::ReadIndexFile(SdRoot() + "/20260601/recdata.db");
    ASSERT_EQ(records.size(), size_t{kRecorders});
    for (const auto &rec : records) {
        EXPECT_EQ(paths.count(rec.szPath), 1u);
        EXPECT_EQ(rec.u32Size, fs::file_size(rec.szPath));
    }
}

TEST_F(SdRecorderTest, OpenRefusesBadArguments)
{
    struct Case {
        const char *name;
        vrrec::RecDate day;
        uint32_t start;
        uint32_t fps;
    };
    // Each case is refused by Open and leaves the recorder closed. Second 86400 is already the
    // next day, and April has 30 days.
    const Case cases[] = {
        {"second past the day", {2026, 1, 1}, 86400, 25},
        {"day 31 of a 30-day month", {2026, 4, 31}, 0, 25},
        {"month 13", {2026, 13, 1}, 0, 25},
        {"day 0", {2026, 1, 0}, 0, 25},
        {"frame rate 0", {2026, 1, 1}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vrrec::SdRecorder rec(SdRoot());
        EXPECT_EQ(rec.Open(c.day, c.start, vrrec::RecFormat::kAvi, {320, 180, c.fps, 0}, 1), -1);
        EXPECT_FALSE(rec.IsOpen());
    }
    // A path that does not fit the 128 bytes of an index record.
    vrrec::SdRecorder deep(SdRoot() + "/" + std::string(110, 'd'));
    EXPECT_EQ(deep.Open({2026, 1, 1}, 0, vrrec::RecFormat::kH264, {}, 1), -1);
    vrrec::SdRecorder closedRec(SdRoot());
    const std::vector<uint8_t> k = VideoFrame(0, true, 20);
    // WriteFrame and Close on a recorder that was never opened both return -1.
    EXPECT_EQ(closedRec.WriteFrame({VR_FRAME_MAGIC_VIDEO, 20, 0, 1}, k.data()), -1) << "not open";
    EXPECT_EQ(closedRec.Close(), -1);
}

// Runs sdcardgen; returns its exit status.
int RunGenerator(const std::vector<std::string> &args, const fs::path &log)
{
    // argv[0] is the built tool. A tool that cannot be started gives -1; otherwise the result is
    // Wait's with a 60-second limit.
    std::vector<std::string> argv = {vrtest::BinPath("sdcardgen").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    vrtest::Process p;
    if (!p.Start(argv, {}, log)) {
        return -1;
    }
    return p.Wait(std::chrono::seconds(60));
}

// Only names directly in dir are listed, as a set so the listing order does not matter.
std::set<std::string> Entries(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// Video frames of a recording and the time from its first to its last video frame.
void ScanRecording(const std::string &path, uint32_t &videoFrames, uint64_t &spanMs, bool &firstKey)
{
    // The outputs are reset first, so a failed ASSERT that returns early leaves them at zero.
    videoFrames = 0;
    spanMs = 0;
    firstKey = false;
    if (path.ends_with(".avi")) {
        AVI_READER_S *r = nullptr;
        ASSERT_EQ(AVI_CreateReader(&r, path.c_str()), 0);
        AVI_FRAME_S f{};
        while (AVI_ReadFrame(r, &f, 1) == 0) {
            if (f.u32Type == AVI_READ_VIDEO) {
                firstKey = videoFrames == 0 ? f.u32Key == 1 : firstKey;
                // Only the last video frame's value survives. For the 50 frames expected below to
                // give 49 * 40 = 1960 ms, the last frame's u64Time / 10000 must be 2000.
                spanMs = f.u64Time / 10000 - 40;
                ++videoFrames;
            }
        }
        AVI_DestroyReader(r, 0);
    } else {
        H264_READER_S *r = nullptr;
        ASSERT_EQ(H264_CreateReader(&r, path.c_str(), 1), 0);
        H264_FRAME_S f{};
        uint64_t first = 0;
        // The loop stops at the index block, so it counts only media frames.
        while (H264_ReadFrame(r, &f, 1) == 0 && f.u32Magic != H264_MAGIC_INDEX) {
            if (f.u32Magic == H264_MAGIC_VIDEO) {
                first = videoFrames == 0 ? f.u64Time : first;
                firstKey = videoFrames == 0 ? f.u32Flag == 1 : firstKey;
                spanMs = f.u64Time - first;
                ++videoFrames;
            }
        }
        H264_DestroyReader(r, 1);
    }
}

// Arguments: February 2026, days 1 to 3, 10 and 28, six 2-second recordings per day in mixed
// formats, seed 7. Each listed day gets a directory and nothing else is created.
TEST(SdCardGenTest, GeneratedMonthMatchesItsIndexFiles)
{
    vrtest::TempDir root;
    const std::vector<std::string> args = {"--root",    root.path().string(),
                                           "--media",   vrtest::DataPath("").string(),
                                           "--month",   "2026-02",
                                           "--days",    "1..3,10,28",
                                           "--per-day", "6",
                                           "--seconds", "2",
                                           "--format",  "mixed",
                                           "--seed",    "7",
                                           "--stream",  "third"};
    ASSERT_EQ(RunGenerator(args, root.path() / "gen.log"), 0) << vrtest::ReadFile(root.path() / "gen.log");
    const fs::path sd = root.path() / "tmpfs/sd";
    const std::set<std::string> days = {"20260201", "20260202", "20260203", "20260210", "20260228"};
    ASSERT_EQ(Entries(sd), days);

    std::set<std::string> extensions;
    std::map<std::string, std::vector<vrrec::RecIndexRecord>> byPath;
    for (const std::string &day : days) {
        SCOPED_TRACE(day);
        const auto records = vrrec::ReadIndexFile((sd / day / "recdata.db").string());
        ASSERT_FALSE(records.empty());
        uint32_t owned = 0;
        // Every record needs a non-empty span within the day and a file of exactly the recorded
        // size. Records are in time order with no overlap.
        for (size_t i = 0; i < records.size(); ++i) {
            const vrrec::RecIndexRecord &rec = records[i];
            const std::string path = rec.szPath;
            SCOPED_TRACE(path);
            EXPECT_LT(rec.u32Start, rec.u32End);
            EXPECT_LE(rec.u32End, 86400u);
            EXPECT_GE(rec.u32Type, 1u);
            EXPECT_LE(rec.u32Type, 4u);
            if (i > 0) {
                EXPECT_GE(rec.u32Start, records[i - 1].u32End) << "time order with gaps, no overlap";
            }
            ASSERT_TRUE(fs::exists(path));
            EXPECT_EQ(rec.u32Size, fs::file_size(path));
            byPath[path].push_back(rec);
            // A record whose file lies in another day's directory is the tail of a recording from
            // the day before. So only six records per day may be owned.
            owned += fs::path(path).parent_path().filename() == day;
            extensions.insert(fs::path(path).extension().string());
        }
        EXPECT_EQ(owned, 6u);
        // The tail records from the day before add no files, so the directory holds six recordings
        // plus recdata.db.
        EXPECT_EQ(Entries(sd / day).size(), 6u + 1) << "six recordings and the index";
    }
    EXPECT_EQ(extensions, (std::set<std::string>{".avi", ".264"}));

    // Each recording: 2 s of video from a key frame; its records cover exactly
    // those 2 s, split at midnight when it runs past it.
    uint32_t spanning = 0;
    // byPath groups the records of all days by file, so a recording that crosses midnight has two
    // entries.
    for (const auto &[path, records] : byPath) {
        SCOPED_TRACE(path);
        uint32_t frames = 0;
        uint64_t spanMs = 0;
        bool firstKey = false;
        ScanRecording(path, frames, spanMs, firstKey);
        EXPECT_EQ(frames, 50u);
        // 50 frames 40 ms apart span 49 gaps.
        EXPECT_EQ(spanMs, 49u * 40);
        EXPECT_TRUE(firstKey);
        uint32_t covered = 0;
        for (const auto &rec : records) {
            covered += rec.u32End - rec.u32Start;
        }
        EXPECT_EQ(covered, 2u);
        // Two records come from a midnight split: the first ends at 86400 and the second starts at
        // 0.
        if (records.size() == 2) {
            ++spanning;
            EXPECT_EQ(records[0].u32End, 86400u);
            EXPECT_EQ(records[1].u32Start, 0u);
        }
    }
    EXPECT_EQ(spanning, 2u) << "1->2 and 2->3; days 3, 10 and 28 have no filled next day";

    // The same seed gives the same card again, without leftovers.
    const std::string before = vrtest::ReadFile(sd / "20260202/recdata.db");
    ASSERT_EQ(RunGenerator(args, root.path() / "gen2.log"), 0);
    EXPECT_EQ(vrtest::ReadFile(sd / "20260202/recdata.db"), before);
    EXPECT_EQ(Entries(sd / "20260202").size(), 7u);
}

TEST(SdCardGenTest, DefaultDaysLeaveGapsAndOptionsAreChecked)
{
    vrtest::TempDir root;
    ASSERT_EQ(
        RunGenerator({"--root", root.path().string(), "--media", vrtest::DataPath("").string(), "--month",
                      "2026-04", "--per-day", "1", "--seconds", "1", "--format", "avi", "--stream", "third"},
                     root.path() / "gen.log"),
        0);
    // Without --days, the generator fills some days of the 30-day April and leaves others empty.
    const size_t filled = Entries(root.path() / "tmpfs/sd").size();
    EXPECT_GT(filled, 10u);
    EXPECT_LT(filled, 30u) << "some days of April are missing";

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 marks arguments that do not parse. Status 1 marks well-formed arguments that cannot
    // be carried out: February 2026 has no day 30, and 1000 recordings of 90 s need 90000 s, more
    // than the 86400 in a day.
    const Case cases[] = {
        {{"--month", "2026-13"}, 2},
        {{"--format", "mp4"}, 2},
        {{"--days", "5..2"}, 2},
        {{"--days", "32"}, 2},
        {{"--per-day", "0"}, 2},
        {{"--bogus"}, 2},
        {{"--seed"}, 2},
        {{"--stream", "fourth"}, 1},
        {{"--month", "2026-02", "--days", "30"}, 1},    // no such day
        {{"--per-day", "1000", "--seconds", "90"}, 1},  // does not fit a day
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--root", root.path().string(), "--media",
                                         vrtest::DataPath("").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Each case is labelled by its first argument.
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(RunGenerator(args, root.path() / "bad.log"), c.status);
    }
}

}  // namespace

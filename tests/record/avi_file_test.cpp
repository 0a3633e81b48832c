// AVI recording files: header layout, chunks and index as written, and the reader
// on good, unfinished and damaged files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "record/avi_file.h"
#include "record_test_util.h"
#include "vrtest.h"

using namespace rectest;

namespace {

// The deleters let unique_ptr release writers and readers at the end of scope, including when an
// ASSERT leaves a test early.
struct WriterDeleter {
    void operator()(AVI_WRITER_S *w) const { AVI_DestroyWriter(w); }
};
struct ReaderDeleter {
    void operator()(AVI_READER_S *r) const { AVI_DestroyReader(r, 0); }
};
using WriterPtr = std::unique_ptr<AVI_WRITER_S, WriterDeleter>;
using ReaderPtr = std::unique_ptr<AVI_READER_S, ReaderDeleter>;

// A Frame is one call's worth of input to AVI_WriteFrame, with its time in milliseconds.
struct Frame {
    uint32_t type;  // AVI_FRAME_*
    std::vector<uint8_t> data;
    uint64_t timeMs;
};

class AviFileTest : public ::testing::Test {
protected:
    // Paths point into a temporary directory owned by the fixture, so every test writes its own
    // files.
    std::string Path(const std::string &name) const { return (dir_.path() / name).string(); }

    // Opens a writer on path with optional stream parameters and writes frames.
    WriterPtr StartWriter(const std::string &path, const std::vector<Frame> &frames,
                          const AVI_VIDEO_PARAM_S *video = nullptr, const AVI_AUDIO_PARAM_S *audio = nullptr)
    {
        AVI_WRITER_S *w = nullptr;
        EXPECT_EQ(AVI_CreateWriter(&w, path.c_str()), 0);
        WriterPtr writer(w);
        if (video != nullptr) {
            EXPECT_EQ(AVI_SetVideoStreamParams(w, video), 0);
        }
        if (audio != nullptr) {
            EXPECT_EQ(AVI_SetAudioStreamParams(w, audio), 0);
        }
        EXPECT_EQ(AVI_BeginWriting(w), 0);
        for (const Frame &f : frames) {
            EXPECT_EQ(
                AVI_WriteFrame(w, f.data.data(), static_cast<uint32_t>(f.data.size()), f.type, f.timeMs), 0);
        }
        return writer;
    }

    // WriteFile ends the writing, which appends the idx1 index and completes the header counts
    // checked by the tests.
    std::string WriteFile(const std::string &name, const std::vector<Frame> &frames,
                          const AVI_VIDEO_PARAM_S *video = nullptr, const AVI_AUDIO_PARAM_S *audio = nullptr)
    {
        const std::string path = Path(name);
        WriterPtr writer = StartWriter(path, frames, video, audio);
        EXPECT_EQ(AVI_EndWriting(writer.get()), 0);
        return path;
    }

    static ReaderPtr Open(const std::string &path, bool keyTable = true)
    {
        AVI_READER_S *r = nullptr;
        const int ret =
            keyTable ? AVI_CreateReader(&r, path.c_str()) : AVI_CreateReaderEx(&r, path.c_str(), 1);
        EXPECT_EQ(ret, 0) << path;
        return ReaderPtr(r);
    }

    // 100 video frames 40 ms apart with a key frame every 25, two audio frames after each.
    static std::vector<Frame> SeekableFrames()
    {
        // The result has video frame i at i*40 ms, a key frame whenever i % 25 == 0 and 40 + i
        // bytes long. Two 160-byte audio frames follow each video frame, at i*40 and i*40 + 20 ms,
        // giving 300 frames in all.
        std::vector<Frame> frames;
        for (uint32_t i = 0; i < 100; ++i) {
            const bool key = i % 25 == 0;
            frames.push_back(
                {key ? AVI_FRAME_VIDEO_KEY : AVI_FRAME_VIDEO, VideoFrame(i, key, 40 + i), i * 40ull});
            frames.push_back({AVI_FRAME_AUDIO, AudioFrame(2 * i, 160), i * 40ull});
            frames.push_back({AVI_FRAME_AUDIO, AudioFrame(2 * i + 1, 160), i * 40ull + 20});
        }
        return frames;
    }

    vrtest::TempDir dir_;
};

// FrameNumber reads the 32-bit value at payload byte 5. The tests compare it with the number they
// gave VideoFrame to learn which frame was read.
uint32_t FrameNumber(const AVI_FRAME_S &f)
{
    uint32_t n = 0;
    std::memcpy(&n, f.pData + 5, 4);
    return n;
}

// The whole 334-byte file of a writer that got no frames, field by field.
TEST_F(AviFileTest, EmptyWriterLeavesHeaderAndEmptyIndex)
{
    // 334 bytes is the 326-byte header plus an 8-byte idx1 with size 0. RIFF counts everything
    // after its first 8 bytes (334 - 8 = 326). The hdrl list runs from 20 to 314 (294 bytes). The
    // movi list holds only its 4-byte tag.
    const std::string file = vrtest::ReadFile(WriteFile("empty.avi", {}));
    ASSERT_EQ(file.size(), 334u);

    std::string want(334, '\0');
    // The three helpers write a tag, a 32-bit word or a 16-bit half into the expected image at a
    // given offset.
    auto tag = [&want](size_t off, const char *t) { want.replace(off, 4, t, 4); };
    auto word = [&want](size_t off, uint32_t v) { PutWord(want, off, v); };
    auto half = [&want](size_t off, uint16_t v) { std::memcpy(want.data() + off, &v, 2); };
    tag(0, "RIFF"), word(4, 326), tag(8, "AVI "), tag(12, "LIST"), word(16, 294), tag(20, "hdrl");
    tag(24, "avih"), word(28, 56), word(32, 40000), word(36, 0x40000000), word(44, 0x130), word(56, 2);
    word(60, 0x40000000), word(64, 704), word(68, 576);
    tag(88, "LIST"), word(92, 116), tag(96, "strl"), tag(100, "strh"), word(104, 56), tag(108, "vids");
    tag(112, "x264"), word(128, 1), word(132, 25), word(148, 10000), half(160, 704), half(162, 576);
    tag(164, "strf"), word(168, 40), word(172, 40), word(176, 704), word(180, 576);
    half(184, 1), half(186, 24), tag(188, "H264"), word(192, 704 * 576 * 4);
    tag(212, "LIST"), word(216, 94), tag(220, "strl"), tag(224, "strh"), word(228, 56), tag(232, "auds");
    tag(236, "g726"), word(252, 4), word(256, 8000), word(272, 10000), word(276, 1);
    tag(288, "strf"), word(292, 18), half(296, 0x45), half(298, 1), word(300, 8000), word(304, 2000);
    half(308, 1), half(310, 2), half(312, 18);
    tag(314, "LIST"), word(318, 4), tag(322, "movi"), tag(326, "idx1"), word(330, 0);
    // Comparing 16-byte slices makes a mismatch report the offset where it starts.
    for (size_t i = 0; i < want.size(); i += 16) {
        EXPECT_EQ(file.substr(i, 16), want.substr(i, 16)) << "bytes from offset " << i;
    }
}

TEST_F(AviFileTest, G711HeaderFields)
{
    // Changing the codec also changes the scale, format tag, byte rate and bits per sample in the
    // audio stream headers. The video rate of 30 gives 1000000 / 30 = 33333 microseconds per
    // frame, and the buffer size is width * height * 4.
    const AVI_AUDIO_PARAM_S g711{AVI_ACODEC_G711, 1, 8000, 8000, 1, 8};
    const AVI_VIDEO_PARAM_S video{AVI_VCODEC_H264, 30, 1280, 720};
    const std::string file = vrtest::ReadFile(WriteFile("g711.avi", {}, &video, &g711));
    EXPECT_EQ(file.substr(236, 4), "g711");
    EXPECT_EQ(Word(file, 252), 1u);  // scale
    EXPECT_EQ(Half(file, 296), 6u);  // A-law format tag
    EXPECT_EQ(Word(file, 304), 8000u);
    EXPECT_EQ(Half(file, 310), 8u);
    EXPECT_EQ(Word(file, 32), 1000000u / 30);
    EXPECT_EQ(Word(file, 132), 30u);
    EXPECT_EQ(Word(file, 192), 1280u * 720 * 4);
}

TEST_F(AviFileTest, OddFramesArePaddedAndIndexed)
{
    // The 5-byte audio chunk is padded to 6, so the video chunk starts at 326 + 8 + 6 = 340. The
    // 11-byte video is padded to 12, so the index starts at 340 + 8 + 12 = 360.
    const std::vector<uint8_t> audio = AudioFrame(1, 5);
    const std::vector<uint8_t> video = VideoFrame(2, true, 11);
    const std::string file = vrtest::ReadFile(
        WriteFile("odd.avi", {{AVI_FRAME_AUDIO, audio, 0}, {AVI_FRAME_VIDEO_KEY, video, 0}}));

    // 01wb chunk: size 6, five bytes, one zero pad.
    EXPECT_EQ(file.substr(326, 4), "01wb");
    // The chunk's size word holds the padded length, 6, while the audio stream's byte count at
    // offset 264 keeps the unpadded 5.
    EXPECT_EQ(Word(file, 330), 6u);
    EXPECT_EQ(file.substr(334, 5), Bytes(audio));
    EXPECT_EQ(file[339], '\0');
    // 00dc chunk right behind it: size 12.
    EXPECT_EQ(file.substr(340, 4), "00dc");
    EXPECT_EQ(Word(file, 344), 12u);
    EXPECT_EQ(file.substr(348, 11), Bytes(video));
    EXPECT_EQ(file[359], '\0');

    const size_t idx = 360;
    ASSERT_EQ(file.size(), idx + 8 + 2 * 16);
    EXPECT_EQ(file.substr(idx, 4), "idx1");
    EXPECT_EQ(Word(file, idx + 4), 32u);
    // Each index entry holds the chunk id, flags (0x10 on the key video chunk, 0 on audio), the
    // offset of the chunk header from the start of the file, and the padded size.
    const uint32_t entries[2][4] = {{0x62773130 /* 01wb */, 0, 326, 6},
                                    {0x63643030 /* 00dc */, 0x10, 340, 12}};
    for (int e = 0; e < 2; ++e) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Word(file, idx + 8 + 16 * e + 4 * k), entries[e][k]) << "entry " << e << " word " << k;
        }
    }
    EXPECT_EQ(Word(file, 264), 5u);  // audio payload bytes, unpadded
    EXPECT_EQ(Word(file, 48), 1u);   // video frames
    EXPECT_EQ(Word(file, 140), 1u);
    // 38 is the 4-byte movi tag plus the chunks: 8 + 6 + 8 + 12 = 34.
    EXPECT_EQ(Word(file, 318), 34u + 4);        // chunk bytes + 4
    EXPECT_EQ(Word(file, 4), file.size() - 8);  // RIFF size
}

TEST_F(AviFileTest, FrameRateCorrectedFromVideoTimeStamps)
{
    // The written rate follows the mean interval of the video time stamps. 100 frames 40 ms apart
    // give 25 and 40000 us, and 100 ms steps give 10. Equal stamps or gaps over a second keep the
    // configured rate, for example 30, which gives 1000000 / 30 = 33333. A configured 0 becomes
    // 25.
    struct Case {
        const char *name;
        uint16_t configured;
        uint64_t stepMs;
        uint32_t frames;
        uint32_t usPerFrame;
        uint32_t rate;
    };
    const Case cases[] = {
        {"matching rate stays", 25, 40, 100, 40000, 25},
        {"configured 30, measured 25", 30, 40, 100, 40000, 25},
        {"rate 0 is written as 25", 0, 40, 100, 40000, 25},
        {"measured 10", 25, 100, 20, 100000, 10},
        {"equal stamps keep the rate", 30, 0, 10, 33333, 30},
        {"frames over a second apart keep the rate", 25, 2000, 3, 40000, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> frames;
        // Only the first frame is a key frame; the rate rule does not depend on keys.
        for (uint32_t i = 0; i < c.frames; ++i) {
            frames.push_back(
                {i == 0 ? AVI_FRAME_VIDEO_KEY : AVI_FRAME_VIDEO, VideoFrame(i, i == 0, 20), i * c.stepMs});
        }
        const AVI_VIDEO_PARAM_S video{AVI_VCODEC_H264, c.configured, 320, 180};
        const std::string file = vrtest::ReadFile(WriteFile("rate.avi", frames, &video));
        EXPECT_EQ(Word(file, 32), c.usPerFrame);
        EXPECT_EQ(Word(file, 132), c.rate);
        EXPECT_EQ(Word(file, 48), c.frames);
    }
}

TEST_F(AviFileTest, FramesReadBackWithTypesTimesAndKeys)
{
    // Video stamps 0, 50, 120: mean interval 120 / 3 = 40 ms, the configured 25 fps.
    const std::vector<Frame> frames = {
        {AVI_FRAME_VIDEO_KEY, VideoFrame(0, true, 1001), 0},
        {AVI_FRAME_AUDIO, AudioFrame(1, 160), 0},
        {AVI_FRAME_AUDIO, AudioFrame(2, 7), 20},
        {AVI_FRAME_VIDEO, VideoFrame(3, false, 64), 50},
        {AVI_FRAME_AUDIO, AudioFrame(4, 1000), 40},
        {AVI_FRAME_VIDEO, VideoFrame(5, false, 9), 120},
    };
    const std::string path = WriteFile("roundtrip.avi", frames);
    // The same frames must come back whether or not the reader leaves headroom before pData.
    for (uint32_t noHeadroom : {0u, 1u}) {
        SCOPED_TRACE(noHeadroom ? "no headroom" : "headroom");
        ReaderPtr reader = Open(path);
        uint64_t videoMs = 0;
        uint64_t audioMs = 0;
        for (const Frame &want : frames) {
            AVI_FRAME_S f{};
            // The pattern set here must survive the read, which shows that AVI_ReadFrame leaves
            // u64Reserved alone.
            f.u64Reserved = 0x1122334455667788ull;
            ASSERT_EQ(AVI_ReadFrame(reader.get(), &f, noHeadroom), 0);
            const bool video = want.type != AVI_FRAME_AUDIO;
            // Each clock steps on its own: one frame interval per video chunk, 20 ms
            // per audio chunk whatever its size.
            (video ? videoMs : audioMs) += video ? 40 : 20;
            EXPECT_EQ(f.u32Type, video ? AVI_READ_VIDEO : AVI_READ_AUDIO);
            // u64Time is in 100 ns units and follows read order, not the written stamps. The audio
            // frame written at 40 ms is the third audio chunk, so it reads as 60 ms, which is
            // 600000.
            EXPECT_EQ(f.u64Time, (video ? videoMs : audioMs) * 10000);
            // The length reported is the padded chunk size: the 7-byte audio reads as 8 and the
            // 1001-byte video as 1002. Only the original bytes are compared.
            EXPECT_EQ(f.u32Len, (want.data.size() + 1) & ~size_t{1});
            EXPECT_EQ(Bytes(f.pData, want.data.size()), Bytes(want.data));
            EXPECT_EQ(f.u32Key, want.type == AVI_FRAME_VIDEO_KEY ? 1u : 0u);
            EXPECT_EQ(f.u64Reserved, 0x1122334455667788ull);
            if (noHeadroom == 0) {
                std::memset(f.pData - 16, 0xab, 16);  // the headroom belongs to the caller
            }
        }
        AVI_FRAME_S f{};
        EXPECT_EQ(AVI_ReadFrame(reader.get(), &f, noHeadroom), VR_REC_ERR_READ) << "the index is not a frame";
        EXPECT_EQ(AVI_ReadFrame(reader.get(), &f, noHeadroom), VR_REC_ERR_READ) << "nor are its entries";
    }

    ReaderPtr reader = Open(path);
    AVI_FILE_INFO_S info{};
    ASSERT_EQ(AVI_ReadFileInfo(reader.get(), &info), 0);
    EXPECT_EQ(info.sVideo.u16FrameRate, 25);
    EXPECT_EQ(info.sVideo.u32Width, 704u);
    EXPECT_EQ(info.sVideo.u32Height, 576u);
    EXPECT_EQ(info.sAudio.u16Codec, AVI_ACODEC_G726);
    EXPECT_EQ(info.sAudio.u32BytesPerSec, 2000u);
    EXPECT_EQ(info.sAudio.u16BitsPerSample, 2);

    uint32_t width = 0;
    uint32_t height = 0;
    // codec starts at 9 so that a call leaving it untouched could not pass as the expected 1.
    uint32_t codec = 9;
    ASSERT_EQ(AVI_ReadFileParams(path.c_str(), &width, &height, &codec), 0);
    EXPECT_EQ(width, 704u);
    EXPECT_EQ(height, 576u);
    EXPECT_EQ(codec, 1u);
}

TEST_F(AviFileTest, DurationFromIndexSplitIntoHoursMinutesSeconds)
{
    // 1 fps: 3725 frames end at 3724 s = 1 h 2 min 4 s.
    std::vector<Frame> frames;
    // Every 100th frame is a key frame. The duration comes from the 3725 indexed frames, and 3724
    // s splits as 3600 + 120 + 4.
    for (uint32_t i = 0; i < 3725; ++i) {
        frames.push_back({i % 100 == 0 ? AVI_FRAME_VIDEO_KEY : AVI_FRAME_VIDEO,
                          VideoFrame(i, i % 100 == 0, 10), i * 1000ull});
    }
    const AVI_VIDEO_PARAM_S video{AVI_VCODEC_H264, 1, 320, 180};
    ReaderPtr reader = Open(WriteFile("long.avi", frames, &video));
    AVI_FILE_INFO_S info{};
    ASSERT_EQ(AVI_ReadFileInfo(reader.get(), &info), 0);
    EXPECT_EQ(info.u32Hours, 1u);
    EXPECT_EQ(info.u32Minutes, 2u);
    EXPECT_EQ(info.u32Seconds, 4u);
    EXPECT_EQ(info.sVideo.u16FrameRate, 1);
}

TEST_F(AviFileTest, SeekGoesToKeyFrameAtOrAfterTime)
{
    // The cases run in order on one reader, and failed seeks skip the reads. -5 and 0 land on
    // frame 0, 1 and 1000 on 25, and 1001 on 50. Past 3000 there is no later key frame, so the
    // seek returns VR_REC_FAIL. Only past the last video frame at 3960 does it return
    // VR_REC_ERR_SEEK_RANGE.
    const std::string path = WriteFile("seek.avi", SeekableFrames());
    struct Case {
        int64_t timeMs;
        int ret;
        uint32_t frame;  // video frame read next
    };
    // Key frames at 0, 1000, 2000, 3000 ms; the last video frame at 3960 ms.
    const Case cases[] = {
        {-5, 0, 0},
        {0, 0, 0},
        {1, 0, 25},
        {1000, 0, 25},
        {1001, 0, 50},
        {3000, 0, 75},
        {3001, VR_REC_FAIL, 0},
        {3960, VR_REC_FAIL, 0},
        {3961, VR_REC_ERR_SEEK_RANGE, 0},
    };
    ReaderPtr reader = Open(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeMs);
        ASSERT_EQ(AVI_SeekFrame(reader.get(), c.timeMs), c.ret);
        if (c.ret != 0) {
            continue;
        }
        AVI_FRAME_S f{};
        ASSERT_EQ(AVI_ReadFrame(reader.get(), &f, 1), 0);
        EXPECT_EQ(FrameNumber(f), c.frame);
        EXPECT_EQ(f.u32Key, 1u);
        // Frame 25 is expected at 25*40 + 40 = 1040 ms, which is 10400000. The first audio after
        // it is expected at 25*40 + 20 = 1020 ms.
        EXPECT_EQ(f.u64Time, (c.frame * 40 + 40) * 10000ull);  // clocks restart at the key frame's time
        ASSERT_EQ(AVI_ReadFrame(reader.get(), &f, 1), 0);
        EXPECT_EQ(f.u32Type, AVI_READ_AUDIO);
        EXPECT_EQ(f.u64Time, (c.frame * 40 + 20) * 10000ull);
    }
    // The temporary reader from Open(path, false) is destroyed at the end of this statement.
    EXPECT_EQ(AVI_SeekFrame(Open(path, false).get(), 1000), VR_REC_FAIL) << "no key table without the index";
}

TEST_F(AviFileTest, UnfinishedFileReadsButCannotSeek)
{
    const std::string path = Path("unfinished.avi");
    std::vector<Frame> frames = SeekableFrames();
    frames.push_back({AVI_FRAME_VIDEO, VideoFrame(100, false, 30), 4000});  // flushes the audio before it
    // The writer stays open, so the file has chunks but no idx1 yet, and the reader finds no key
    // table.
    WriterPtr writer = StartWriter(path, frames);

    ReaderPtr reader = Open(path);
    EXPECT_EQ(AVI_SeekFrame(reader.get(), 0), VR_REC_FAIL);
    AVI_FRAME_S f{};
    ASSERT_EQ(AVI_ReadFrame(reader.get(), &f, 1), 0);
    EXPECT_EQ(FrameNumber(f), 0u);

    // Scanning the chunks finds the duration; the read position stays.
    ASSERT_EQ(AVI_UpdateIndex(reader.get(), AVI_HEADER_SIZE), 0);
    AVI_FILE_INFO_S info{};
    ASSERT_EQ(AVI_ReadFileInfo(reader.get(), &info), 0);
    // The 101 video frames, the last one stamped 4000 ms, give a duration of 4 s.
    EXPECT_EQ(info.u32Seconds, 4u);
    // The next read is the audio chunk that follows frame 0, so the scan did not move the read
    // position.
    ASSERT_EQ(AVI_ReadFrame(reader.get(), &f, 1), 0);
    EXPECT_EQ(f.u32Type, AVI_READ_AUDIO);
    EXPECT_EQ(AVI_SeekFrame(reader.get(), 0), VR_REC_FAIL) << "the scan leaves the key table marked unusable";

    // Once finished, a rescan from the first chunk rebuilds the same key table.
    ASSERT_EQ(AVI_EndWriting(writer.get()), 0);
    ReaderPtr finished = Open(path);
    ASSERT_EQ(AVI_UpdateIndex(finished.get(), AVI_HEADER_SIZE), 0);
    // After the rescan, 2500 ms seeks forward to the key frame at 3000 ms, frame 75. Frame 100 is
    // not a key frame.
    ASSERT_EQ(AVI_SeekFrame(finished.get(), 2500), 0);
    ASSERT_EQ(AVI_ReadFrame(finished.get(), &f, 1), 0);
    EXPECT_EQ(FrameNumber(f), 75u);
}

TEST_F(AviFileTest, FrameSizeLimitsDependOnHeadroom)
{
    struct Case {
        uint32_t size;
        uint32_t noHeadroom;
        bool orb;
        int ret;
    };
    // All sizes are even, so the padded length equals the size. With headroom the limit is 524272,
    // which is 16 below the 524288 accepted without headroom. The ORB reader stops at 409600. One
    // step of 2 bytes past each limit fails.
    const Case cases[] = {
        {524272, 0, false, 0},          {524274, 0, false, VR_REC_FAIL}, {524274, 1, false, 0},
        {524288, 1, false, 0},          {524290, 1, false, VR_REC_FAIL}, {409600, 0, true, 0},
        {409602, 0, true, VR_REC_FAIL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " noHeadroom " << c.noHeadroom << (c.orb ? " orb" : ""));
        const std::string path = WriteFile("big.avi", {{AVI_FRAME_VIDEO, VideoFrame(7, false, c.size), 0}});
        AVI_READER_S *r = nullptr;
        ASSERT_EQ(c.orb ? AVI_ORB_CreateReaderEx(&r, path.c_str()) : AVI_CreateReaderEx(&r, path.c_str(), 1),
                  0);
        AVI_FRAME_S f{};
        const int ret = c.orb ? AVI_ORB_ReadFrame(r, &f) : AVI_ReadFrame(r, &f, c.noHeadroom);
        EXPECT_EQ(ret, c.ret);
        if (ret == 0) {
            EXPECT_EQ(f.u32Len, c.size);
            // The last byte is checked so that a copy cut short would show.
            EXPECT_EQ(f.pData[c.size - 1], static_cast<uint8_t>(7 * 31 + c.size - 1));
        }
        // Each kind of reader is released through its own destroy function.
        c.orb ? AVI_ORB_DestroyReader(r) : AVI_DestroyReader(r, 1);
    }
}

TEST_F(AviFileTest, KeyFlagRuleOfEachReader)
{
    struct Case {
        uint8_t nalHeader;
        uint32_t linkKey;
        uint32_t orbKey;
    };
    // 0x67 SPS, 0x27 SPS with another reference level, 0x65 IDR slice, 0x41 slice.
    const Case cases[] = {{0x67, 1, 1}, {0x27, 1, 0}, {0x65, 0, 0}, {0x41, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.nalHeader));
        // The frame is written as a plain video frame, so any key flag read back comes from the
        // reader's own test of payload byte 4. The link reader marks 0x67 and 0x27, the ORB reader
        // marks only 0x67, and neither marks 0x65.
        std::vector<uint8_t> data = VideoFrame(1, false, 16);
        data[4] = c.nalHeader;
        const std::string path =
            WriteFile("key.avi", {{AVI_FRAME_VIDEO, data, 0}, {AVI_FRAME_AUDIO, data, 0}});
        AVI_READER_S *link = nullptr;
        AVI_READER_S *orb = nullptr;
        ASSERT_EQ(AVI_CreateReader(&link, path.c_str()), 0);
        ASSERT_EQ(AVI_ORB_CreateReader(&orb, path.c_str()), 0);
        AVI_FRAME_S f{};
        ASSERT_EQ(AVI_ReadFrame(link, &f, 0), 0);
        EXPECT_EQ(f.u32Key, c.linkKey);
        ASSERT_EQ(AVI_ReadFrame(link, &f, 0), 0);
        EXPECT_EQ(f.u32Key, 0u) << "audio is never a key frame";
        ASSERT_EQ(AVI_ORB_ReadFrame(orb, &f), 0);
        EXPECT_EQ(f.u32Key, c.orbKey);
        AVI_DestroyReader(link, 0);
        AVI_ORB_DestroyReader(orb);
    }
}

TEST_F(AviFileTest, IndexStopsAt350000EntriesButFramesGoOn)
{
    // Each 2-byte audio frame becomes a 10-byte chunk, so the index starts at 326 + 3500010. Only
    // the first 350000 chunks get a 16-byte entry, while the stream byte count and the movi size
    // still count all 350001.
    std::vector<Frame> frames;
    frames.reserve(350001);
    for (uint32_t i = 0; i < 350001; ++i) {
        frames.push_back({AVI_FRAME_AUDIO, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}, 0});
    }
    const std::string path = WriteFile("many.avi", frames);
    const std::string file = vrtest::ReadFile(path);
    const size_t idx = 326 + 350001 * 10;
    ASSERT_EQ(file.size(), idx + 8 + 350000 * 16);
    EXPECT_EQ(file.substr(idx, 4), "idx1");
    EXPECT_EQ(Word(file, idx + 4), 350000u * 16);
    EXPECT_EQ(Word(file, 264), 350001u * 2);
    EXPECT_EQ(Word(file, 318), 350001u * 10 + 4);
    // The third word of the last entry is its offset: 326 + 349999 * 10 = idx - 20.
    EXPECT_EQ(Word(file, file.size() - 8), idx - 20) << "last entry: offset of the 350000th chunk";

    ReaderPtr reader = Open(path);
    ASSERT_EQ(AVI_SeekFrame(reader.get(), 0), VR_REC_FAIL) << "no video, no key frames";
}

TEST_F(AviFileTest, KeyTableHolds25000KeyFrames)
{
    // The table keeps 25000 key frames. Seeking to 24999*40 reaches the last of them, and one
    // millisecond later would need the 25001st.
    std::vector<Frame> frames;
    for (uint32_t i = 0; i < 25001; ++i) {
        frames.push_back({AVI_FRAME_VIDEO_KEY, VideoFrame(i, true, 10), i * 40ull});
    }
    ReaderPtr reader = Open(WriteFile("keys.avi", frames));
    ASSERT_EQ(AVI_SeekFrame(reader.get(), 24999 * 40), 0);
    AVI_FRAME_S f{};
    ASSERT_EQ(AVI_ReadFrame(reader.get(), &f, 1), 0);
    EXPECT_EQ(FrameNumber(f), 24999u);
    EXPECT_EQ(AVI_SeekFrame(reader.get(), 24999 * 40 + 1), VR_REC_FAIL)
        << "the 25001st key frame is not in the table";
}

TEST_F(AviFileTest, WriterRefusesBadCallsAndReportsWriteErrors)
{
    const std::vector<uint8_t> data = VideoFrame(0, true, 20);
    const AVI_VIDEO_PARAM_S video{AVI_VCODEC_H264, 25, 320, 180};
    const AVI_AUDIO_PARAM_S audio{AVI_ACODEC_G711, 1, 8000, 8000, 1, 8};
    AVI_WRITER_S *w = nullptr;
    // Null handles or paths are refused, and each refused create leaves w null.
    EXPECT_EQ(AVI_CreateWriter(nullptr, "x"), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_CreateWriter(&w, nullptr), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_CreateWriter(&w, std::string(300, 'a').c_str()), VR_REC_ERR_ARG)
        << "a cut path names another file";
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(AVI_BeginWriting(nullptr), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_WriteFrame(nullptr, data.data(), 20, 0, 0), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_EndWriting(nullptr), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_DestroyWriter(nullptr), VR_REC_ERR_ARG);

    ASSERT_EQ(AVI_CreateWriter(&w, Path("w.avi").c_str()), 0);
    WriterPtr writer(w);
    // size starts nonzero so the checks show that AVI_GetWritedSize sets it.
    uint32_t size = 1;
    EXPECT_EQ(AVI_GetWritedSize(w, nullptr), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_GetWritedSize(nullptr, &size), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_WriteFrame(w, data.data(), 20, 0, 0), VR_REC_ERR_ARG) << "not open";
    EXPECT_EQ(AVI_EndWriting(w), VR_REC_ERR_ARG) << "not open";
    ASSERT_EQ(AVI_BeginWriting(w), 0);
    EXPECT_EQ(AVI_BeginWriting(w), VR_REC_ERR_ARG) << "already open";
    EXPECT_EQ(AVI_SetVideoStreamParams(w, &video), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_SetAudioStreamParams(w, &audio), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_WriteFrame(w, data.data(), 20, 3, 0), VR_REC_ERR_ARG) << "unknown frame type";
    EXPECT_EQ(AVI_WriteFrame(w, nullptr, 20, 0, 0), VR_REC_ERR_ARG);
    ASSERT_EQ(AVI_GetWritedSize(w, &size), 0);
    // AVI_BeginWriting has already written the 326-byte header.
    EXPECT_EQ(size, 326u);
    // The 19 bytes take an 8-byte chunk header plus 20 padded bytes, so the size becomes 354.
    ASSERT_EQ(AVI_WriteFrame(w, data.data(), 19, 0, 0), 0);
    ASSERT_EQ(AVI_GetWritedSize(w, &size), 0);
    EXPECT_EQ(size, 326u + 8 + 20);
    EXPECT_EQ(AVI_EndWriting(w), 0);

    AVI_WRITER_S *bad = nullptr;
    // Creating a writer only takes the path. The file is opened by AVI_BeginWriting, which reports
    // VR_REC_ERR_OPEN for a missing directory or an empty path.
    ASSERT_EQ(AVI_CreateWriter(&bad, Path("missing/dir/w.avi").c_str()), 0);
    EXPECT_EQ(AVI_BeginWriting(bad), VR_REC_ERR_OPEN);
    AVI_DestroyWriter(bad);
    ASSERT_EQ(AVI_CreateWriter(&bad, ""), 0);
    EXPECT_EQ(AVI_BeginWriting(bad), VR_REC_ERR_OPEN);
    AVI_DestroyWriter(bad);

    // A full device: the flushed video frame fails, and so does finishing the file.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(AVI_CreateWriter(&bad, "/dev/full"), 0);
        ASSERT_EQ(AVI_BeginWriting(bad), 0);
        EXPECT_EQ(AVI_WriteFrame(bad, data.data(), 20, 0, 0), VR_REC_ERR_WRITE);
        EXPECT_EQ(AVI_EndWriting(bad), VR_REC_ERR_WRITE);
        EXPECT_EQ(AVI_EndWriting(bad), VR_REC_ERR_ARG) << "closed after the failure";
        AVI_DestroyWriter(bad);
    }
}

// Damaged headers: each case changes a good file and names the result of the
// reader with and without the key table.
TEST_F(AviFileTest, DamagedHeadersAreRefused)
{
    // Each damage is applied to a copy of one good file. The checks on the header and stream
    // handlers fail with or without the key table. Damage to the movi size or the index fails only
    // when the key table is built from the index, and AVI_ReadFileParams fails as the reader
    // without the table does.
    const std::string good = vrtest::ReadFile(WriteFile("good.avi", SeekableFrames()));
    struct Case {
        const char *name;
        void (*damage)(std::string &);
        int withIndex;
        int withoutIndex;
    };
    const Case cases[] = {
        {"truncated header", [](std::string &f) { f.resize(200); }, VR_REC_ERR_MALFORMED,
         VR_REC_ERR_MALFORMED},
        {"empty file", [](std::string &f) { f.clear(); }, VR_REC_ERR_MALFORMED, VR_REC_ERR_MALFORMED},
        {"not RIFF", [](std::string &f) { f.replace(0, 4, "RIFX"); }, VR_REC_ERR_MALFORMED,
         VR_REC_ERR_MALFORMED},
        {"zero us per frame", [](std::string &f) { PutWord(f, 32, 0); }, VR_REC_ERR_MALFORMED,
         VR_REC_ERR_MALFORMED},
        {"video strh size", [](std::string &f) { PutWord(f, 104, 57); }, VR_REC_ERR_MALFORMED,
         VR_REC_ERR_MALFORMED},
        {"audio strh size", [](std::string &f) { PutWord(f, 228, 0); }, VR_REC_ERR_MALFORMED,
         VR_REC_ERR_MALFORMED},
        {"no movi", [](std::string &f) { f.replace(322, 4, "junk"); }, VR_REC_ERR_MALFORMED,
         VR_REC_ERR_MALFORMED},
        {"video handler", [](std::string &f) { f.replace(112, 4, "h265"); }, VR_REC_ERR_ARG, VR_REC_ERR_ARG},
        {"audio handler", [](std::string &f) { f.replace(236, 4, "aac "); }, VR_REC_ERR_ARG, VR_REC_ERR_ARG},
        {"audio handler case", [](std::string &f) { f.replace(236, 4, "G726"); }, VR_REC_ERR_ARG,
         VR_REC_ERR_ARG},
        {"movi size past the end", [](std::string &f) { PutWord(f, 318, 0x7ffffff0); }, VR_REC_ERR_MALFORMED,
         0},
        {"movi size below its tag", [](std::string &f) { PutWord(f, 318, 2); }, VR_REC_ERR_MALFORMED, 0},
        {"index cut short", [](std::string &f) { f.resize(f.size() - 9); }, VR_REC_ERR_MALFORMED, 0},
        {"huge index size", [](std::string &f) { PutWord(f, 326 + Word(f, 318) - 4 + 4, 0xfffffff0); },
         VR_REC_ERR_MALFORMED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        c.damage(bad);
        const std::string path = Path("bad.avi");
        vrtest::WriteFile(path, bad);
        // r starts non-null so that a failing create is seen to set it to null.
        AVI_READER_S *r = reinterpret_cast<AVI_READER_S *>(1);
        EXPECT_EQ(AVI_CreateReader(&r, path.c_str()), c.withIndex);
        if (c.withIndex != 0) {
            EXPECT_EQ(r, nullptr);
        }
        // r may be null here; the result of the destroy call is not checked.
        AVI_DestroyReader(r, 0);
        r = nullptr;
        EXPECT_EQ(AVI_CreateReaderEx(&r, path.c_str(), 0), c.withoutIndex);
        AVI_DestroyReader(r, 0);
        uint32_t w = 0;
        uint32_t h = 0;
        uint32_t a = 0;
        EXPECT_EQ(AVI_ReadFileParams(path.c_str(), &w, &h, &a), c.withoutIndex);
    }

    AVI_READER_S *r = nullptr;
    EXPECT_EQ(AVI_CreateReader(&r, Path("missing.avi").c_str()), VR_REC_ERR_OPEN);
    EXPECT_EQ(AVI_CreateReaderEx(&r, "", 0), VR_REC_ERR_OPEN);
    EXPECT_EQ(AVI_CreateReader(nullptr, "x"), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_CreateReader(&r, nullptr), VR_REC_ERR_ARG);
    uint32_t v = 0;
    EXPECT_EQ(AVI_ReadFileParams(Path("missing.avi").c_str(), &v, &v, &v), VR_REC_ERR_OPEN);
    EXPECT_EQ(AVI_ReadFileParams(nullptr, &v, &v, &v), VR_REC_ERR_ARG);
}

TEST_F(AviFileTest, DamagedChunksGiveResultCodes)
{
    std::string file = vrtest::ReadFile(WriteFile("chunks.avi", SeekableFrames()));
    // Frame 0 at 326 (48 bytes with header), audio at 374 and 542, frame 1 at 710.
    const std::string path = Path("damaged.avi");

    std::string unknown = file;
    // The first audio chunk's id is replaced. Frame 0 still reads, and the next read stops at the
    // unknown id.
    unknown.replace(374, 4, "02xx");
    vrtest::WriteFile(path, unknown);
    ReaderPtr reader = Open(path);
    AVI_FRAME_S f{};
    ASSERT_EQ(AVI_ReadFrame(reader.get(), &f, 0), 0);
    EXPECT_EQ(AVI_ReadFrame(reader.get(), &f, 0), VR_REC_ERR_READ) << "unknown chunk id";

    std::string huge = file;
    // This sets the size word of frame 0's chunk. Both reads fail the same way because the reader
    // does not step over the bad chunk.
    PutWord(huge, 330, 0xfffffff0);
    vrtest::WriteFile(path, huge);
    reader = Open(path);
    EXPECT_EQ(AVI_ReadFrame(reader.get(), &f, 1), VR_REC_FAIL) << "frame larger than the buffer";
    EXPECT_EQ(AVI_ReadFrame(reader.get(), &f, 1), VR_REC_FAIL)
        << "its bytes are not taken for the next chunk";
    // A walk over the chunks with that size stops instead of wrapping around.
    EXPECT_EQ(AVI_UpdateIndex(reader.get(), AVI_HEADER_SIZE), 0);
    EXPECT_EQ(AVI_UpdateIndex(reader.get(), 0xfffffff0u), 0);

    // 354 bytes keep frame 0's header and only 20 of its 40 payload bytes.
    std::string cut = file.substr(0, 326 + 8 + 20);  // first chunk cut in its data
    vrtest::WriteFile(path, cut);
    reader = Open(path, false);
    EXPECT_EQ(AVI_ReadFrame(reader.get(), &f, 1), VR_REC_ERR_READ);

    // Key table entries that point past the end: the seek lands there, the read fails.
    std::string far = file;
    // idx is the start of idx1, and its entries begin 8 bytes later. Word +8 of each 16-byte entry
    // is the chunk offset, and every one is moved past the end of the file.
    const size_t idx = 326 + Word(file, 318) - 4;
    for (size_t e = idx + 8; e < far.size(); e += 16) {
        PutWord(far, e + 8, 0x7fff0000);
    }
    vrtest::WriteFile(path, far);
    reader = Open(path);
    ASSERT_EQ(AVI_SeekFrame(reader.get(), 1000), 0);
    EXPECT_EQ(AVI_ReadFrame(reader.get(), &f, 1), VR_REC_ERR_READ);

    // A null reader and a null frame give different codes.
    EXPECT_EQ(AVI_ReadFrame(nullptr, &f, 0), VR_REC_ERR_NULL_READER);
    EXPECT_EQ(AVI_ReadFrame(reader.get(), nullptr, 0), VR_REC_ERR_ARG);
    EXPECT_EQ(AVI_SeekFrame(nullptr, 0), VR_REC_ERR_NULL_READER);
    EXPECT_EQ(AVI_UpdateIndex(nullptr, 0), VR_REC_ERR_NULL_READER);
    AVI_FILE_INFO_S info{};
    EXPECT_EQ(AVI_ReadFileInfo(nullptr, &info), VR_REC_ERR_NULL_READER);
    EXPECT_EQ(AVI_DestroyReader(nullptr, 0), VR_REC_ERR_NULL_READER);
}

}  // namespace

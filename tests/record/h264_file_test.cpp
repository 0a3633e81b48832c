// Frame-header (.264) recording files: layout with the key-frame index, reading
// with and without headroom, seeking, and damaged or short files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "record/h264_file.h"
#include "record_test_util.h"
#include "vrtest.h"

using namespace rectest;

namespace {

// Lets ReaderPtr release a reader with H264_DestroyReader when the test leaves scope, including
// after a failed ASSERT.
struct ReaderDeleter {
    void operator()(H264_READER_S *r) const { H264_DestroyReader(r, 0); }
};
using ReaderPtr = std::unique_ptr<H264_READER_S, ReaderDeleter>;

// One frame to write: magic selects a video, audio or index block, and key is stored as the block
// flag; the layout test shows only key video frames get an index entry.
struct Frame {
    uint32_t magic;
    std::vector<uint8_t> payload;
    uint32_t timeMs;
    uint32_t key;
};

// Builds a block as the file stores it: a 16-byte header of four words (magic, payload length,
// time stamp, flag) followed by the payload. Write hands these bytes to H264_WriteFrame, and the
// layout test expects them in the file unchanged.
std::string Block(uint32_t magic, const std::vector<uint8_t> &payload, uint32_t timeMs, uint32_t flag)
{
    std::string b(16, '\0');
    PutWord(b, 0, magic);
    PutWord(b, 4, static_cast<uint32_t>(payload.size()));
    PutWord(b, 8, timeMs);
    PutWord(b, 12, flag);
    return b + Bytes(payload);
}

// Takes the four bytes at offset 5 of the payload, where the seek checks expect the number that
// was given to VideoFrame.
uint32_t FrameNumber(const H264_FRAME_S &f)
{
    uint32_t n = 0;
    std::memcpy(&n, f.pData + 5, 4);
    return n;
}

class H264FileTest : public ::testing::Test {
protected:
    std::string Path(const std::string &name) const { return (dir_.path() / name).string(); }

    // Writes the frames; seekUnitX1000 != 0 puts an "HXFI" header with that word in
    // front of the index, as the recorder does.
    std::string Write(const std::string &name, const std::vector<Frame> &frames, uint32_t seekUnitX1000,
                      const H264_STREAM_PARAM_S *params = nullptr)
    {
        const std::string path = Path(name);
        H264_WRITER_S *w = nullptr;
        // Creating a writer only takes the path; the file is opened by H264_BeginWriting, and
        // stream parameters must be set before that because an open writer refuses them.
        EXPECT_EQ(H264_CreateWriter(&w, path.c_str()), 0);
        if (params != nullptr) {
            EXPECT_EQ(H264_SetVAStreamParams(w, params), 0);
        }
        EXPECT_EQ(H264_BeginWriting(w), 0);
        for (const Frame &f : frames) {
            const std::string b = Block(f.magic, f.payload, f.timeMs, f.key);
            EXPECT_EQ(H264_WriteFrame(w, reinterpret_cast<const uint8_t *>(b.data()),
                                      static_cast<uint32_t>(b.size()), f.timeMs, f.magic, f.key),
                      0);
        }
        // The index header is written last as an ordinary block of four words: magic, index size,
        // seek unit word and 0. With 0 no such block is written, and seeks then leave the read
        // position where it was.
        if (seekUnitX1000 != 0) {
            const uint32_t header[4] = {H264_MAGIC_INDEX, H264_INDEX_SIZE, seekUnitX1000, 0};
            EXPECT_EQ(
                H264_WriteFrame(w, reinterpret_cast<const uint8_t *>(header), 16, 0, H264_MAGIC_INDEX, 0), 0);
        }
        // EndWriting appends the key-frame index after the last block.
        EXPECT_EQ(H264_EndWriting(w), 0);
        EXPECT_EQ(H264_DestroyWriter(w), 0);
        return path;
    }

    static ReaderPtr Open(const std::string &path)
    {
        H264_READER_S *r = nullptr;
        // On failure the reader stays null, so ReaderPtr holds nothing and later calls on it
        // return VR_REC_FAIL.
        EXPECT_EQ(H264_CreateReader(&r, path.c_str(), 0), 0) << path;
        return ReaderPtr(r);
    }

    // 250 video frames 40 ms apart from time stamp 5000 on, a key frame every 50
    // (elapsed 0, 2000, 4000, 6000, 8000 ms), one audio frame after each.
    static std::vector<Frame> TenSeconds()
    {
        std::vector<Frame> frames;
        // Key frames at i = 0, 50, 100, 150 and 200 (time stamps 5000 to 13000 ms); video payload
        // sizes cycle from 30 to 36 bytes, so blocks differ in length.
        for (uint32_t i = 0; i < 250; ++i) {
            const bool key = i % 50 == 0;
            frames.push_back(
                {H264_MAGIC_VIDEO, VideoFrame(i, key, 30 + i % 7), 5000 + i * 40, key ? 1u : 0u});
            frames.push_back({H264_MAGIC_AUDIO, AudioFrame(i, 164), 5000 + i * 40, 0});
        }
        return frames;
    }

    vrtest::TempDir dir_;
};

TEST_F(H264FileTest, LayoutIsHeaderBlocksIndexHeaderAndIndex)
{
    // These four words become the 16-byte file header in the same order.
    const H264_STREAM_PARAM_S params{30, 640, 360, 1};
    const std::vector<Frame> frames = {
        {H264_MAGIC_VIDEO, VideoFrame(0, true, 21), 1000, 1},
        {H264_MAGIC_AUDIO, AudioFrame(1, 44), 1000, 0},
        {H264_MAGIC_VIDEO, VideoFrame(2, false, 12), 1040, 0},
        {H264_MAGIC_VIDEO, VideoFrame(3, true, 9), 3000, 1},
    };
    const std::string file = vrtest::ReadFile(Write("layout.264", frames, 100000, &params));

    std::string want(16, '\0');
    PutWord(want, 0, 30), PutWord(want, 4, 640), PutWord(want, 8, 360), PutWord(want, 12, 1);
    std::vector<uint32_t> offsets;
    for (const Frame &f : frames) {
        offsets.push_back(static_cast<uint32_t>(want.size()));
        want += Block(f.magic, f.payload, f.timeMs, f.key);  // stored unchanged, no padding
    }
    std::string indexHeader(16, '\0');
    // Word 1 is the index length, 200000, and word 2 the seek unit word given to Write; word 3
    // stays 0.
    PutWord(indexHeader, 0, H264_MAGIC_INDEX), PutWord(indexHeader, 4, 200000),
        PutWord(indexHeader, 8, 100000);
    want += indexHeader;
    // The index area is a fixed 200000 bytes of 8-byte entries (block offset, elapsed ms), zero
    // past the last entry. Only key video frames 0 and 3 get one, not the audio block or the delta
    // frame; frame 3 has 3000 - 1000 = 2000 ms.
    std::string index(200000, '\0');
    PutWord(index, 0, offsets[0]), PutWord(index, 4, 0);      // first video frame: elapsed 0
    PutWord(index, 8, offsets[3]), PutWord(index, 12, 2000);  // elapsed since the first video frame
    want += index;
    ASSERT_EQ(file.size(), want.size());
    // EXPECT_TRUE reports a mismatch without printing two 200 KB strings; the prefix comparison
    // below then shows differences in the header and the first blocks.
    EXPECT_TRUE(file == want);
    EXPECT_EQ(file.substr(0, 200), want.substr(0, 200));
}

TEST_F(H264FileTest, FramesReadBackWithHeadersAndHeadroom)
{
    const std::vector<Frame> frames = TenSeconds();
    const H264_STREAM_PARAM_S params{25, 1280, 720, 0};
    const std::string path = Write("roundtrip.264", frames, 1000, &params);
    for (uint32_t noHeadroom : {0u, 1u}) {
        SCOPED_TRACE(noHeadroom ? "no headroom" : "headroom");
        ReaderPtr reader = Open(path);
        for (const Frame &want : frames) {
            H264_FRAME_S f{};
            // pData points at the payload, past the 16-byte block header, and u32Len is the
            // payload length only.
            ASSERT_EQ(H264_ReadFrame(reader.get(), &f, noHeadroom), 0);
            EXPECT_EQ(f.u32Magic, want.magic);
            EXPECT_EQ(f.u64Time, want.timeMs);
            EXPECT_EQ(f.u32Flag, want.key);
            ASSERT_EQ(f.u32Len, want.payload.size());
            EXPECT_EQ(Bytes(f.pData, f.u32Len), Bytes(want.payload));
            if (noHeadroom == 0) {
                // With headroom the reader must leave 16 writable bytes in front of the payload;
                // without them this memset would overrun the buffer.
                std::memset(f.pData - 16, 0xab, 16);  // room for the caller's frame header
            }
        }
        // Behind the frames the index header reads as a block that spans the index.
        H264_FRAME_S f{};
        ASSERT_EQ(H264_ReadFrame(reader.get(), &f, noHeadroom), 0);
        EXPECT_EQ(f.u32Magic, H264_MAGIC_INDEX);
        EXPECT_EQ(f.u32Len, H264_INDEX_SIZE);
        // The index is the last thing in the file, so the next read fails.
        EXPECT_EQ(H264_ReadFrame(reader.get(), &f, noHeadroom), VR_REC_FAIL);
    }

    ReaderPtr reader = Open(path);
    H264_STREAM_PARAM_S info{};
    ASSERT_EQ(H264_ReadFileInfo(reader.get(), &info), 0);
    EXPECT_EQ(info.u32FrameRate, 25u);
    EXPECT_EQ(info.u32Width, 1280u);
    EXPECT_EQ(info.u32Height, 720u);
    uint32_t w = 0;
    uint32_t h = 0;
    // Starts at 9 so the check proves the fourth header word, 0, was written back.
    uint32_t a = 9;
    ASSERT_EQ(H264_ReadFileParams(path.c_str(), &w, &h, &a), 0);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    EXPECT_EQ(a, 0u);
}

TEST_F(H264FileTest, SeekGoesToFirstKeyFrameAtOrAfterPosition)
{
    struct Case {
        uint32_t seekUnitX1000;
        int32_t position;
        uint32_t frame;  // video frame read next
    };
    // Key frames at elapsed 0, 2000, 4000, 6000, 8000 ms. Word 1000 makes a position
    // count 10 ms, word 100000 one second.
    const Case cases[] = {
        {1000, 0, 0},     {1000, -5, 0},   {1000, 1, 50},    {1000, 200, 50},  {1000, 201, 100},
        {1000, 800, 200}, {100000, 2, 50}, {100000, 3, 100}, {100000, 8, 200},
    };
    // Worked case: word 1000 and position 201 give 2010 ms, so the next key frame is at 4000 ms,
    // video frame 100; word 100000 and position 3 give 3000 ms and also frame 100. A negative
    // position lands on frame 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "unit word " << c.seekUnitX1000 << " position " << c.position);
        // Each case writes the file again and reads one frame first, so a seek to key frame 0 has
        // to move the reader back.
        ReaderPtr reader = Open(Write("seek.264", TenSeconds(), c.seekUnitX1000));
        H264_FRAME_S f{};
        ASSERT_EQ(H264_ReadFrame(reader.get(), &f, 0), 0);
        ASSERT_EQ(H264_SeekFrame(reader.get(), c.position), 0);
        ASSERT_EQ(H264_ReadFrame(reader.get(), &f, 0), 0);
        EXPECT_EQ(f.u32Magic, H264_MAGIC_VIDEO);
        EXPECT_EQ(FrameNumber(f), c.frame);
        EXPECT_EQ(f.u32Flag, 1u);
    }

    // Past the last key frame, and without an index, the read position stays.
    ReaderPtr reader = Open(Write("past.264", TenSeconds(), 1000));
    ReaderPtr noIndex = Open(Write("noindex.264", TenSeconds(), 0));
    for (H264_READER_S *r : {reader.get(), noIndex.get()}) {
        H264_FRAME_S f{};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(H264_ReadFrame(r, &f, 1), 0);
        }
        // Position 801 is 8010 ms, past the last key frame at 8000 ms, and INT32_MAX is far beyond
        // it; each such seek still returns 0.
        for (int32_t position : {801, 0, 100, INT32_MAX}) {
            if (r == reader.get() && position <= 800) {
                continue;  // those land on key frames
            }
            EXPECT_EQ(H264_SeekFrame(r, position), 0);
        }
        // The three reads took video 0, audio 0 and video 1, so a reader that did not move returns
        // audio frame 1 next.
        ASSERT_EQ(H264_ReadFrame(r, &f, 1), 0);
        EXPECT_EQ(f.u32Magic, H264_MAGIC_AUDIO);
        uint32_t number = 0;
        std::memcpy(&number, f.pData, 4);
        EXPECT_EQ(number, 1u) << "the audio frame after video frame 1";
    }
    EXPECT_EQ(H264_SeekFrame(nullptr, 0), VR_REC_FAIL);
}

TEST_F(H264FileTest, ShortFilesAndBadArguments)
{
    struct Case {
        const char *name;
        size_t size;
        bool indexHeader;  // "HXFI" at size - 200016
        int ret;
    };
    const Case cases[] = {
        {"empty", 0, false, VR_REC_ERR_HEADER},
        {"partial file header", 15, false, VR_REC_ERR_HEADER},
        {"no room for the index", 200015, false, VR_REC_ERR_HEADER},
        {"just the index room", 200016, false, 0},
        {"index header right after the file header", 200032, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Zero everywhere except the file header words, so the block header that follows the file
        // header is all zero.
        std::string bytes(c.size, '\0');
        if (c.size >= 16) {
            PutWord(bytes, 0, 25), PutWord(bytes, 4, 320), PutWord(bytes, 8, 180);
        }
        if (c.indexHeader) {
            // size - 200016 is where the index header sits, 16 header bytes plus the 200000-byte
            // index from the end; for size 200032 that is offset 16, right after the file header.
            PutWord(bytes, c.size - 200016, H264_MAGIC_INDEX);
            PutWord(bytes, c.size - 200016 + 8, 1000);
        }
        const std::string path = Path("short.264");
        vrtest::WriteFile(path, bytes);
        // A non-null placeholder, so the test can see CreateReader write nullptr back on failure.
        H264_READER_S *r = reinterpret_cast<H264_READER_S *>(1);
        // A file needs the 16-byte header plus 200000 index bytes: 200015 bytes are refused, while
        // 200016 bytes open even without an index header.
        EXPECT_EQ(H264_CreateReader(&r, path.c_str(), 0), c.ret);
        if (c.ret != 0) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        // Seeking returns 0 even when the index header and seek unit are zero.
        EXPECT_EQ(H264_SeekFrame(r, 0), 0);
        H264_FRAME_S f{};
        // The first frame header of this file is all zero: an empty block.
        EXPECT_EQ(H264_ReadFrame(r, &f, 0), 0);
        EXPECT_EQ(f.u32Len, 0u);
        H264_DestroyReader(r, 0);
    }

    H264_READER_S *r = nullptr;
    uint32_t v = 0;
    EXPECT_EQ(H264_CreateReader(&r, Path("missing.264").c_str(), 0), VR_REC_ERR_OPEN);
    EXPECT_EQ(H264_CreateReader(&r, "", 0), VR_REC_ERR_OPEN);
    EXPECT_EQ(H264_CreateReader(nullptr, "x", 0), VR_REC_ERR_ARG);
    EXPECT_EQ(H264_ReadFileParams(Path("missing.264").c_str(), &v, &v, &v), VR_REC_ERR_OPEN);
    vrtest::WriteFile(Path("tiny.264"), std::string(10, '\0'));
    // Ten bytes cannot hold the 16-byte file header.
    EXPECT_EQ(H264_ReadFileParams(Path("tiny.264").c_str(), &v, &v, &v), VR_REC_ERR_HEADER);
    EXPECT_EQ(H264_ReadFileParams(nullptr, &v, &v, &v), VR_REC_ERR_ARG);
    H264_FRAME_S f{};
    H264_STREAM_PARAM_S p{};
    EXPECT_EQ(H264_ReadFrame(nullptr, &f, 0), VR_REC_FAIL);
    EXPECT_EQ(H264_ReadFileInfo(nullptr, &p), VR_REC_FAIL);
    EXPECT_EQ(H264_DestroyReader(nullptr, 0), VR_REC_FAIL);
}

TEST_F(H264FileTest, FrameSizeLimitsDependOnHeadroom)
{
    struct Case {
        uint32_t len;
        uint32_t noHeadroom;
        bool orb;
        int ret;
    };
    // With headroom a payload may be at most 524272 bytes, 16 fewer than the 524288 allowed
    // without it, matching the reserved block header; the H264_ORB_ reader takes at most 512000.
    const Case cases[] = {
        {524272, 0, false, 0},          {524273, 0, false, VR_REC_FAIL}, {524273, 1, false, 0},
        {524288, 1, false, 0},          {524289, 1, false, VR_REC_FAIL}, {512000, 0, true, 0},
        {512001, 0, true, VR_REC_FAIL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.len << " noHeadroom " << c.noHeadroom << (c.orb ? " orb" : ""));
        const std::string path =
            Write("big.264", {{H264_MAGIC_VIDEO, VideoFrame(3, true, c.len), 0, 1}}, 1000);
        H264_READER_S *r = nullptr;
        ASSERT_EQ(c.orb ? H264_ORB_CreateReader(&r, path.c_str()) : H264_CreateReader(&r, path.c_str(), 0),
                  0);
        H264_FRAME_S f{};
        const int ret = c.orb ? H264_ORB_ReadFrame(r, &f) : H264_ReadFrame(r, &f, c.noHeadroom);
        EXPECT_EQ(ret, c.ret);
        if (ret == 0) {
            EXPECT_EQ(f.u32Len, c.len);
            // Checks the last byte against the value expected from VideoFrame(3, ...), so a short
            // read fails.
            EXPECT_EQ(f.pData[c.len - 1], static_cast<uint8_t>(3 * 31 + c.len - 1));
        } else {
            // A refused frame fails again on the next call, so the reader does not take its
            // payload bytes as the following block header.
            EXPECT_EQ(c.orb ? H264_ORB_ReadFrame(r, &f) : H264_ReadFrame(r, &f, c.noHeadroom), c.ret)
                << "the refused payload is not read as the next frame";
        }
        c.orb ? H264_ORB_DestroyReader(r) : H264_DestroyReader(r, 0);
    }
}

TEST_F(H264FileTest, IndexHolds25000KeyFramesAndWriterKeepsWriting)
{
    std::vector<Frame> frames;
    // 25001 key frames, one more than the 25000 entries of 8 bytes that fit in the 200000-byte
    // index.
    for (uint32_t i = 0; i < 25001; ++i) {
        frames.push_back({H264_MAGIC_VIDEO, VideoFrame(i, true, 9), i * 40, 1});
    }
    const std::string path = Write("keys.264", frames, 1000);
    const std::string file = vrtest::ReadFile(path);
    const size_t block = 16 + 9;
    // 16 file header bytes, 25001 blocks of 16 + 9 bytes, then the 16-byte index header and the
    // index: 16 + 625025 + 200016 = 825057 bytes.
    ASSERT_EQ(file.size(), 16 + 25001 * block + 200016) << "every frame is stored";
    const size_t index = file.size() - 200000;
    // Entry 24999, the last slot, points at block 24999 at offset 16 + 24999 * 25 with 999960 ms
    // elapsed; frame 25000 gets no entry.
    EXPECT_EQ(Word(file, index + 24999 * 8), 16 + 24999 * block) << "the 25000th key frame is indexed";
    EXPECT_EQ(Word(file, index + 24999 * 8 + 4), 24999u * 40);

    ReaderPtr reader = Open(path);
    H264_FRAME_S f{};
    // Word 1000 makes one position unit 10 ms, so 99996 is 999960 ms.
    ASSERT_EQ(H264_SeekFrame(reader.get(), 99996), 0);  // 999960 ms: the last indexed key frame
    ASSERT_EQ(H264_ReadFrame(reader.get(), &f, 0), 0);
    EXPECT_EQ(FrameNumber(f), 24999u);
    // Goes back to frame 0 first, so the next read shows that the following seek left the position
    // alone.
    ASSERT_EQ(H264_SeekFrame(reader.get(), 0), 0);
    ASSERT_EQ(H264_SeekFrame(reader.get(), 100000), 0);  // 1000000 ms: frame 25000, not indexed
    ASSERT_EQ(H264_ReadFrame(reader.get(), &f, 0), 0);
    EXPECT_EQ(FrameNumber(f), 0u) << "position unchanged";
}

TEST_F(H264FileTest, ElapsedTimeSurvivesClockWrap)
{
    const std::string path = Write("wrap.264",
                                   {{H264_MAGIC_VIDEO, VideoFrame(0, true, 9), 0xffffff00u, 1},
                                    {H264_MAGIC_VIDEO, VideoFrame(1, true, 9), 0x00000100u, 1}},
                                   1000);
    const std::string file = vrtest::ReadFile(path);
    const size_t index = file.size() - 200000;
    // Entry 1's elapsed word: 0x100 - 0xffffff00 in 32-bit arithmetic is 0x200, 512 ms, not a huge
    // gap.
    EXPECT_EQ(Word(file, index + 12), 0x200u);
}

TEST_F(H264FileTest, WriterRefusesBadCallsAndReportsWriteErrors)
{
    const std::string b = Block(H264_MAGIC_VIDEO, VideoFrame(0, true, 9), 0, 1);
    const auto *data = reinterpret_cast<const uint8_t *>(b.data());
    const H264_STREAM_PARAM_S params{25, 320, 180, 0};
    H264_WRITER_S *w = nullptr;
    EXPECT_EQ(H264_CreateWriter(nullptr, "x"), VR_REC_ERR_ARG);
    EXPECT_EQ(H264_CreateWriter(&w, nullptr), VR_REC_ERR_ARG);
    // A 300-character path is refused at creation, while a path in a missing directory is accepted
    // until BeginWriting tries to open it.
    EXPECT_EQ(H264_CreateWriter(&w, std::string(300, 'b').c_str()), VR_REC_ERR_ARG);
    EXPECT_EQ(H264_SetVAStreamParams(nullptr, &params), VR_REC_ERR_ARG);
    EXPECT_EQ(H264_WriteFrame(nullptr, data, 25, 0, H264_MAGIC_VIDEO, 1), VR_REC_ERR_ARG);
    EXPECT_EQ(H264_EndWriting(nullptr), VR_REC_ERR_ARG);

    ASSERT_EQ(H264_CreateWriter(&w, Path("w.264").c_str()), 0);
    // Before BeginWriting no file is open, so frames and EndWriting are refused.
    EXPECT_EQ(H264_WriteFrame(w, data, 25, 0, H264_MAGIC_VIDEO, 1), VR_REC_ERR_ARG) << "not open";
    EXPECT_EQ(H264_EndWriting(w), VR_REC_ERR_ARG) << "not open";
    ASSERT_EQ(H264_BeginWriting(w), 0);
    EXPECT_EQ(H264_BeginWriting(w), VR_REC_ERR_ARG) << "already open";
    EXPECT_EQ(H264_SetVAStreamParams(w, &params), VR_REC_ERR_ARG) << "open";
    EXPECT_EQ(H264_WriteFrame(w, nullptr, 25, 0, H264_MAGIC_VIDEO, 1), VR_REC_ERR_ARG);
    EXPECT_EQ(H264_DestroyWriter(w), 0) << "finishes the open file";
    // Only the 16-byte file header and the 200000-byte index area remain: no frame and no index
    // header block were written.
    EXPECT_EQ(vrtest::ReadFile(Path("w.264")).size(), 16u + 200000);

    H264_WRITER_S *bad = nullptr;
    ASSERT_EQ(H264_CreateWriter(&bad, Path("no/such/dir.264").c_str()), 0);
    EXPECT_EQ(H264_BeginWriting(bad), VR_REC_ERR_OPEN);
    H264_DestroyWriter(bad);
    // /dev/full opens but fails writes for lack of space, so the write error comes back from
    // WriteFrame, EndWriting and DestroyWriter.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(H264_CreateWriter(&bad, "/dev/full"), 0);
        ASSERT_EQ(H264_BeginWriting(bad), 0);
        EXPECT_EQ(H264_WriteFrame(bad, data, 25, 0, H264_MAGIC_VIDEO, 1), VR_REC_ERR_WRITE);
        EXPECT_EQ(H264_EndWriting(bad), VR_REC_ERR_WRITE);
        EXPECT_EQ(H264_DestroyWriter(bad), VR_REC_ERR_WRITE);
    }
}

}  // namespace

// One writer or reader shared by two threads: every call runs whole under the
// object's mutex, so frames are never torn or lost (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "record/avi_file.h"
#include "record/h264_file.h"
#include "record_test_util.h"
#include "vrtest.h"

using namespace rectest;

namespace {

constexpr uint32_t kPerThread = 2000;

// Frame bytes that carry their own number and length, so a torn chunk shows.
std::vector<uint8_t> Tagged(uint32_t number)
{
    return VideoFrame(number, number % 50 == 0, 16 + number % 200);
}

bool Intact(const uint8_t *p, uint32_t len, uint32_t &number)
{
    std::memcpy(&number, p + 5, 4);
    const std::vector<uint8_t> want = Tagged(number);
    return len >= want.size() && std::memcmp(p, want.data(), want.size()) == 0;
}

TEST(RecordConcurrencyTest, TwoThreadsShareOneAviWriterAndReader)
{
    vrtest::TempDir dir;
    const std::string path = (dir.path() / "shared.avi").string();
    AVI_WRITER_S *w = nullptr;
    ASSERT_EQ(AVI_CreateWriter(&w, path.c_str()), 0);
    ASSERT_EQ(AVI_BeginWriting(w), 0);
    auto write = [w](uint32_t first) {
        for (uint32_t n = first; n < first + kPerThread; ++n) {
            const std::vector<uint8_t> f = Tagged(n);
            const uint32_t type =
                n % 3 == 2 ? AVI_FRAME_AUDIO : (n % 50 == 0 ? AVI_FRAME_VIDEO_KEY : AVI_FRAME_VIDEO);
            ASSERT_EQ(AVI_WriteFrame(w, f.data(), static_cast<uint32_t>(f.size()), type, n), 0);
            uint32_t size = 0;
            ASSERT_EQ(AVI_GetWritedSize(w, &size), 0);
        }
    };
    std::thread a(write, 0);
    std::thread b(write, kPerThread);
    a.join();
    b.join();
    ASSERT_EQ(AVI_EndWriting(w), 0);
    ASSERT_EQ(AVI_DestroyWriter(w), 0);

    // Every frame is in the file once and whole, in one of the interleavings.
    AVI_READER_S *r = nullptr;
    ASSERT_EQ(AVI_CreateReader(&r, path.c_str()), 0);
    std::set<uint32_t> seen;
    AVI_FRAME_S f{};
    while (AVI_ReadFrame(r, &f, 1) == 0) {
        uint32_t n = 0;
        ASSERT_TRUE(Intact(f.pData, f.u32Len, n));
        EXPECT_TRUE(seen.insert(n).second);
    }
    EXPECT_EQ(seen.size(), 2 * kPerThread);
    AVI_DestroyReader(r, 0);
    ASSERT_EQ(AVI_CreateReader(&r, path.c_str()), 0);

    // Two readers of one object: each call hands out one whole chunk, none twice.
    // (The frame bytes live in the shared buffer; only the records are compared.)
    std::atomic<uint32_t> frames{0};
    std::atomic<uint64_t> lengthSum{0};
    auto read = [&] {
        AVI_FRAME_S frame{};
        while (AVI_ReadFrame(r, &frame, 0) == 0) {
            ++frames;
            lengthSum += frame.u32Len;
            AVI_FILE_INFO_S info{};
            AVI_ReadFileInfo(r, &info);
            AVI_SeekFrame(r, 1 << 30);  // beyond the duration: refused, the position stays
        }
    };
    std::thread c(read);
    std::thread d(read);
    c.join();
    d.join();
    uint64_t want = 0;
    for (uint32_t n = 0; n < 2 * kPerThread; ++n) {
        want += (Tagged(n).size() + 1) & ~size_t{1};
    }
    EXPECT_EQ(frames.load(), 2 * kPerThread);
    EXPECT_EQ(lengthSum.load(), want);
    AVI_DestroyReader(r, 0);
}

TEST(RecordConcurrencyTest, TwoThreadsShareOneH264WriterAndReader)
{
    vrtest::TempDir dir;
    const std::string path = (dir.path() / "shared.264").string();
    H264_WRITER_S *w = nullptr;
    ASSERT_EQ(H264_CreateWriter(&w, path.c_str()), 0);
    ASSERT_EQ(H264_BeginWriting(w), 0);
    auto write = [w](uint32_t first) {
        for (uint32_t n = first; n < first + kPerThread; ++n) {
            const std::vector<uint8_t> payload = Tagged(n);
            std::vector<uint8_t> block(16 + payload.size());
            const uint32_t head[4] = {H264_MAGIC_VIDEO, static_cast<uint32_t>(payload.size()), n,
                                      n % 50 == 0};
            std::memcpy(block.data(), head, 16);
            std::memcpy(block.data() + 16, payload.data(), payload.size());
            ASSERT_EQ(H264_WriteFrame(w, block.data(), static_cast<uint32_t>(block.size()), n,
                                      H264_MAGIC_VIDEO, n % 50 == 0),
                      0);
        }
    };
    std::thread a(write, 0);
    std::thread b(write, kPerThread);
    a.join();
    b.join();
    ASSERT_EQ(H264_EndWriting(w), 0);
    ASSERT_EQ(H264_DestroyWriter(w), 0);

    H264_READER_S *r = nullptr;
    ASSERT_EQ(H264_CreateReader(&r, path.c_str(), 1), 0);
    std::atomic<uint32_t> frames{0};
    std::atomic<uint64_t> timeSum{0};
    auto read = [&] {
        H264_FRAME_S f{};
        while (H264_ReadFrame(r, &f, 1) == 0 && f.u32Magic == H264_MAGIC_VIDEO) {
            ++frames;
            timeSum += f.u64Time;  // the header's time stamp is the frame number
            H264_SeekFrame(r, 1);  // no index header in this file: the position stays
        }
    };
    std::thread c(read);
    std::thread d(read);
    c.join();
    d.join();
    EXPECT_EQ(frames.load(), 2 * kPerThread);
    EXPECT_EQ(timeSum.load(), uint64_t{2 * kPerThread} * (2 * kPerThread - 1) / 2);
    H264_DestroyReader(r, 1);
}

}  // namespace

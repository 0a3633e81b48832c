#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ring/vr_ring.h"

namespace {

struct RingDeleter {
    void operator()(VR_RING_BUF_S *ring) const { VR_RING_BufferDeInit(ring); }
};
using RingPtr = std::unique_ptr<VR_RING_BUF_S, RingDeleter>;

RingPtr MakeRing(uint32_t size)
{
    VR_RING_BUF_S *ring = nullptr;
    EXPECT_EQ(VR_RING_BufferInit(&ring, size), 0);
    return RingPtr(ring);
}

// n bytes counting up from first, so that order and position errors show.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(first + i);
    }
    return v;
}

int Put(VR_RING_BUF_S *ring, const std::vector<uint8_t> &data)
{
    return VR_RING_BufferPut(ring, data.data(), static_cast<uint32_t>(data.size()));
}

std::vector<uint8_t> Get(VR_RING_BUF_S *ring, size_t n, int expected = 0)
{
    std::vector<uint8_t> out(n, 0xEE);
    EXPECT_EQ(VR_RING_BufferGet(ring, out.data(), static_cast<uint32_t>(n)), expected);
    return out;
}

std::vector<uint8_t> Concat(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    std::vector<uint8_t> v(a);
    v.insert(v.end(), b.begin(), b.end());
    return v;
}

TEST(RingBuffer, RefusesMissingRecordBufferOrZeroLength)
{
    VR_RING_BUF_S *out = nullptr;
    EXPECT_EQ(VR_RING_BufferInit(nullptr, 64), -1);
    EXPECT_EQ(VR_RING_BufferInit(&out, 0), -1);
    EXPECT_EQ(VR_RING_BufferInit(&out, 0x80000000U), -1);  // free size would not fit an int
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(VR_RING_BufferDeInit(nullptr), -1);
    EXPECT_EQ(VR_RING_BufferFreeSize(nullptr), -1);

    RingPtr ring = MakeRing(64);
    uint8_t byte = 7;
    struct Case {
        const char *what;
        VR_RING_BUF_S *ring;
        uint8_t *buf;
        uint32_t len;
    } cases[] = {
        {"missing record", nullptr, &byte, 1},
        {"missing buffer", ring.get(), nullptr, 1},
        {"zero length", ring.get(), &byte, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VR_RING_BufferPut(c.ring, c.buf, c.len), -1);
        EXPECT_EQ(VR_RING_BufferGet(c.ring, c.buf, c.len), -1);
    }
    // Nothing of the refused calls reached the ring.
    EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), 64);
    EXPECT_EQ(VR_RING_BufferGet(ring.get(), &byte, 1), VR_RING_ERR_NODATA);
}

TEST(RingBuffer, FullStateRefusesEveryPutUntilAGetFreesRoom)
{
    const uint32_t kSize = 204800;
    RingPtr ring = MakeRing(kSize);
    EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), static_cast<int>(kSize));

    const std::vector<uint8_t> all = Bytes(kSize);
    ASSERT_EQ(Put(ring.get(), all), 0);
    EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), 0);
    for (size_t n : {size_t{1}, size_t{16}, size_t{kSize}}) {
        EXPECT_EQ(Put(ring.get(), Bytes(n)), VR_RING_ERR_NOROOM) << n;
    }

    // Taking 100 bytes frees 100, of which one must stay free: 99 fit, 100 do not.
    EXPECT_EQ(Get(ring.get(), 100), std::vector<uint8_t>(all.begin(), all.begin() + 100));
    EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), 100);
    EXPECT_EQ(Put(ring.get(), Bytes(100)), VR_RING_ERR_NOROOM);
    const std::vector<uint8_t> wrapped = Bytes(99, 0x40);
    ASSERT_EQ(Put(ring.get(), wrapped), 0);
    EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), 1);

    // The rest of the first block, then the block that continued at the start.
    EXPECT_EQ(Get(ring.get(), kSize - 100), std::vector<uint8_t>(all.begin() + 100, all.end()));
    EXPECT_EQ(Get(ring.get(), 99), wrapped);
    EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), static_cast<int>(kSize));
}

// Blocks and reads that end exactly at the end of the storage, or split across it,
// come out whole and in order.
TEST(RingBuffer, BlocksEndingAtOrCrossingTheEndStayInOrder)
{
    struct Case {
        const char *what;
        size_t lead;   // put and taken out first, moving both positions
        size_t first;  // then two blocks ...
        size_t second;
        size_t get1;   // ... read back in two gets
    } cases[] = {
        {"put ends exactly at the end, next starts at the beginning", 60, 40, 30, 70},
        {"put splits across the end", 60, 50, 20, 70},
        {"get ends exactly at the end, next continues at the beginning", 60, 50, 20, 40},
        {"get splits across the end", 60, 50, 20, 45},
        {"block fills the ring but for one byte", 30, 99, 0, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RingPtr ring = MakeRing(100);
        ASSERT_EQ(Put(ring.get(), Bytes(c.lead)), 0);
        Get(ring.get(), c.lead);

        const std::vector<uint8_t> a = Bytes(c.first, 0x10);
        const std::vector<uint8_t> b = Bytes(c.second, 0x80);
        ASSERT_EQ(Put(ring.get(), a), 0);
        if (!b.empty()) {
            ASSERT_EQ(Put(ring.get(), b), 0);
        }
        const size_t total = a.size() + b.size();
        EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), static_cast<int>(100 - total));

        const std::vector<uint8_t> expected = Concat(a, b);
        std::vector<uint8_t> got = Get(ring.get(), c.get1);
        if (total > c.get1) {
            got = Concat(got, Get(ring.get(), total - c.get1));
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), 100);
    }
}

TEST(RingBuffer, ShortReadTakesNothingOut)
{
    struct Case {
        const char *what;
        size_t lead;  // moves the positions so that the stored bytes wrap or not
    } cases[] = {{"contiguous data", 0}, {"data wrapping the end", 95}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RingPtr ring = MakeRing(100);
        if (c.lead > 0) {
            ASSERT_EQ(Put(ring.get(), Bytes(c.lead)), 0);
            Get(ring.get(), c.lead);
        }
        const std::vector<uint8_t> ten = Bytes(10, 0x30);
        ASSERT_EQ(Put(ring.get(), ten), 0);

        std::vector<uint8_t> dst(16, 0xEE);
        EXPECT_EQ(VR_RING_BufferGet(ring.get(), dst.data(), 16), VR_RING_ERR_NODATA);
        EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xEE));  // destination untouched
        EXPECT_EQ(VR_RING_BufferFreeSize(ring.get()), 90);
        EXPECT_EQ(Get(ring.get(), 10), ten);
        Get(ring.get(), 1, VR_RING_ERR_NODATA);
    }
}

// Random puts and gets on a small ring against a plain FIFO: every put smaller than
// the free size succeeds, every larger one is refused, gets return exactly what the
// FIFO holds, and the free size follows along through many wraps.
TEST(RingBuffer, FollowsAFifoThroughManyWraps)
{
    const uint32_t kSize = 97;
    RingPtr ring = MakeRing(kSize);
    std::deque<uint8_t> model;
    std::mt19937 rng(12345);
    uint8_t next = 0;

    for (int step = 0; step < 20000; ++step) {
        const int freeSize = static_cast<int>(kSize - model.size());
        ASSERT_EQ(VR_RING_BufferFreeSize(ring.get()), freeSize) << "step " << step;
        const size_t n = std::uniform_int_distribution<size_t>(1, kSize + 2)(rng);
        if (rng() % 2 == 0) {
            std::vector<uint8_t> block(n);
            for (uint8_t &b : block) {
                b = next++;
            }
            const int ret = Put(ring.get(), block);
            if (static_cast<int>(n) < freeSize) {
                ASSERT_EQ(ret, 0) << "step " << step;
            } else if (static_cast<int>(n) > freeSize) {
                ASSERT_EQ(ret, VR_RING_ERR_NOROOM) << "step " << step;
            }
            // A block of exactly the free size fits only into the one full state.
            ASSERT_TRUE(ret == 0 || ret == VR_RING_ERR_NOROOM) << "step " << step;
            if (ret == 0) {
                model.insert(model.end(), block.begin(), block.end());
            } else {
                next = static_cast<uint8_t>(next - n);
            }
        } else {
            std::vector<uint8_t> dst(n);
            const int ret = VR_RING_BufferGet(ring.get(), dst.data(), static_cast<uint32_t>(n));
            if (n <= model.size()) {
                ASSERT_EQ(ret, 0) << "step " << step;
                ASSERT_TRUE(std::equal(dst.begin(), dst.end(), model.begin())) << "step " << step;
                model.erase(model.begin(), model.begin() + static_cast<long>(n));
            } else {
                ASSERT_EQ(ret, VR_RING_ERR_NODATA) << "step " << step;
            }
        }
    }
}

// Frames as the live path moves them: a 16-byte header whose second word is the
// payload length, then the payload. The writer puts a frame as one block only when
// it is smaller than the free size; the reader takes the header, then exactly the
// payload, polling whenever the ring has too little.
struct FrameHeader {
    uint32_t u32Magic;
    uint32_t u32Len;
    uint32_t u32Seq;
    uint32_t u32Flag;
};
static_assert(sizeof(FrameHeader) == 16);

constexpr uint32_t kMagic = 0x46565848;  // "HXVF"
constexpr uint32_t kMaxPayload = 100 * 1024;

// The payload bytes of frame seq, reproducible on both sides.
void FillPayload(uint32_t seq, uint8_t *p, uint32_t len)
{
    uint64_t x = 0x9E3779B97F4A7C15ULL * (seq + 1);
    uint32_t i = 0;
    for (; i + 8 <= len; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(p + i, &x, 8);
    }
    for (; i < len; ++i) {
        p[i] = static_cast<uint8_t>(x >> (8 * (i % 8)));
    }
}

TEST(RingBuffer, MovesFramesIntactBetweenAWriterAndAReaderThread)
{
#ifdef VR_SANITIZED
    const uint64_t kTotalBytes = 64ULL << 20;
#else
    const uint64_t kTotalBytes = 128ULL << 20;
#endif
    RingPtr ring = MakeRing(409600);
    VR_RING_BUF_S *r = ring.get();

    // Frame sizes are chosen up front so that both threads agree on the count.
    std::mt19937 rng(2024);
    std::vector<uint32_t> sizes;
    for (uint64_t total = 0; total < kTotalBytes;) {
        // Mostly large video-like frames, some tiny ones and some header-only ones.
        const uint32_t pick = static_cast<uint32_t>(rng() % 10);
        uint32_t len = pick == 0   ? 0
                       : pick < 3 ? static_cast<uint32_t>(rng() % 256)
                                  : static_cast<uint32_t>(rng() % (kMaxPayload + 1));
        sizes.push_back(len);
        total += len + sizeof(FrameHeader);
    }

    // Either side sets stop when it finds a fault, so that the other one gives up
    // instead of waiting forever; the writer is joined however the reader leaves.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<uint8_t> frame(sizeof(FrameHeader) + kMaxPayload);
        for (uint32_t seq = 0; seq < sizes.size() && !stop.load(); ++seq) {
            const FrameHeader hdr{kMagic, sizes[seq], seq, 0};
            std::memcpy(frame.data(), &hdr, sizeof(hdr));
            FillPayload(seq, frame.data() + sizeof(hdr), hdr.u32Len);
            const uint32_t len = static_cast<uint32_t>(sizeof(hdr) + hdr.u32Len);
            while (!stop.load()) {
                if (static_cast<int>(len) < VR_RING_BufferFreeSize(r)) {
                    const int ret = VR_RING_BufferPut(r, frame.data(), len);
                    if (ret != 0) {
                        ADD_FAILURE() << "frame " << seq << ": put returned " << ret;
                        stop.store(true);
                    }
                    break;
                }
                std::this_thread::yield();
            }
        }
    });
    struct JoinAtExit {
        std::atomic<bool> &stop;
        std::thread &thread;
        ~JoinAtExit()
        {
            stop.store(true);
            thread.join();
        }
    } joinAtExit{stop, writer};

    // Takes exactly n bytes, polling while the ring holds fewer.
    auto take = [&](void *dst, uint32_t n) {
        int ret;
        while ((ret = VR_RING_BufferGet(r, dst, n)) == VR_RING_ERR_NODATA && !stop.load()) {
            std::this_thread::yield();
        }
        return ret;
    };

    std::vector<uint8_t> payload(kMaxPayload);
    std::vector<uint8_t> expected(kMaxPayload);
    uint64_t moved = 0;
    for (uint32_t seq = 0; seq < sizes.size(); ++seq) {
        FrameHeader hdr{};
        ASSERT_EQ(take(&hdr, sizeof(hdr)), 0) << "frame " << seq;
        ASSERT_EQ(hdr.u32Magic, kMagic) << "frame " << seq;
        ASSERT_EQ(hdr.u32Seq, seq);
        ASSERT_EQ(hdr.u32Len, sizes[seq]) << "frame " << seq;
        if (hdr.u32Len > 0) {
            ASSERT_EQ(take(payload.data(), hdr.u32Len), 0) << "frame " << seq;
            FillPayload(seq, expected.data(), hdr.u32Len);
            ASSERT_EQ(std::memcmp(payload.data(), expected.data(), hdr.u32Len), 0)
                << "frame " << seq << ": payload differs";
        }
        moved += sizeof(hdr) + hdr.u32Len;
    }
    EXPECT_GE(moved, kTotalBytes);
    EXPECT_EQ(VR_RING_BufferFreeSize(r), 409600);
}

}  // namespace

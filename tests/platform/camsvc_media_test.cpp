// Cutting H.264 byte streams into access units and reading picture sizes.
#include <gtest/gtest.h>

#include "media.h"
#include "vrtest.h"

namespace platform_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit with a 3- or 4-byte start code.
Bytes Nal(uint8_t header, std::initializer_list<uint8_t> rest, bool shortCode = false)
{
    Bytes b = shortCode ? Bytes{0, 0, 1} : Bytes{0, 0, 0, 1};
    b.push_back(header);
    b.insert(b.end(), rest);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// NAL headers of the units in an access unit rebuilt with 4-byte start codes.
std::vector<uint8_t> Headers(const Bytes &au)
{
    std::vector<uint8_t> h;
    for (size_t i = 0; i + 4 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 0 && au[i + 3] == 1) {
            h.push_back(au[i + 4]);
            i += 3;
        }
    }
    return h;
}

const Bytes kSps = Nal(0x67, {0x42, 0x00, 0x1e, 0xab});
const Bytes kPps = Nal(0x68, {0xce, 0x38});
const Bytes kSei = Nal(0x06, {0x05, 0x01, 0x80}, true);
const Bytes kIdrA = Nal(0x65, {0x88, 0x84}, true);  // first_mb_in_slice 0
const Bytes kIdrB = Nal(0x65, {0x48, 0x21});        // a second slice of the same picture
const Bytes kP1 = Nal(0x41, {0x9a, 0x02});
const Bytes kP2 = Nal(0x41, {0x9a, 0x04}, true);
const Bytes kAud = Nal(0x09, {0xf0});

TEST(AccessUnitTest, GroupsSlicesIntoPicturesWithParameterSetsFirst)
{
    // SEI before the parameter sets, two slices in the IDR picture, an access
    // unit delimiter, 3-byte start codes, and a later IDR without its own sets.
    const Bytes stream =
        Cat({kSei, kSps, kPps, kIdrA, kIdrB, kAud, kP1, kP2, Nal(0x65, {0x88, 0x10}), {0, 0}});
    std::vector<bool> key;
    const auto units = camsvc::SplitAccessUnits(stream.data(), stream.size(), &key);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(key, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(Headers(units[0]), (std::vector<uint8_t>{0x67, 0x68, 0x06, 0x65, 0x65}));
    EXPECT_EQ(Headers(units[1]), (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(Headers(units[2]), (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(Headers(units[3]), (std::vector<uint8_t>{0x67, 0x68, 0x65}))
        << "latest parameter sets put in front";
    EXPECT_EQ(units[3].back(), 0x10) << "trailing zero bytes are not part of the unit";
    for (const Bytes &u : units) {
        EXPECT_EQ(Bytes(u.begin(), u.begin() + 4), (Bytes{0, 0, 0, 1}));
    }
}

TEST(AccessUnitTest, HostileInputNeverYieldsBrokenUnits)
{
    const Bytes cases[] = {
        {},
        {0, 0, 1},
        {0, 0, 0, 0, 0},
        Cat({kP1, kP2}),           // no parameter sets, no key frame
        Cat({kIdrA}),              // IDR without any parameter set: not a key frame
        Cat({kSps, kPps}),         // parameter sets without a picture
        {0xff, 0x00, 0x00, 0x01},  // start code at the very end
    };
    for (const Bytes &c : cases) {
        std::vector<bool> key;
        const auto units = camsvc::SplitAccessUnits(c.data(), c.size(), &key);
        ASSERT_EQ(units.size(), key.size());
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_FALSE(key[i]);
            EXPECT_GE(units[i].size(), 5u);
        }
    }
}

TEST(AccessUnitTest, SamplesLoadWithTheirPictureSizesAndKeyFrames)
{
    camsvc::Media media;
    std::string error;
    ASSERT_TRUE(media.Load(vrtest::DataPath("").string(), &error)) << error;
    const uint32_t sizes[3][2] = {{1280, 720}, {640, 360}, {320, 180}};
    for (size_t s = 0; s < 3; ++s) {
        const camsvc::VideoSample &v = media.video[s];
        EXPECT_EQ(v.width, sizes[s][0]);
        EXPECT_EQ(v.height, sizes[s][1]);
        EXPECT_EQ(v.frames.size(), 100u);
        EXPECT_EQ(v.gop, 50u);
        EXPECT_TRUE(v.key[0]);
        EXPECT_TRUE(v.key[50]);
        EXPECT_EQ(v.NextKey(1), 50u);
        EXPECT_EQ(v.NextKey(51), 0u) << "wraps around";
        EXPECT_EQ(media.FindBySize(sizes[s][0], sizes[s][1]), &v);
    }
    EXPECT_EQ(media.FindBySize(1920, 1080), nullptr);

    camsvc::Media missing;
    EXPECT_FALSE(missing.Load((vrtest::DataPath("") / "nowhere").string(), &error));
}

Bytes Hex(const std::string &hex)
{
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return b;
}

TEST(SpsTest, PictureSizeIncludingCropping)
{
    struct Case {
        Bytes nal;
        bool ok;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        // Baseline 1280x720 (the main sample).
        {Hex("6742c01fda014016ec0440000003004000000c83c60ca8"), true, 1280, 720},
        // 1920x1080 is 68 macroblock rows cropped by 8 lines: baseline, high and 4:4:4 profiles.
        {Hex("6742c028d900780227e5c044000003000400000300083c60c920"), true, 1920, 1080},
        {Hex("67640028acd940780227e5c044000003000400000300083c60c658"), true, 1920, 1080},
        {Hex("67f40028919b280f0044fc4e022000000300200000030041e30632c0"), true, 1920, 1080},
        {Hex("68ce3880"), false, 0, 0},          // a picture parameter set
        {Hex("6742c0"), false, 0, 0},            // cut short
        {Hex("6742c01f00000000"), false, 0, 0},  // an exp-Golomb code that never ends
    };
    for (const Case &c : cases) {
        uint32_t w = 0;
        uint32_t h = 0;
        EXPECT_EQ(camsvc::ParseSpsSize(c.nal.data(), c.nal.size(), &w, &h), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

}  // namespace
}  // namespace platform_test

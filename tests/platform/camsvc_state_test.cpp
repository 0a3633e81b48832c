// The state file format, the record table and the time-zone text of camsvc.
#include <gtest/gtest.h>

#include <cstring>

#include "camera_clock.h"
#include "devnet_cmd.h"
#include "records.h"
#include "state_file.h"

namespace platform_test {
namespace {

std::vector<camsvc::StoredRecord> Sample()
{
    return {{VR_NET_DEV_CMD_NTP, 0, std::vector<uint8_t>(40, 7)},
            {VR_NET_DEV_CMD_MD_PARAM, 3, std::vector<uint8_t>(32, 9)},
            {VR_NET_DEV_CMD_FREQUENCY, 0, {60, 0, 0, 0}}};
}

TEST(StateFileTest, RoundTripAndEveryDamageIsDetected)
{
    // Encodes, then decodes back, to check the round trip before testing damage.
    const std::vector<uint8_t> good = camsvc::EncodeState(Sample());
    std::vector<camsvc::StoredRecord> back;
    ASSERT_TRUE(camsvc::DecodeState(good.data(), good.size(), &back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].code, static_cast<uint32_t>(VR_NET_DEV_CMD_MD_PARAM));
    EXPECT_EQ(back[1].key, 3u);
    EXPECT_EQ(back[2].data, (std::vector<uint8_t>{60, 0, 0, 0}));

    // Damage that keeps the checksum right as well as damage that does not.
    auto withCrc = [](std::vector<uint8_t> body) {
        // The checksum is appended low byte first, so 0x11223344 becomes 44 33 22 11. Damaged
        // bodies then pass the checksum and reach the structural checks.
        const uint32_t crc = camsvc::Crc32(body.data(), body.size());
        for (int i = 0; i < 4; ++i) {
            body.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        }
        return body;
    };
    // body is good without its 4-byte trailing checksum.
    const std::vector<uint8_t> body(good.begin(), good.end() - 4);
    std::vector<uint8_t> flipped = good;
    // Not re-checksummed, so only the checksum can catch this.
    flipped[20] ^= 1;
    std::vector<uint8_t> badMagic(body);
    badMagic[0] = 'X';
    std::vector<uint8_t> hugeCount(body);
    // Setting byte 10 adds 0x100000 to the count, so the count is a little-endian word at bytes 8
    // to 11.
    hugeCount[10] = 0x10;  // count of 0x100000 + 3 entries
    std::vector<uint8_t> hugeRecord(body);
    // The first entry starts at byte 12 with its size word at entry offset 8. The first record's
    // 40 bytes (0x28) become 0x10028.
    hugeRecord[12 + 8 + 2] = 0x01;  // first entry's size 0x10028
    std::vector<uint8_t> trailing(body);
    // One extra byte after the last record, then re-checksummed.
    trailing.push_back(0);

    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"flipped bit", flipped},
        {"wrong magic", withCrc(badMagic)},
        {"count beyond the bound", withCrc(hugeCount)},
        {"record beyond the bound", withCrc(hugeRecord)},
        {"bytes after the last record", withCrc(trailing)},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(camsvc::DecodeState(c.bytes.data(), c.bytes.size(), &back)) << c.what;
    }
}

TEST(RecordTableTest, KeyedRecordsAndDefaultsAgreeWithTheirSizes)
{
    camsvc::DefaultsContext ctx;
    ctx.streams = {{{1280, 720, 435, 50}, {640, 360, 221, 50}, {320, 180, 88, 50}}};
    ctx.httpPort = 8080;
    for (const camsvc::RecordSpec &spec : camsvc::AllRecords()) {
        SCOPED_TRACE(spec.name);
        // FindRecord returning this very spec shows no earlier spec shares its code.
        EXPECT_EQ(camsvc::FindRecord(spec.code), &spec) << "codes are unique";
        if ((spec.flags & camsvc::kStored) == 0) {
            continue;
        }
        // Keyed records are built at their highest key to exercise the bound.
        const uint32_t key = spec.keyed() ? spec.keyMax : 0;
        const std::vector<uint8_t> rec = camsvc::DefaultRecord(spec, key, ctx);
        if (spec.code == VR_NET_DEV_CMD_GET_RF_PAIRED) {
            EXPECT_TRUE(rec.empty());
            continue;
        }
        ASSERT_EQ(rec.size(), spec.size);
        if (spec.keyed()) {
            EXPECT_EQ(camsvc::RecordKey(spec, rec.data()), key) << "a default carries its key";
        }
    }
    const auto &video = *camsvc::FindRecord(VR_NET_DEV_CMD_VIDEO_PARAM_EXT);
    const std::vector<uint8_t> v1 = camsvc::DefaultRecord(video, 1, ctx);
    // Key 1 selects the second stream in ctx, so word 7 carries its width, 640.
    EXPECT_EQ(camsvc::GetWord(v1.data(), 7), 640u);
    EXPECT_EQ(camsvc::GetWord(v1.data(), 3), 25u);
    EXPECT_EQ(camsvc::GetWord(
                  camsvc::DefaultRecord(*camsvc::FindRecord(VR_NET_DEV_CMD_HTTP_PORT), 0, ctx).data(), 0),
              8080u);
}

TEST(TimeZoneTest, TzTextOfZones)
{
    struct Case {
        const char *zone;
        uint32_t dst;
        const char *tz;
    };
    const Case cases[] = {
        {"Asia/Hong_Kong", 0, "STD-8"},    {"America/St_Johns", 0, "STD+3:30"},
        {"Asia/Tehran", 1, "STD-3:30DST"}, {"Asia/Kabul", 1, "STD-4:30"},  // no daylight saving there
        {"Europe/Dublin", 0, "STD+0"},     {"Etc/GMT-12", 0, "STD+12"},
        {"Europe/Brussels", 2, "STD-1"},
    };
    for (const Case &c : cases) {
        // A zero-padded 32-byte field, passed with its size as camsvc receives it.
        uint8_t field[32] = {};
        std::memcpy(field, c.zone, std::strlen(c.zone));
        const camsvc::Zone *z = camsvc::FindZone(field, sizeof(field));
        ASSERT_NE(z, nullptr) << c.zone;
        EXPECT_EQ(camsvc::TzLine(*z, c.dst), c.tz) << c.zone;
    }
    const uint8_t unknown[32] = "Mars/Olympus";
    EXPECT_EQ(camsvc::FindZone(unknown, sizeof(unknown)), nullptr);
}

TEST(TimeZoneTest, CameraTimeTextParsesStrictly)
{
    struct Case {
        const char *text;
        bool ok;
    };
    // A zero-padded and an unpadded month both parse. Formatting writes no padding, so both
    // round-trip to the same text.
    const Case cases[] = {{"2024.2.29.23.59.59", true},   {"2024.02.29.23.59.59", true},
                          {"2024.13.1.0.0.0", false},     {"2024.2.29.23.59", false},
                          {"2024.2.29.23.59.59x", false}, {"", false}};
    for (const Case &c : cases) {
        uint8_t field[32] = {};
        std::memcpy(field, c.text, std::strlen(c.text));
        time_t t = 0;
        EXPECT_EQ(camsvc::ParseCameraTime(field, sizeof(field), &t), c.ok) << c.text;
        if (c.ok) {
            uint8_t out[32];
            camsvc::FormatCameraTime(t, out);
            EXPECT_STREQ(reinterpret_cast<const char *>(out), "2024.2.29.23.59.59");
        }
    }
}

}  // namespace
}  // namespace platform_test

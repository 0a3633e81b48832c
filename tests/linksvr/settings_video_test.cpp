// Video, audio and image settings end to end: what each get command replies
// from the camera's records, what each set command leaves in them, camera
// failures, and requests that must be refused before the camera is asked.
#include "settings_fixture.h"

namespace vrtest {
namespace {

using vr::client::Response;

// Client commands.

// Camera-service records.

constexpr size_t kOsdName = 8;  // name field of the OSD record, 64 bytes

// Seeds: client stream 0 is the camera's stream selector 1 and stream 1 is 0.
Seed VideoOf(uint32_t selector, uint32_t base) { return {VR_NET_DEV_CMD_VIDEO_PARAM_EXT, selector, 1, base}; }
// The expected replies read each seeded word as base plus its word index. For example, 802 in the
// audio reply is word 2 of a record seeded from 800, and 305 in the video reply is word 5 of one
// seeded from 300.
Seed AudioOf(uint32_t selector, uint32_t base) { return {VR_NET_DEV_CMD_AUDIO_PARAM_EXT, selector, 1, base}; }
// Records that are not picked by stream or area are seeded under key 0 with -1 in the third field.
Seed Plain(uint32_t code, uint32_t base) { return {code, 0, -1, base}; }

// Takes the first vector by value, so it appends to its own copy and leaves the caller's vector as
// it was. It joins a prefix of words and a text field into one body.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A zero-padded text field of size bytes.
std::vector<uint8_t> Field(const std::string &text, size_t size)
{
    // Starts all zero, so text shorter than size is padded with zeros: Field("x", 64) is 'x'
    // followed by 63 zero bytes.
    std::vector<uint8_t> f(size, 0);
    // Stops at size, so text of size bytes or more leaves no terminating zero. The 64-character
    // names below rely on this to send an unterminated field.
    for (size_t i = 0; i < text.size() && i < size; ++i) {
        f[i] = static_cast<uint8_t>(text[i]);
    }
    return f;
}

// Adds nothing to SettingsTest; it only gives these tests their own suite name.
class VideoSettingsTest : public SettingsTest {};

// After its leading zero word, each expected reply lists record words in the order the server
// copies them. Video stream 0 reads the selector 1 record seeded from 300 and yields words 5, 3,
// 2, 6, 4. Display takes colour words 0, 2, 1 and word 4, plus words 0 and 1 of the extended
// display record, with zeros between them.
TEST_F(VideoSettingsTest, GetCommandsReplyTheRecordsFieldsInTheirOrder)
{
    // 64 characters fill the whole 64-byte name field with no terminator, so the reply must carry
    // only the first 63 followed by a zero.
    const std::string longName(64, 'Z');
    struct Case {
        const char *what;
        uint32_t cmd;
        std::vector<uint8_t> body;
        std::vector<Seed> seeds;
        // The whole expected reply body is compared byte for byte, so a missing, extra or
        // reordered word fails the case.
        std::vector<uint8_t> reply;
    } cases[] = {
        {"video stream 0", VR_P2P_GET_VIDEO_PARAM, U32Body({0, 0}), {VideoOf(1, 300)},
         U32Body({0, 0, 305, 303, 302, 306, 304})},
        {"video stream 1", VR_P2P_GET_VIDEO_PARAM, U32Body({0, 1}), {VideoOf(0, 310)},
         U32Body({0, 1, 315, 313, 312, 316, 314})},
        {"stream size from selector 0", VR_P2P_GET_STREAM_SIZE, {}, {VideoOf(0, 320)}, U32Body({0, 2, 327, 328})},
        {"display", VR_P2P_GET_DISPLAY_PARAM, {}, {Plain(VR_NET_DEV_CMD_COLOR, 400), Plain(VR_NET_DEV_CMD_DISPLAY_EXT, 500)},
         U32Body({0, 400, 402, 401, 0, 500, 501, 0, 0, 404, 0})},
        {"frequency", VR_P2P_GET_FREQ_PARAM, {}, {Plain(VR_NET_DEV_CMD_FREQUENCY, 600)}, U32Body({0, 600})},
        {"osd",
         VR_P2P_GET_OSD_PARAM,
         {},
         {{VR_NET_DEV_CMD_OSD_PARAM, 0, -1, 700, [](Record &r) { PutText(r, kOsdName, 64, "Front door"); }}},
         Concat(U32Body({0, 700, 701, 0, 0}), Field("Front door", 64))},
        {"osd name filling its field is cut and terminated",
         VR_P2P_GET_OSD_PARAM,
         {},
         {{VR_NET_DEV_CMD_OSD_PARAM, 0, -1, 700, [&](Record &r) { PutText(r, kOsdName, 64, longName); }}},
         Concat(U32Body({0, 700, 701, 0, 0}), Field(longName.substr(0, 63), 64))},
        {"audio stream 0", VR_P2P_GET_AUDIO_ATTR, U32Body({0, 0, 0}),
         {AudioOf(1, 800), Plain(VR_NET_DEV_CMD_AUDIO_INPUT_EXT, 810), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_IN, 820), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, 830)},
         U32Body({0, 802, 0, 803, 810, 820, 830})},
        {"audio stream 1", VR_P2P_GET_AUDIO_ATTR, U32Body({0, 0, 1}),
         {AudioOf(0, 840), Plain(VR_NET_DEV_CMD_AUDIO_INPUT_EXT, 850), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_IN, 860), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, 870)},
         U32Body({0, 842, 1, 843, 850, 860, 870})},
        {"cover area 3", VR_P2P_GET_COVER_PARAM, U32Body({0, 3}), {{VR_NET_DEV_CMD_COVER_PARAM, 3, 0, 900}},
         U32Body({0, 3, 901, 902, 903, 904, 905, 906, 0, 0})},
        {"video code", VR_P2P_GET_VIDEO_CODE, {}, {Plain(VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, 1000)}, U32Body({0, 1000, 1001, 0, 0})},
        {"senior image", VR_P2P_GET_SENIOR_IMAGE, {}, {Plain(VR_NET_DEV_CMD_SENIOR_IMAGE, 1100)},
         U32Body({0, 1100, 1101, 1102, 1103, 1104, 1105, 1106, 1107, 1108, 1109, 0, 0, 0, 0})},
        {"resolution stream 0", VR_P2P_GET_RESOLUTION, U32Body({0, 0, 77}), {{VR_NET_DEV_CMD_RESOLUTION, 0, 1, 1200}},
         U32Body({0, 0, 1202, 0, 0})},
        {"resolution stream 1", VR_P2P_GET_RESOLUTION, U32Body({0, 1, 77}), {{VR_NET_DEV_CMD_RESOLUTION, 1, 1, 1210}},
         U32Body({0, 1, 1212, 0, 0})},
        {"resolution stream 2 from the extended record", VR_P2P_GET_RESOLUTION, U32Body({0, 2, 77}),
         {{VR_NET_DEV_CMD_RESOLUTION_EXT, 2, 1, 1220}}, U32Body({0, 2, 1222, 0, 0})},
    };
    // All cases share one fixture, so records persist from case to case. Each case reseeds the
    // records its command reads, overwriting whatever an earlier case left there, as the second
    // osd case does to the first one's record.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        for (const Seed &s : tc.seeds) {
            SeedRecord(s);
        }
        // The resolution requests carry 77 as their third word and no reply contains it, so that
        // word is not echoed back.
        const Response r = Request(tc.cmd, tc.body);
        // Success is status 0; the other tests show failures as -1 or as the camera's own error
        // code.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.body, tc.reply);
    }
}

TEST_F(VideoSettingsTest, SetCommandsChangeOnlyTheFieldsTheyCarry)
{
    using Change = std::function<void(Record &)>;
    // Builds a Change that writes each (index, value) pair as a 32-bit word at byte offset 4 *
    // index, so {5, 1} sets bytes 20 to 23.
    const auto words = [](std::vector<std::pair<size_t, uint32_t>> w) {
        // Copies the pairs into the closure, because the Change is stored in the case table and
        // called after this lambda has returned.
        return Change([w](Record &r) {
            for (const auto &[index, value] : w) {
                SetU32(r, 4 * index, value);
            }
        });
    };
    struct Case {
        const char *what;
        uint32_t cmd;
        std::vector<uint8_t> body;
        std::vector<Seed> seeds;
        std::vector<Change> expect;  // applied to each seeded record: what the command must change
    } cases[] = {
        {"stream ctrl, stream 0, CBR on", VR_P2P_SET_STREAM_CTRL, U32Body({0, 0, 1, 15, 512, 2, 30}), {VideoOf(1, 300)},
         {words({{5, 1}, {3, 15}, {2, 512}, {6, 2}, {4, 30}})}},
        {"stream ctrl, stream 1, CBR 2 is off", VR_P2P_SET_STREAM_CTRL, U32Body({0, 1, 2, 25, 2048, 4, 50}),
         {VideoOf(0, 310)}, {words({{5, 0}, {3, 25}, {2, 2048}, {6, 4}, {4, 50}})}},
        {"temporary stream parameters keep the CBR flag", VR_P2P_SET_STREAM_CTRL_EXT, U32Body({0, 0, 1, 12, 256, 3, 24}),
         {VideoOf(1, 320)}, {words({{3, 12}, {2, 256}, {6, 3}, {4, 24}})}},
        {"display: picture words reordered, flags only when 1", VR_P2P_SET_DISPLAY_PARAM,
         U32Body({0, 61, 62, 63, 64, 1, 2, 66, 67, 68, 69}), {Plain(VR_NET_DEV_CMD_DISPLAY, 400), Plain(VR_NET_DEV_CMD_DISPLAY_EXT, 500)},
         {words({{0, 61}, {1, 63}, {2, 62}}), words({{0, 1}, {1, 0}})}},
        {"frequency", VR_P2P_SET_FREQ_PARAM, U32Body({0, 60}), {Plain(VR_NET_DEV_CMD_FREQUENCY, 600)}, {words({{0, 60}})}},
        {"osd", VR_P2P_SET_OSD_PARAM, Concat(U32Body({0, 1, 0, 5, 6}), Field("Garage", 64)),
         {{VR_NET_DEV_CMD_OSD_PARAM, 0, -1, 700, [](Record &r) { PutText(r, kOsdName, 64, "A much longer old name"); }}},
         {[](Record &r) {
             // Body words 1 and 2 land in record words 0 and 1, while the 5 and 6 after them leave
             // the record alone. The seeded name is longer than "Garage", so any of its characters
             // left behind would show in the comparison.
             SetU32(r, 0, 1);
             SetU32(r, 4, 0);
             PutText(r, kOsdName, 64, "Garage");
         }}},
        {"osd name without terminator is cut to 63 characters", VR_P2P_SET_OSD_PARAM,
         Concat(U32Body({0, 2, 1, 0, 0}), std::vector<uint8_t>(64, 'N')), {Plain(VR_NET_DEV_CMD_OSD_PARAM, 710)},
         {[](Record &r) {
             // Body word 1 is 2 and leaves record word 0 at 0, while body word 2 is 1 and sets
             // record word 1. This is the same only-1-means-on rule seen for the CBR flag.
             SetU32(r, 0, 0);
             SetU32(r, 4, 1);
             PutText(r, kOsdName, 64, std::string(63, 'N'));
         }}},
        {"audio stream 0, input mode 100 is 10", VR_P2P_SET_AUDIO_ATTR, U32Body({0, 1, 0, 1, 100, 40, 50}),
         {AudioOf(1, 800), Plain(VR_NET_DEV_CMD_AUDIO_INPUT_EXT, 810), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_IN, 820), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, 830)},
         {words({{2, 1}, {3, 1}}), words({{0, 10}}), words({{0, 40}}), words({{0, 50}})}},
        {"audio stream 1, input mode 10 is 0, enable 2 is off", VR_P2P_SET_AUDIO_ATTR, U32Body({0, 2, 1, 0, 10, 41, 51}),
         {AudioOf(0, 840), Plain(VR_NET_DEV_CMD_AUDIO_INPUT_EXT, 850), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_IN, 860), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, 870)},
         {words({{2, 0}, {3, 0}}), words({{0, 0}}), words({{0, 41}}), words({{0, 51}})}},
        {"audio, other input modes pass", VR_P2P_SET_AUDIO_ATTR, U32Body({0, 1, 0, 0, 7, 42, 52}),
         {AudioOf(1, 880), Plain(VR_NET_DEV_CMD_AUDIO_INPUT_EXT, 890)}, {words({{2, 1}, {3, 0}}), words({{0, 7}})}},
        {"cover area 2", VR_P2P_SET_COVER_PARAM, U32Body({0, 2, 1, 10, 20, 30, 40, 0xFF00}), {{VR_NET_DEV_CMD_COVER_PARAM, 2, 0, 900}},
         {words({{1, 1}, {2, 10}, {3, 20}, {4, 30}, {5, 40}, {6, 0xFF00}})}},
        {"video code", VR_P2P_SET_VIDEO_CODE, U32Body({0, 60, 2}), {Plain(VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, 1000)}, {words({{0, 60}, {1, 2}})}},
        {"senior image: ten words, the last four kept", VR_P2P_SET_SENIOR_IMAGE, U32Body({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         {Plain(VR_NET_DEV_CMD_SENIOR_IMAGE, 1100)},
         {words({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}})}},
        {"resolution stream 1", VR_P2P_SET_RESOLUTION, U32Body({0, 1, 2}), {{VR_NET_DEV_CMD_RESOLUTION, 1, 1, 1200}},
         {words({{0, 1}, {2, 2}})}},
        {"resolution stream 0", VR_P2P_SET_RESOLUTION, U32Body({0, 0, 1}), {{VR_NET_DEV_CMD_RESOLUTION, 0, 1, 1210}},
         {words({{0, 1}, {2, 1}})}},
    };
    // The cases pin down the mappings. Stream ctrl body words 2 to 6 go to record words 5, 3, 2,
    // 6, 4, and only a 1 turns word 5 on; the temporary variant leaves word 5 alone. Display body
    // words 1, 2, 3 go to words 0, 2, 1, and flags 1 and 2 become 1 and 0. Audio input mode 100 is
    // stored as 10, 10 as 0, and any other mode unchanged.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // Seeds and expectations are parallel lists, so a case whose lengths differ stops here
        // instead of indexing past expect.
        ASSERT_EQ(tc.seeds.size(), tc.expect.size());
        std::vector<Record> expected;
        for (size_t i = 0; i < tc.seeds.size(); ++i) {
            // SeedRecord returns the record as seeded. Applying the case's change to that copy
            // gives the exact record the command must leave, with every unlisted word still at its
            // seeded value.
            expected.push_back(SeedRecord(tc.seeds[i]));
            tc.expect[i](expected.back());
        }
        const Response r = Request(tc.cmd, tc.body);
        EXPECT_EQ(r.status, 0);
        // Set commands answer with a status only, never a body.
        EXPECT_TRUE(r.body.empty());
        for (size_t i = 0; i < tc.seeds.size(); ++i) {
            // Whole records are compared, so a set that changes any word the case does not list
            // fails here, such as senior image words after the tenth.
            EXPECT_EQ(CamGet(tc.seeds[i].code, tc.seeds[i].key), expected[i]) << "record " << Hex(tc.seeds[i].code);
        }
    }
}

TEST_F(VideoSettingsTest, AFailingCameraCallIsReportedWithItsCodeAndNothingIsWritten)
{
    struct Case {
        const char *what;
        uint32_t cmd;
        std::vector<uint8_t> body;
        const char *op;  // the failing call: "get" or "set"
        uint32_t record;
        std::vector<Seed> unchanged;  // records that must keep their seeded values
    } cases[] = {
        {"get video", VR_P2P_GET_VIDEO_PARAM, U32Body({0, 1}), "get", VR_NET_DEV_CMD_VIDEO_PARAM_EXT, {}},
        {"get stream size", VR_P2P_GET_STREAM_SIZE, {}, "get", VR_NET_DEV_CMD_VIDEO_PARAM_EXT, {}},
        {"get display, colour read", VR_P2P_GET_DISPLAY_PARAM, {}, "get", VR_NET_DEV_CMD_COLOR, {}},
        {"get display, second read", VR_P2P_GET_DISPLAY_PARAM, {}, "get", VR_NET_DEV_CMD_DISPLAY_EXT, {}},
        {"get frequency", VR_P2P_GET_FREQ_PARAM, {}, "get", VR_NET_DEV_CMD_FREQUENCY, {}},
        {"get osd", VR_P2P_GET_OSD_PARAM, {}, "get", VR_NET_DEV_CMD_OSD_PARAM, {}},
        {"get audio, last of four reads", VR_P2P_GET_AUDIO_ATTR, U32Body({0, 0, 0}), "get", VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, {}},
        {"get cover", VR_P2P_GET_COVER_PARAM, U32Body({0, 1}), "get", VR_NET_DEV_CMD_COVER_PARAM, {}},
        {"get video code", VR_P2P_GET_VIDEO_CODE, {}, "get", VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, {}},
        {"get senior image", VR_P2P_GET_SENIOR_IMAGE, {}, "get", VR_NET_DEV_CMD_SENIOR_IMAGE, {}},
        {"get resolution", VR_P2P_GET_RESOLUTION, U32Body({0, 0, 0}), "get", VR_NET_DEV_CMD_RESOLUTION, {}},
        {"get resolution of stream 2", VR_P2P_GET_RESOLUTION, U32Body({0, 2, 0}), "get", VR_NET_DEV_CMD_RESOLUTION_EXT, {}},
        {"stream ctrl read", VR_P2P_SET_STREAM_CTRL, U32Body({0, 0, 1, 15, 512, 2, 30}), "get", VR_NET_DEV_CMD_VIDEO_PARAM_EXT, {VideoOf(1, 300)}},
        {"stream ctrl write", VR_P2P_SET_STREAM_CTRL, U32Body({0, 0, 1, 15, 512, 2, 30}), "set", VR_NET_DEV_CMD_VIDEO_PARAM_EXT, {VideoOf(1, 300)}},
        {"temporary stream read", VR_P2P_SET_STREAM_CTRL_EXT, U32Body({0, 1, 1, 15, 512, 2, 30}), "get", VR_NET_DEV_CMD_VIDEO_PARAM_EXT,
         {VideoOf(0, 310)}},
        {"temporary stream write", VR_P2P_SET_STREAM_CTRL_EXT, U32Body({0, 1, 1, 15, 512, 2, 30}), "set", VR_NET_DEV_CMD_P2P_STREAM_PARAM,
         {VideoOf(0, 310)}},
        {"display: the second read fails before the first record is written", VR_P2P_SET_DISPLAY_PARAM,
         U32Body({0, 1, 2, 3, 4, 1, 1, 0, 0, 0, 0}), "get", VR_NET_DEV_CMD_DISPLAY_EXT,
         {Plain(VR_NET_DEV_CMD_DISPLAY, 400), Plain(VR_NET_DEV_CMD_DISPLAY_EXT, 500)}},
        {"display: first write fails, second record untouched", VR_P2P_SET_DISPLAY_PARAM,
         U32Body({0, 1, 2, 3, 4, 1, 1, 0, 0, 0, 0}), "set", VR_NET_DEV_CMD_DISPLAY,
         {Plain(VR_NET_DEV_CMD_DISPLAY, 400), Plain(VR_NET_DEV_CMD_DISPLAY_EXT, 500)}},
        {"frequency read", VR_P2P_SET_FREQ_PARAM, U32Body({0, 60}), "get", VR_NET_DEV_CMD_FREQUENCY, {Plain(VR_NET_DEV_CMD_FREQUENCY, 600)}},
        {"frequency write", VR_P2P_SET_FREQ_PARAM, U32Body({0, 60}), "set", VR_NET_DEV_CMD_FREQUENCY, {Plain(VR_NET_DEV_CMD_FREQUENCY, 600)}},
        {"osd read", VR_P2P_SET_OSD_PARAM, Concat(U32Body({0, 1, 1, 0, 0}), Field("x", 64)), "get", VR_NET_DEV_CMD_OSD_PARAM, {Plain(VR_NET_DEV_CMD_OSD_PARAM, 700)}},
        {"osd write", VR_P2P_SET_OSD_PARAM, Concat(U32Body({0, 1, 1, 0, 0}), Field("x", 64)), "set", VR_NET_DEV_CMD_OSD_PARAM, {Plain(VR_NET_DEV_CMD_OSD_PARAM, 700)}},
        {"audio read: none of the four records written", VR_P2P_SET_AUDIO_ATTR, U32Body({0, 1, 0, 1, 100, 40, 50}), "get",
         VR_NET_DEV_CMD_AUDIO_PARAM_EXT, {AudioOf(1, 800), Plain(VR_NET_DEV_CMD_AUDIO_INPUT_EXT, 810), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_IN, 820), Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, 830)}},
        {"cover read", VR_P2P_SET_COVER_PARAM, U32Body({0, 4, 1, 1, 1, 1, 1, 1}), "get", VR_NET_DEV_CMD_COVER_PARAM, {{VR_NET_DEV_CMD_COVER_PARAM, 4, 0, 900}}},
        {"cover write", VR_P2P_SET_COVER_PARAM, U32Body({0, 4, 1, 1, 1, 1, 1, 1}), "set", VR_NET_DEV_CMD_COVER_PARAM, {{VR_NET_DEV_CMD_COVER_PARAM, 4, 0, 900}}},
        {"video code read", VR_P2P_SET_VIDEO_CODE, U32Body({0, 60, 2}), "get", VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, {Plain(VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, 1000)}},
        {"senior image read", VR_P2P_SET_SENIOR_IMAGE, U32Body({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), "get", VR_NET_DEV_CMD_SENIOR_IMAGE,
         {Plain(VR_NET_DEV_CMD_SENIOR_IMAGE, 1100)}},
        {"resolution read", VR_P2P_SET_RESOLUTION, U32Body({0, 1, 2}), "get", VR_NET_DEV_CMD_RESOLUTION, {{VR_NET_DEV_CMD_RESOLUTION, 1, 1, 1200}}},
        {"image defaults", VR_P2P_SET_IMAGE_DEFAULT, {}, "set", VR_NET_DEV_CMD_SET_IMAGE_DEFAULT, {Plain(VR_NET_DEV_CMD_FREQUENCY, 600)}},
    };
    // The display and audio read cases show that every read comes before the first write, since a
    // failing later read leaves all seeded records unchanged. The display write case shows that
    // the first record is written before the second.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        std::vector<Record> before;
        for (const Seed &s : tc.unchanged) {
            before.push_back(SeedRecord(s));
        }
        // Only the named operation on the named record fails. In the image defaults case the
        // failing record is the defaults command itself, and the frequency record is checked to
        // stay as seeded.
        CamFail(tc.op, tc.record, kCamRefused);
        const Response r = Request(tc.cmd, tc.body);
        // Cleared straight after the request, so the next case starts with no failure armed.
        CamFailClear();
        // The reply carries the camera's own error code rather than -1, which tells camera
        // failures apart from requests refused by the server.
        EXPECT_EQ(r.status, kCamRefused);
        EXPECT_TRUE(r.body.empty());
        for (size_t i = 0; i < tc.unchanged.size(); ++i) {
            EXPECT_EQ(CamGet(tc.unchanged[i].code, tc.unchanged[i].key), before[i])
                << "record " << Hex(tc.unchanged[i].code);
        }
    }
}

// Only the input-volume write fails. The input record ends up holding 10 (from mode 100), while
// input volume, output volume and the stream's audio record keep their seeded values. So the input
// record is written before input volume, and the other two only after it.
TEST_F(VideoSettingsTest, AudioAttributesStopAtTheFirstFailingWriteAndKeepEarlierOnes)
{
    const Record audio = SeedRecord(AudioOf(1, 800));
    // Not const, because it is turned into the expected record by the SetU32 below.
    Record input = SeedRecord(Plain(VR_NET_DEV_CMD_AUDIO_INPUT_EXT, 810));
    const Record volIn = SeedRecord(Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_IN, 820));
    const Record volOut = SeedRecord(Plain(VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, 830));
    // A different code from the earlier test shows the status is passed through whatever the
    // camera returns.
    CamFail("set", VR_NET_DEV_CMD_AUDIO_VOLUME_IN, kCamTimeout);
    const Response r = Request(VR_P2P_SET_AUDIO_ATTR, U32Body({0, 1, 0, 1, 100, 40, 50}));
    EXPECT_EQ(r.status, kCamTimeout);
    EXPECT_TRUE(r.body.empty());
    SetU32(input, 0, 10);
    EXPECT_EQ(CamGet(VR_NET_DEV_CMD_AUDIO_INPUT_EXT), input) << "the write before the failing one stays";
    EXPECT_EQ(CamGet(VR_NET_DEV_CMD_AUDIO_VOLUME_IN), volIn);
    EXPECT_EQ(CamGet(VR_NET_DEV_CMD_AUDIO_VOLUME_OUT), volOut);
    // Key 1 is the selector that client stream 0 maps to.
    EXPECT_EQ(CamGet(VR_NET_DEV_CMD_AUDIO_PARAM_EXT, 1), audio);
}

TEST_F(VideoSettingsTest, FrequencyEqualToTheCurrentValueIsNotWritten)
{
    SeedRecord({VR_NET_DEV_CMD_FREQUENCY, 0, -1, 50});
    // Every frequency write now fails, so a status of 0 for the same value proves the server
    // compared it with the seeded 50 and skipped the write.
    CamFail("set", VR_NET_DEV_CMD_FREQUENCY, kCamRefused);
    EXPECT_EQ(Request(VR_P2P_SET_FREQ_PARAM, U32Body({0, 50})).status, 0) << "an unchanged value must not be written";
    // The failure is still armed: a different value reaches the write and comes back as
    // kCamRefused.
    EXPECT_EQ(Request(VR_P2P_SET_FREQ_PARAM, U32Body({0, 60})).status, kCamRefused) << "a changed value is written";
}

TEST_F(VideoSettingsTest, RefusedRequestsNeverReachTheCamera)
{
    // Every read and write of these records fails with kCamRefused, so a
    // handler that asked the camera would answer with that code, not -1.
    for (const uint32_t code : {VR_NET_DEV_CMD_DISPLAY, VR_NET_DEV_CMD_DISPLAY_EXT, VR_NET_DEV_CMD_OSD_PARAM, VR_NET_DEV_CMD_RESOLUTION, VR_NET_DEV_CMD_FREQUENCY, VR_NET_DEV_CMD_COVER_PARAM, VR_NET_DEV_CMD_COLOR, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, VR_NET_DEV_CMD_AUDIO_PARAM_EXT,
                                VR_NET_DEV_CMD_RESOLUTION_EXT, VR_NET_DEV_CMD_AUDIO_VOLUME_IN, VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, VR_NET_DEV_CMD_SENIOR_IMAGE, VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, VR_NET_DEV_CMD_AUDIO_INPUT_EXT}) {
        CamFail("get", code, kCamRefused);
        CamFail("set", code, kCamRefused);
    }
    // The temporary-parameters write goes to its own record, which is failed only on set.
    CamFail("set", VR_NET_DEV_CMD_P2P_STREAM_PARAM, kCamRefused);
    // Each short body is one byte under its command's layout. That is 7 for two words, 11 for
    // three, 27 for seven, 31 for eight, 43 for eleven, and 83 for five words plus the 64-byte
    // name.
    const auto shortBody = [](size_t n) { return std::vector<uint8_t>(n, 0); };
    struct Case {
        const char *what;
        uint32_t cmd;
        std::vector<uint8_t> body;
        const char *line;  // printed by the server, or null
    } cases[] = {
        {"video of stream 2", VR_P2P_GET_VIDEO_PARAM, U32Body({0, 2}), "Camera SoC don't have Stream 3"},
        {"video of stream 7", VR_P2P_GET_VIDEO_PARAM, U32Body({0, 7}), nullptr},
        {"stream ctrl of stream 2", VR_P2P_SET_STREAM_CTRL, U32Body({0, 2, 1, 15, 512, 2, 30}),
         "Camera SoC don't have Stream 3"},
        {"temporary stream of stream 2", VR_P2P_SET_STREAM_CTRL_EXT, U32Body({0, 2, 1, 15, 512, 2, 30}),
         "Camera SoC don't have Stream 3"},
        {"audio of stream 2", VR_P2P_GET_AUDIO_ATTR, U32Body({0, 0, 2}), "Camera SoC don't have Stream 3"},
        {"audio set of stream 2", VR_P2P_SET_AUDIO_ATTR, U32Body({0, 1, 2, 0, 0, 1, 1}), "Camera SoC don't have Stream 3"},
        {"resolution set of stream 2", VR_P2P_SET_RESOLUTION, U32Body({0, 2, 1}),
         "netLib not support Stream 3 resulution Settting"},
        {"resolution set of stream 3", VR_P2P_SET_RESOLUTION, U32Body({0, 3, 1}), nullptr},
        {"resolution of stream 3", VR_P2P_GET_RESOLUTION, U32Body({0, 3, 0}), nullptr},
        {"cover area 0", VR_P2P_GET_COVER_PARAM, U32Body({0, 0}), nullptr},
        {"cover area 5", VR_P2P_GET_COVER_PARAM, U32Body({0, 5}), nullptr},
        {"cover set area 0", VR_P2P_SET_COVER_PARAM, U32Body({0, 0, 1, 1, 1, 1, 1, 1}), nullptr},
        {"cover set area 5", VR_P2P_SET_COVER_PARAM, U32Body({0, 5, 1, 1, 1, 1, 1, 1}), nullptr},
        {"video without body", VR_P2P_GET_VIDEO_PARAM, {}, nullptr},
        {"video short", VR_P2P_GET_VIDEO_PARAM, shortBody(7), nullptr},
        {"stream ctrl short", VR_P2P_SET_STREAM_CTRL, shortBody(27), nullptr},
        {"temporary stream short", VR_P2P_SET_STREAM_CTRL_EXT, shortBody(27), nullptr},
        {"display short", VR_P2P_SET_DISPLAY_PARAM, shortBody(43), nullptr},
        {"frequency short", VR_P2P_SET_FREQ_PARAM, shortBody(7), nullptr},
        {"osd short", VR_P2P_SET_OSD_PARAM, shortBody(83), nullptr},
        {"audio get short", VR_P2P_GET_AUDIO_ATTR, shortBody(11), nullptr},
        {"audio set short", VR_P2P_SET_AUDIO_ATTR, shortBody(27), nullptr},
        {"cover get short", VR_P2P_GET_COVER_PARAM, shortBody(7), nullptr},
        {"cover set short", VR_P2P_SET_COVER_PARAM, shortBody(31), nullptr},
        {"video code short", VR_P2P_SET_VIDEO_CODE, shortBody(11), nullptr},
        {"senior image short", VR_P2P_SET_SENIOR_IMAGE, shortBody(43), nullptr},
        {"resolution get short", VR_P2P_GET_RESOLUTION, shortBody(11), nullptr},
        {"resolution set short", VR_P2P_SET_RESOLUTION, shortBody(11), nullptr},
    };
    // Stream index 2 prints a line but index 7 only answers -1. Resolution set refuses stream 2,
    // though the get serves it. Cover areas 0 and 5 are refused, while areas 1 to 4 appear in the
    // other tests.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        // Counted before the request because output builds up over the run and three cases print
        // the same text. The check wants exactly one more line.
        const size_t lines = tc.line != nullptr ? linksvr_.CountOutput(tc.line) : 0;
        const Response r = Request(tc.cmd, tc.body);
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(r.body.empty());
        if (tc.line != nullptr) {
            // The line is polled for up to two seconds rather than checked at once after the
            // reply.
            EXPECT_TRUE(WaitUntil([&] { return linksvr_.CountOutput(tc.line) == lines + 1; }, 2s)) << tc.line;
        }
    }
}

TEST_F(VideoSettingsTest, TemporaryStreamParametersBelongToTheirOwnerWhileTheStreamIsWatched)
{
    auto other = ConnectAndLogin();
    ASSERT_TRUE(other);
    // client_ starts live view of stream 0, so the stream is watched during the rate changes
    // below.
    Response r = Request(VR_P2P_LIVE_START, U32Body({0, 1, 0}));
    ASSERT_EQ(r.status, 0) << "live view of stream 0";
    // Reads word 2 (byte offset 8) of the selector 1 record: the bit rate that stream 0's
    // parameters set, as the 512 in the stream ctrl set case shows.
    const auto bitRate = [&] { return GetU32(CamGet(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 1), 8); };
    const auto setRate = [&](vr::client::P2PClient &c, uint32_t kbps) {
        const Response resp = Request(c, VR_P2P_SET_STREAM_CTRL_EXT, U32Body({0, 0, 0, 20, kbps, 2, 40}));
        // Every call answers 0, including those the server ignores, so ownership is visible only
        // in the record.
        EXPECT_EQ(resp.status, 0) << kbps << " kbit/s";
    };

    setRate(*client_, 1000);  // nobody owns the watched stream: the caller takes it
    EXPECT_EQ(bitRate(), 1000u);
    setRate(*other, 1500);  // another client may not raise it
    EXPECT_EQ(bitRate(), 1000u);
    setRate(*other, 600);  // but may lower it, and then owns it
    EXPECT_EQ(bitRate(), 600u);
    setRate(*client_, 900);  // the first owner has lost it
    EXPECT_EQ(bitRate(), 600u);
    setRate(*other, 2000);  // the owner may raise it
    EXPECT_EQ(bitRate(), 2000u);
}

TEST_F(VideoSettingsTest, StreamControlCheckFollowsTheConfiguredMode)
{
    // The default configuration has varomode 0, where the check refuses.
    EXPECT_EQ(Request(VR_P2P_CHECK_STREAM_CTRL, {}).status, -1) << "varomode 0";

    // The client is dropped before the server stops, and a new one logs in once the server is
    // back.
    client_.reset();
    ASSERT_EQ(linksvr_.Stop(10s), 0);
    // Rewrites the platform configuration with the same uid, server address and key, changing only
    // varomode to 1.
    WriteFile(Root() / "conf/config_platform.ini",
              "[varocfg]\nvarouuid = " + std::string(kDeviceUid) + "\nvarosvraddr = " + Address() +
                  "\nvarocrckey = " + kDeviceKey + "\nvaromode = 1\n");
    fs::remove(Root() / "linksvr.log");  // the start waits for a line of the new log, not the old one
    StartLinksvr();
    client_ = ConnectAndLogin();
    ASSERT_TRUE(client_);
    EXPECT_EQ(Request(VR_P2P_CHECK_STREAM_CTRL, {}).status, 0) << "varomode 1";
}

TEST_F(VideoSettingsTest, ImageDefaultsAreRestoredByTheCamera)
{
    // Both records are seeded with values other than the camera's defaults, so the checks below
    // show that a restore happened.
    SeedRecord(Plain(VR_NET_DEV_CMD_FREQUENCY, 600));
    SeedRecord(Plain(VR_NET_DEV_CMD_SENIOR_IMAGE, 1100));
    const Response r = Request(VR_P2P_SET_IMAGE_DEFAULT, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(GetU32(CamGet(VR_NET_DEV_CMD_FREQUENCY), 0), 50u) << "the camera's default mains frequency";
    // Only word 0 of the senior image is checked, and only for having left its seeded value.
    EXPECT_NE(GetU32(CamGet(VR_NET_DEV_CMD_SENIOR_IMAGE), 0), 1100u);
}

}  // namespace
}  // namespace vrtest

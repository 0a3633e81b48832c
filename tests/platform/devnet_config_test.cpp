// Configuration records through VR_NET_DEV_GetConfig / SetConfig: round trips,
// keyed records, errors, persistence across restarts, the stream records and
// the user file.
#include "camsvc_fixture.h"
#include "devnet_cmd.h"
#include "media.h"

namespace platform_test {
namespace {

// Fixture for the config tests: after the base set-up it logs in once, and every helper below
// works on that one handle.
class ConfigTest : public CamsvcTest {
protected:
    void SetUp() override
    {
        CamsvcTest::SetUp();
        handle_ = Login();
    }

    // Reads one record. The buffer starts as size zero bytes, and the key goes into the 4-byte
    // word at index keyWord when keyWord is 0 or more, which picks the instance a keyed record
    // returns. When rc is given, the return code is handed back unchecked for tests that expect a
    // refusal; otherwise any code other than VR_NET_DEV_OK fails the test and prints the request
    // code in hex. The buffer is returned either way.
    std::vector<uint8_t> Get(uint32_t code, size_t size, int keyWord = -1, uint32_t key = 0,
                             int *rc = nullptr)
    {
        std::vector<uint8_t> rec(size, 0);
        if (keyWord >= 0) {
            SetWord(rec, static_cast<size_t>(keyWord), key);
        }
        const int r =
            VR_NET_DEV_GetConfig(handle_, static_cast<int>(code), rec.data(), static_cast<int>(size));
        if (rc != nullptr) {
            *rc = r;
        } else {
            EXPECT_EQ(r, VR_NET_DEV_OK) << std::hex << code;
        }
        return rec;
    }

    // Writes a record as it is. An empty record goes out as a null pointer with size 0, the form
    // that actions such as reboot take. The raw code is returned so that each caller checks it.
    int Set(uint32_t code, const std::vector<uint8_t> &rec)
    {
        return VR_NET_DEV_SetConfig(handle_, static_cast<int>(code), rec.empty() ? nullptr : rec.data(),
                                    static_cast<int>(rec.size()));
    }

    // Session opened in SetUp; the restart test replaces it after logging in again.
    int handle_ = 0;
};

TEST_F(ConfigTest, WrittenRecordsReadBackAndKeyedRecordsStayApart)
{
    // keyWord is the word index of the record's key, or -1 when the record has none. keyA is the
    // instance that is changed, keyB an instance that must stay as it was, and changedWord the
    // index of the word altered.
    struct Case {
        uint32_t code;
        uint32_t size;
        int keyWord;
        uint32_t keyA;
        uint32_t keyB;
        uint32_t changedWord;
    };
    const Case cases[] = {
        {VR_NET_DEV_CMD_MD_PARAM, VR_NET_DEV_MD_PARAM_SIZE, 1, 1, 3, 3},
        {VR_NET_DEV_CMD_QUANTUM_TIME, VR_NET_DEV_QUANTUM_TIME_SIZE, 0, 0, 2, 1},
        {VR_NET_DEV_CMD_COVER_PARAM, VR_NET_DEV_COVER_PARAM_SIZE, 0, 2, 4, 6},
        {VR_NET_DEV_CMD_AUDIO_PARAM_EXT, VR_NET_DEV_AUDIO_PARAM_SIZE, 1, 0, 2, 2},
        {VR_NET_DEV_CMD_RESOLUTION, VR_NET_DEV_RESOLUTION_SIZE, 1, 0, 1, 2},
        {VR_NET_DEV_CMD_OSD_PARAM, VR_NET_DEV_OSD_PARAM_SIZE, -1, 0, 0, 5},
        {VR_NET_DEV_CMD_EMAIL_PARAM, VR_NET_DEV_EMAIL_PARAM_SIZE, -1, 0, 0, 200},
        {VR_NET_DEV_CMD_NET_INFO, VR_NET_DEV_NET_INFO_SIZE, -1, 0, 0, 60},
    };
    // For MD_PARAM, for example, area 3 is read first, then word 3 of area 1 is changed and
    // written, and area 3 must read back exactly as before.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        const std::vector<uint8_t> otherBefore = Get(c.code, c.size, c.keyWord, c.keyB);
        std::vector<uint8_t> rec = Get(c.code, c.size, c.keyWord, c.keyA);
        // Adding 0x01010101 moves each byte of the word up by one, so 0x00000032 becomes
        // 0x01010133 and the record written differs from the one read.
        SetWord(rec, c.changedWord, Word(rec, c.changedWord) + 0x01010101u);
        ASSERT_EQ(Set(c.code, rec), VR_NET_DEV_OK);
        EXPECT_EQ(Get(c.code, c.size, c.keyWord, c.keyA), rec);
        // The control interface must report the same bytes that the library reads.
        EXPECT_EQ(CtlGet(c.code, c.keyA), rec);
        // A record without a key has a single instance, so there is no second one to compare.
        if (c.keyWord >= 0) {
            EXPECT_EQ(Get(c.code, c.size, c.keyWord, c.keyB), otherBefore) << "another key's record changed";
        }
    }
}

TEST_F(ConfigTest, RefusedRequestsReturnErrorsAndLeaveTheBufferAlone)
{
    // what labels the trace, set picks SetConfig over GetConfig, and expected is the code the call
    // must return.
    struct Case {
        const char *what;
        uint32_t code;
        int size;
        int keyWord;
        uint32_t key;
        int expected;
        bool set;
    };
    const Case cases[] = {
        {"unknown code", 0x7777, 16, -1, 0, VR_NET_DEV_ERR_CMD, false},
        {"unknown code", 0x7777, 16, -1, 0, VR_NET_DEV_ERR_CMD, true},
        {"short record", VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 35, 1, 0, VR_NET_DEV_ERR_SIZE, false},
        {"long record", VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 40, 1, 0, VR_NET_DEV_ERR_SIZE, true},
        {"data with an action", VR_NET_DEV_CMD_REBOOT, 4, -1, 0, VR_NET_DEV_ERR_SIZE, true},
        {"read of an action", VR_NET_DEV_CMD_REBOOT, 0, -1, 0, VR_NET_DEV_ERR_CMD, false},
        {"write of a read-only record", VR_NET_DEV_CMD_DEVICE_INFO, VR_NET_DEV_DEVICE_INFO_SIZE, -1, 0,
         VR_NET_DEV_ERR_CMD, true},
        {"read of a write-only record", VR_NET_DEV_CMD_P2P_STREAM_PARAM, 36, 1, 0, VR_NET_DEV_ERR_CMD, false},
        {"motion area 5", VR_NET_DEV_CMD_MD_PARAM, VR_NET_DEV_MD_PARAM_SIZE, 1, 5, VR_NET_DEV_ERR_PARAM,
         false},
        {"stream 3", VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 36, 1, 3, VR_NET_DEV_ERR_PARAM, false},
        {"schedule type 3", VR_NET_DEV_CMD_QUANTUM_TIME, VR_NET_DEV_QUANTUM_TIME_SIZE, 0, 3,
         VR_NET_DEV_ERR_PARAM, true},
        {"radio sensor never paired", VR_NET_DEV_CMD_GET_RF_PAIRED, 24, -1, 0, VR_NET_DEV_ERR_STATE, false},
        {"negative size", VR_NET_DEV_CMD_NTP, -1, -1, 0, VR_NET_DEV_ERR_SIZE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is 64 bytes longer than the size passed and filled with 0xA5, so any write by
        // a refused call, even past the stated size, shows up in the comparison below. A negative
        // size adds nothing, which leaves 64 bytes.
        std::vector<uint8_t> buf(64 + (c.size > 0 ? static_cast<size_t>(c.size) : 0), 0xA5);
        if (c.keyWord >= 0) {
            SetWord(buf, static_cast<size_t>(c.keyWord), c.key);
        }
        const std::vector<uint8_t> before = buf;
        const int rc = c.set ? VR_NET_DEV_SetConfig(handle_, static_cast<int>(c.code), buf.data(), c.size)
                             : VR_NET_DEV_GetConfig(handle_, static_cast<int>(c.code), buf.data(), c.size);
        EXPECT_EQ(rc, c.expected);
        // A refused call must leave every byte as it was, key word included.
        EXPECT_EQ(buf, before);
    }
    // A video record the encoder cannot take.
    std::vector<uint8_t> video = Get(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 36, 1, 0);
    // Word 3 holds the frames per second, as the 10 fps case further down shows; a value of 0
    // passes the size and key checks but is refused as a parameter.
    SetWord(video, 3, 0);
    EXPECT_EQ(Set(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, video), VR_NET_DEV_ERR_PARAM);
}

TEST_F(ConfigTest, StreamParametersAreTemporaryAndTheOriginRecordStaysApart)
{
    // Both reads are for stream 1. The origin record and the live record start out equal, with
    // 640x360 in words 7 and 8 and 25 in word 3.
    const std::vector<uint8_t> origin = Get(VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM, 36, 1, 1);
    const std::vector<uint8_t> live = Get(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 36, 1, 1);
    EXPECT_EQ(origin, live);
    EXPECT_EQ(Word(live, 7), 640u);
    EXPECT_EQ(Word(live, 8), 360u);
    EXPECT_EQ(Word(live, 3), 25u);
    EXPECT_EQ(Word(live, 4), 50u);

    std::vector<uint8_t> temp = live;
    SetWord(temp, 2, 128);
    // P2P_STREAM_PARAM changes only the live record of stream 1. The live read returns the new
    // bytes, the origin read returns the old ones, and stream 0 keeps its 1280 width.
    ASSERT_EQ(Set(VR_NET_DEV_CMD_P2P_STREAM_PARAM, temp), VR_NET_DEV_OK);
    EXPECT_EQ(Get(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 36, 1, 1), temp);
    EXPECT_EQ(Get(VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM, 36, 1, 1), origin);
    EXPECT_EQ(Word(Get(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 36, 1, 0), 7), 1280u) << "stream 0 untouched";

    // A lasting change becomes the new origin.
    std::vector<uint8_t> lasting = live;
    SetWord(lasting, 2, 300);
    // A write through VIDEO_PARAM_EXT replaces the origin record as well.
    ASSERT_EQ(Set(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, lasting), VR_NET_DEV_OK);
    EXPECT_EQ(Get(VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM, 36, 1, 1), lasting);
}

TEST_F(ConfigTest, VideoRecordChangesWhatTheStreamDelivers)
{
    // Stream 0 asked for the sub stream's picture size and 10 frames per second.
    std::vector<uint8_t> video = Get(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 36, 1, 0);
    // Word 3 is frames per second, and words 7 and 8 are width and height.
    SetWord(video, 3, 10);
    SetWord(video, 7, 640);
    SetWord(video, 8, 360);
    ASSERT_EQ(Set(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, video), VR_NET_DEV_OK);
    Collector &col = Collect(handle_);
    ASSERT_EQ(StartStream(handle_, 0, 1), VR_NET_DEV_OK);
    // Four frames are enough: frame 0 has to be a key frame to carry the SPS, and frame 1 gives
    // the spacing.
    ASSERT_TRUE(col.WaitVideo(4, 3s));
    const std::vector<Frame> frames = col.Video();
    ASSERT_EQ(frames[0].flag, 1u);
    std::vector<size_t> nal;
    ASSERT_TRUE(NalUnits(frames[0].payload, &nal));
    uint32_t w = 0;
    uint32_t h = 0;
    // The SPS runs from its offset up to the next NAL unit less that unit's 4-byte start code;
    // with offsets 4 and 20 that is 20 - 4 - 4 = 12 bytes.
    ASSERT_TRUE(camsvc::ParseSpsSize(frames[0].payload.data() + nal[0], nal[1] - 4 - nal[0], &w, &h));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 360u);
    // At 10 frames per second, frames lie 1000 / 10 = 100 ms apart.
    EXPECT_EQ(frames[1].timeMs - frames[0].timeMs, 100u);

    // A size without a sample keeps the picture and says so.
    SetWord(video, 7, 1920);
    SetWord(video, 8, 1080);
    ASSERT_EQ(Set(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, video), VR_NET_DEV_OK);
    // The write itself still succeeds; the missing sample is only reported in the service output.
    EXPECT_TRUE(cam_.WaitForOutput("1920x1080 requested, no such sample", 2s));
}

TEST_F(ConfigTest, SettingsSurviveARestartAndACorruptStateFileIsIgnored)
{
    // Motion area 2, keyed in word 1, gets word 2 set to 1 and word 3 set to 77; the corrupt-file
    // check below expects 50 there from the factory settings.
    std::vector<uint8_t> md = Get(VR_NET_DEV_CMD_MD_PARAM, 32, 1, 2);
    SetWord(md, 2, 1);
    SetWord(md, 3, 77);
    ASSERT_EQ(Set(VR_NET_DEV_CMD_MD_PARAM, md), VR_NET_DEV_OK);
    std::vector<uint8_t> ntp = Get(VR_NET_DEV_CMD_NTP, VR_NET_DEV_NTP_SIZE);
    // Server name at byte 8: 16 characters plus the terminating zero.
    std::memcpy(ntp.data() + 8, "time.example.net", 17);
    ASSERT_EQ(Set(VR_NET_DEV_CMD_NTP, ntp), VR_NET_DEV_OK);

    ASSERT_EQ(VR_NET_DEV_Logout(handle_), VR_NET_DEV_OK);
    StopCamsvc();
    const auto state = Root() / "tmpfs/camsvc/state.bin";
    // After a clean stop the state file must exist and no .tmp file may be left beside it.
    ASSERT_TRUE(vrtest::fs::exists(state));
    EXPECT_FALSE(vrtest::fs::exists(state.string() + ".tmp"));
    StartCamsvc();
    // The old session ended with the logout above, so a fresh handle is needed.
    handle_ = Login();
    EXPECT_EQ(Get(VR_NET_DEV_CMD_MD_PARAM, 32, 1, 2), md);
    EXPECT_EQ(Get(VR_NET_DEV_CMD_NTP, VR_NET_DEV_NTP_SIZE), ntp);

    // One flipped byte: the whole file is distrusted and the factory settings apply.
    ASSERT_EQ(VR_NET_DEV_Logout(handle_), VR_NET_DEV_OK);
    StopCamsvc();
    std::string bytes = vrtest::ReadFile(state);
    // XOR with 0x40 flips one bit of the middle byte, and that single bit is enough for camsvc to
    // reject the whole file.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
    vrtest::WriteFile(state, bytes);
    StartCamsvc();
    EXPECT_NE(cam_.Output().find("is corrupt, factory settings"), std::string::npos);
    handle_ = Login();
    // Word 3 back at 50 rather than 77 shows that the factory record is in use, not a partial load
    // of the damaged file.
    EXPECT_EQ(Word(Get(VR_NET_DEV_CMD_MD_PARAM, 32, 1, 2), 3), 50u);
}

TEST_F(ConfigTest, UserRecordsRewriteTheUserFileAndLaterLoginsUseIt)
{
    // The default record holds the name at byte 0 and the password at byte 32, each ending in a
    // zero byte.
    std::vector<uint8_t> user = Get(VR_NET_DEV_CMD_USER, VR_NET_DEV_USER_SIZE);
    EXPECT_STREQ(reinterpret_cast<const char *>(user.data()), "admin");
    EXPECT_STREQ(reinterpret_cast<const char *>(user.data() + 32), "secret");

    // Clearing first means no tail of the old, longer name "admin" stays behind the shorter
    // "boss".
    std::fill(user.begin(), user.end(), 0);
    std::memcpy(user.data(), "boss", 4);
    std::memcpy(user.data() + 32, "n3w-pass", 8);
    ASSERT_EQ(Set(VR_NET_DEV_CMD_USER, user), VR_NET_DEV_OK);

    // The extended record renames another account by its current name.
    std::vector<uint8_t> ext(VR_NET_DEV_USER_EXT_SIZE, 0);
    std::memcpy(ext.data(), "visitor", 7);
    std::memcpy(ext.data() + 32, "guest", 5);
    std::memcpy(ext.data() + 64, "v1", 2);
    ASSERT_EQ(Set(VR_NET_DEV_CMD_USER_EXT, ext), VR_NET_DEV_OK);
    // No account is named nobody, so the same record is refused.
    std::memcpy(ext.data() + 32, "nobody", 7);
    EXPECT_EQ(Set(VR_NET_DEV_CMD_USER_EXT, ext), VR_NET_DEV_ERR_REFUSED);

    const std::string file = vrtest::ReadFile(ConfPath("config_user.ini"));
    EXPECT_NE(file.find("; accounts of the camera"), std::string::npos) << file;
    EXPECT_NE(file.find("boss"), std::string::npos) << file;
    EXPECT_NE(file.find("n3w-pass"), std::string::npos) << file;
    EXPECT_NE(file.find("visitor"), std::string::npos) << file;
    // The old password must be gone from the rewritten file.
    EXPECT_EQ(file.find("secret"), std::string::npos) << file;

    int h = 0;
    // After the rewrite, the old admin and guest credentials no longer log in.
    EXPECT_EQ(VR_NET_DEV_Login(&h, "admin", "secret", "127.0.0.1", port_), VR_NET_DEV_ERR_AUTH);
    EXPECT_EQ(VR_NET_DEV_Login(&h, "guest", "guest1", "127.0.0.1", port_), VR_NET_DEV_ERR_AUTH);
    Login("boss", "n3w-pass");
    Login("visitor", "v1");

    // The first byte of the USERNUM answer holds the count checked here.
    uint8_t num[4] = {};
    ASSERT_EQ(VR_NET_DEV_GetConfig(handle_, VR_NET_DEV_CMD_USERNUM, num, 4), VR_NET_DEV_OK);
    EXPECT_EQ(num[0], 2);

    // A name the file cannot hold is refused and changes nothing.
    std::fill(user.begin(), user.end(), 0);
    std::memcpy(user.data(), "bad\nname", 8);
    EXPECT_EQ(Set(VR_NET_DEV_CMD_USER, user), VR_NET_DEV_ERR_PARAM);
    // The refused record wrote nothing, so the account set earlier still logs in.
    Login("boss", "n3w-pass");
}

TEST_F(ConfigTest, ArmedFailuresPassTheirCodeThrough)
{
    // The "once" rule fails a single get and then lapses; the set rule has no "once", so it keeps
    // failing until "fail clear".
    EXPECT_EQ(Ctl("fail get 0x1047 0x80017777 once"), "ok");
    EXPECT_EQ(Ctl("fail set 0x1009 -1"), "ok");
    int rc = 0;
    // Passing rc bypasses the check inside Get, so the armed code can be compared.
    Get(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 36, 1, 0, &rc);
    // Compared as unsigned because 0x80017777 is above INT_MAX and reads back as a negative int.
    EXPECT_EQ(static_cast<uint32_t>(rc), 0x80017777u);
    Get(VR_NET_DEV_CMD_VIDEO_PARAM_EXT, 36, 1, 0, &rc);
    EXPECT_EQ(rc, VR_NET_DEV_OK) << "a once-rule is used up";
    const std::vector<uint8_t> freq = {60, 0, 0, 0};
    EXPECT_EQ(Set(VR_NET_DEV_CMD_FREQUENCY, freq), -1);
    // A second failing set shows that the rule without "once" stays in force.
    EXPECT_EQ(Set(VR_NET_DEV_CMD_FREQUENCY, freq), -1);
    EXPECT_EQ(Ctl("fail clear"), "ok");
    EXPECT_EQ(Set(VR_NET_DEV_CMD_FREQUENCY, freq), VR_NET_DEV_OK);
    // Once the rules are cleared, the record written reads back unchanged.
    EXPECT_EQ(Get(VR_NET_DEV_CMD_FREQUENCY, 4), freq);
}

}  // namespace
}  // namespace platform_test

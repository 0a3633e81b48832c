// Alarms, the speaker, snapshots, device actions, stalls and misbehaving
// clients, driven through libdevnet and camsvc's control interface.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include "camsvc_fixture.h"
#include "devnet_cmd.h"
#include "devnet_wire.h"

namespace platform_test {
namespace {

using DeviceTest = CamsvcTest;

// True when some line of text after the first starts with prefix, because the match needs a
// newline in front; the very first line of text is never matched.
bool HasLine(const std::string &text, const std::string &prefix)
{
    return text.find("\n" + prefix) != std::string::npos;
}

// Three logins: one with the alarm content, one streaming video on stream 1, and one with no
// stream at all; only the first may receive alarms.
TEST_F(DeviceTest, ControlAlarmsReachOnlyLoginsWithTheAlarmStream)
{
    const int alarmLogin = Login();
    Collector &alarms = Collect(alarmLogin);
    ASSERT_EQ(StartStream(alarmLogin, 0, VR_NET_DEV_CONTENT_ALARM), VR_NET_DEV_OK);
    const int videoLogin = Login();
    Collector &video = Collect(videoLogin);
    ASSERT_EQ(StartStream(videoLogin, 1, 1), VR_NET_DEV_OK);
    const int idleLogin = Login();
    Collector &idle = Collect(idleLogin);

    for (const int type :
         {VR_NET_DEV_ALARM_MOTION, VR_NET_DEV_ALARM_INPUT, VR_NET_DEV_ALARM_SOUND, VR_NET_DEV_ALARM_OTHER}) {
        // Each raise answers "ok 1". The number counts the logins the alarm went to, as the "ok 0"
        // after the alarm stream stops shows.
        EXPECT_EQ(Ctl("alarm " + std::to_string(type)), "ok 1");
    }
    ASSERT_TRUE(alarms.WaitAlarms(4, 2s));
    // The four alarm types arrive in the order raised, as 0, 1, 4 and 5, and the alarm content
    // brings no frames with them.
    EXPECT_EQ(alarms.Alarms(), (std::vector<int>{0, 1, 4, 5}));
    EXPECT_EQ(alarms.FrameCount(), 0u);
    EXPECT_TRUE(video.Alarms().empty());
    EXPECT_TRUE(idle.Alarms().empty());

    ASSERT_EQ(VR_NET_DEV_StopStream(alarmLogin), VR_NET_DEV_OK);
    // With no alarm stream left, the alarm reaches nobody.
    EXPECT_EQ(Ctl("alarm 0"), "ok 0");
}

TEST_F(DeviceTest, CtlSubcommandSendsOneCommandAndReportsTheAnswer)
{
    const int h = Login();
    Collector &alarms = Collect(h);
    ASSERT_EQ(StartStream(h, 0, VR_NET_DEV_CONTENT_ALARM), VR_NET_DEV_OK);
    // args follow "camsvc ctl", env is the whole environment handed to the process, and output is
    // checked only when it is not empty.
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int exitCode;
        std::string output;
    };
    const std::map<std::string, std::string> here = {{"IPC_ROOT", Root().string()}};
    // "alarm 4" succeeds with exit 0; "alarm" with no type is an unknown command with exit 1;
    // "state" with IPC_ROOT pointing elsewhere exits with 2, so IPC_ROOT decides which service ctl
    // reaches.
    const Case cases[] = {
        {{"alarm", "4"}, here, 0, "ok 1\n"},
        {{"alarm"}, here, 1, "error: unknown command (try help)\n"},
        {{"state"}, {{"IPC_ROOT", (Root() / "elsewhere").string()}}, 2, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {vrtest::BinPath("camsvc").string(), "ctl"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        vrtest::Process ctl;
        ASSERT_TRUE(ctl.Start(argv, c.env, Root() / "ctl.log"));
        EXPECT_EQ(ctl.Wait(5s), c.exitCode);
        if (!c.output.empty()) {
            EXPECT_EQ(ctl.Output(), c.output);
        }
    }
    // Only the first case reaches this service, so exactly one alarm arrives, of type 4, which is
    // VR_NET_DEV_ALARM_SOUND.
    ASSERT_TRUE(alarms.WaitAlarms(1, 2s));
    EXPECT_EQ(alarms.Alarms(), std::vector<int>{VR_NET_DEV_ALARM_SOUND});
}

TEST_F(DeviceTest, VoicePacketsReachTheSpeakerFileByteForByte)
{
    // payload is the number of audio bytes in one packet: 160 for G.711 and 40 for G.726.
    struct Case {
        int codec;
        size_t payload;
    };
    const Case cases[] = {{VR_NET_DEV_VOICE_G711, 160}, {VR_NET_DEV_VOICE_G726, 40}};
    const int h = Login();
    const int other = Login();
    std::string expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec);
        ASSERT_EQ(VR_NET_DEV_StartVoice(h, c.codec), VR_NET_DEV_OK);
        // While one login holds the speaker, a start from another login is refused.
        EXPECT_EQ(VR_NET_DEV_StartVoice(other, c.codec), VR_NET_DEV_ERR_STATE) << "one speaker";
        for (int i = 0; i < 10; ++i) {
            // Each packet is a 4-byte header whose third byte is half the payload length (80 for
            // G.711, 20 for G.726), followed by bytes built from i * 31 + j so that every packet
            // differs.
            std::vector<unsigned char> packet = {0x00, 0x01, static_cast<unsigned char>(c.payload / 2), 0x00};
            for (size_t j = 0; j < c.payload; ++j) {
                packet.push_back(static_cast<unsigned char>(static_cast<size_t>(i) * 31 + j));
            }
            ASSERT_EQ(VR_NET_DEV_SendVoiceData(h, packet.data(), static_cast<int>(packet.size()), 0, 0, 0),
                      VR_NET_DEV_OK);
            // The speaker file must hold whole packets, header included.
            expected.append(packet.begin(), packet.end());
        }
        // Malformed packets are refused and never reach the speaker.
        std::vector<unsigned char> wrongLength = {0x00, 0x01, 0x10, 0x00};
        wrongLength.resize(4 + c.payload, 0x55);
        EXPECT_EQ(
            VR_NET_DEV_SendVoiceData(h, wrongLength.data(), static_cast<int>(wrongLength.size()), 0, 0, 0),
            VR_NET_DEV_ERR_PARAM);
        std::vector<unsigned char> otherCodec = {0x00, 0x01, 0x50, 0x00};
        // This packet is consistent in itself but sized for the other codec: 40 payload bytes with
        // 20 in the header during G.711, or 160 bytes with 80 during G.726.
        otherCodec.resize(c.payload == 160 ? 44 : 164, 0x66);
        otherCodec[2] = static_cast<unsigned char>((otherCodec.size() - 4) / 2);
        EXPECT_EQ(
            VR_NET_DEV_SendVoiceData(h, otherCodec.data(), static_cast<int>(otherCodec.size()), 0, 0, 0),
            VR_NET_DEV_ERR_PARAM);
        ASSERT_EQ(VR_NET_DEV_StopVoice(h), VR_NET_DEV_OK);
        EXPECT_EQ(VR_NET_DEV_StopVoice(h), VR_NET_DEV_OK) << "stopping twice is harmless";
    }
    // A well-formed 160-byte G.711 packet sent after both sessions ended is refused for the state,
    // not for its form.
    const unsigned char late[164] = {0x00, 0x01, 0x50, 0x00};
    EXPECT_EQ(VR_NET_DEV_SendVoiceData(h, late, sizeof(late), 0, 0, 0), VR_NET_DEV_ERR_STATE);
    EXPECT_EQ(VR_NET_DEV_StartVoice(h, 0), VR_NET_DEV_ERR_PARAM);
    EXPECT_EQ(vrtest::ReadFile(Root() / "tmpfs/camsvc/speaker.raw"), expected);
    // 10 packets of 164 bytes plus 10 of 44 give packets 20 and bytes 1640 + 440 = 2080, so the
    // refused packets are not counted. sessions 2 counts the two successful starts.
    EXPECT_TRUE(HasLine(Ctl("state"), "voice active 0 codec 0 packets 20 bytes 2080 sessions 2"));
}

TEST_F(DeviceTest, SnapshotsAreTheSamplePicturesAndASmallBufferIsAnError)
{
    using SnapFn = int (*)(int, unsigned char *, int, int *);
    struct Case {
        SnapFn snap;
        const char *file;
    };
    const Case cases[] = {{VR_NET_DEV_SnapJpeg, "snap_main.jpg"},
                          {VR_NET_DEV_SnapJpeg_QQVGA, "snap_qqvga.jpg"}};
    const int h = Login();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string jpeg = vrtest::ReadFile(vrtest::DataPath(c.file));
        const int exact = static_cast<int>(jpeg.size());
        // The buffer is 64 bytes longer than the picture and filled with 0xEE, so any byte written
        // past the stated size shows.
        std::vector<unsigned char> buf(jpeg.size() + 64, 0xEE);
        int size = -1;
        ASSERT_EQ(c.snap(h, buf.data(), exact, &size), VR_NET_DEV_OK);
        ASSERT_EQ(size, exact);
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + exact), jpeg);
        // The guard byte right after the picture must be untouched.
        EXPECT_EQ(buf[jpeg.size()], 0xEE);

        std::fill(buf.begin(), buf.end(), 0xEE);
        // One byte short fails with BUFFER, reports size 0 and writes nothing.
        EXPECT_EQ(c.snap(h, buf.data(), exact - 1, &size), VR_NET_DEV_ERR_BUFFER);
        EXPECT_EQ(size, 0);
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](unsigned char b) { return b == 0xEE; }));
        EXPECT_EQ(c.snap(h, nullptr, exact, &size), VR_NET_DEV_ERR_PARAM);
    }
}

TEST_F(DeviceTest, ActionsAreAcceptedAndVisibleInTheState)
{
    const int h = Login();
    // Reboot and reset take no data; the state later lists each of them once.
    ASSERT_EQ(VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_REBOOT, nullptr, 0), VR_NET_DEV_OK);
    ASSERT_EQ(VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_RESET, nullptr, 0), VR_NET_DEV_OK);
    const uint32_t infrared = 1;
    ASSERT_EQ(VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_INFRARED, &infrared, 4), VR_NET_DEV_OK);
    uint32_t readBack = 0;
    ASSERT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_INFRARED, &readBack, 4), VR_NET_DEV_OK);
    EXPECT_EQ(readBack, 1u);
    // The relay record is two words, and the state later shows them as "action relay 1 1 0".
    const uint32_t relay[2] = {1, 0};
    ASSERT_EQ(VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_SET_RELAYOUT, relay, 8), VR_NET_DEV_OK);

    // Formatting the card frees all of it; without a card it is refused.
    std::vector<uint8_t> sys(VR_NET_DEV_SYSTEM_INFO_SIZE);
    ASSERT_EQ(VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_SD_FORMAT, nullptr, 0), VR_NET_DEV_OK);
    ASSERT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_SYSTEM_INFO, sys.data(), static_cast<int>(sys.size())),
              VR_NET_DEV_OK);
    // After formatting, the free space on the card equals its total.
    EXPECT_EQ(Word(sys, VR_NET_DEV_SYSTEM_INFO_SD_FREE_OFFSET / 4),
              Word(sys, VR_NET_DEV_SYSTEM_INFO_SD_TOTAL_OFFSET / 4));
    // The SD status word is zeroed and the whole record is sent back through the control "set"
    // command as lowercase hex, two digits per byte; the next format is then refused.
    SetWord(sys, VR_NET_DEV_SYSTEM_INFO_SD_STATUS_OFFSET / 4, 0);
    std::string hex;
    for (const uint8_t b : sys) {
        char two[3];
        (void)std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    ASSERT_EQ(Ctl("set 0x1034 " + hex), "ok");
    EXPECT_EQ(VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_SD_FORMAT, nullptr, 0), VR_NET_DEV_ERR_REFUSED);

    // PTZ commands of every kind; a code outside the PTZ range is refused.
    EXPECT_EQ(VR_NET_DEV_PTZ_Ctrl_Standard(h, 0x3003, 5), VR_NET_DEV_OK);
    EXPECT_EQ(VR_NET_DEV_PTZ_Ctrl_Standard(h, 0x3000, 5), VR_NET_DEV_OK);
    EXPECT_EQ(VR_NET_DEV_PTZ_Ctrl_Preset(h, 0x3015, 3, 0), VR_NET_DEV_OK);
    EXPECT_EQ(VR_NET_DEV_PTZ_Ctrl_StandardEx(h, 0x3010), VR_NET_DEV_OK);
    EXPECT_EQ(VR_NET_DEV_PTZ_Ctrl_Extend(h, 0x3028), VR_NET_DEV_OK);
    EXPECT_EQ(VR_NET_DEV_PTZ_Ctrl_Standard(h, 0x10, 5), VR_NET_DEV_ERR_PARAM);

    // The firmware upgrade needs the downloaded package.
    EXPECT_EQ(VR_NET_DEV_AutoUpgrade(h, 3), VR_NET_DEV_ERR_REFUSED);
    vrtest::WriteFile(Root() / "tmpfs/upgrade.zip", std::string(1000, 'z'));
    EXPECT_EQ(VR_NET_DEV_AutoUpgrade(h, 3), VR_NET_DEV_OK);

    const std::string state = Ctl("state");
    for (const char *line : {"action reboot 1 -", "action reset 1 -", "action sd_format 1 -",
                             "action infrared 1 1", "action relay 1 1 0", "action ptz 5 extend 0x3028 0 0",
                             "action upgrade 1 3 1000", "action upgrade_refused 1 3", "ptz "}) {
        EXPECT_TRUE(HasLine(state, line)) << line << "\n" << state;
    }
    // The standard command sent first must also appear first in the state text.
    EXPECT_LT(state.find("standard 0x3003 5 0"), state.find("standard 0x3000 5 0")) << "history in order";
}

TEST_F(DeviceTest, PictureDefaultsRestoreTheImageRecords)
{
    const int h = Login();
    std::vector<uint8_t> display(VR_NET_DEV_DISPLAY_SIZE);
    // Only the first 16 bytes of the display record are read and written, and 28 bytes of the
    // colour record; word 0 is shared between them.
    ASSERT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_DISPLAY, display.data(), 16), VR_NET_DEV_OK);
    SetWord(display, 0, 80);
    ASSERT_EQ(VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_DISPLAY, display.data(), 16), VR_NET_DEV_OK);
    std::vector<uint8_t> color(VR_NET_DEV_COLOR_SIZE);
    ASSERT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_COLOR, color.data(), 28), VR_NET_DEV_OK);
    EXPECT_EQ(Word(color, 0), 80u) << "the colour record reports the brightness written";

    // The image default action takes no data and puts word 0 back to its factory value of 50.
    ASSERT_EQ(VR_NET_DEV_SetConfig(h, VR_NET_DEV_CMD_SET_IMAGE_DEFAULT, nullptr, 0), VR_NET_DEV_OK);
    ASSERT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_COLOR, color.data(), 28), VR_NET_DEV_OK);
    EXPECT_EQ(Word(color, 0), 50u);
}

TEST_F(DeviceTest, StalledCameraKeepsConnectionsButDeliversNothing)
{
    const int h = Login();
    Collector &col = Collect(h);
    ASSERT_EQ(StartStream(h, 2, VR_NET_DEV_CONTENT_AV), VR_NET_DEV_OK);
    ASSERT_TRUE(col.WaitVideo(3, 2s));
    ASSERT_EQ(Ctl("stall on"), "ok");
    // The 100 ms pause lets frames already on their way arrive before the count is taken.
    std::this_thread::sleep_for(100ms);
    const size_t stalled = col.FrameCount();
    const uint32_t lastTime = col.Video().back().timeMs;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(col.FrameCount(), stalled);
    uint32_t freq = 0;
    // Config requests are still answered during the stall.
    EXPECT_EQ(VR_NET_DEV_GetConfig(h, VR_NET_DEV_CMD_FREQUENCY, &freq, 4), VR_NET_DEV_OK);
    EXPECT_EQ(freq, 50u);

    ASSERT_EQ(Ctl("stall off"), "ok");
    const size_t videoBefore = col.Video().size();
    ASSERT_TRUE(col.WaitVideo(videoBefore + 2, 2s));
    // The stall lasted at least 100 + 500 = 600 ms. A gap of 500 ms or more shows that the time
    // stamps followed the clock rather than picking up where they stopped.
    EXPECT_GE(col.Video()[videoBefore].timeMs - lastTime, 500u) << "time went on while stalled";
}

// A hand-made client speaking the wire protocol, for behaviour libdevnet never shows.
class RawClient {
public:
    // A positive recvBuffer shrinks the socket receive buffer, for a reader that falls behind. The
    // 3-second receive timeout keeps Status and Closed from waiting forever, and the outcome of
    // connect is kept for connected().
    explicit RawClient(uint16_t port, int recvBuffer = 0)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (recvBuffer > 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof(recvBuffer));
        }
        timeval tv{3, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) == 0;
    }
    ~RawClient() { close(fd_); }

    bool connected() const { return connected_; }
    void ShutdownWrite() { shutdown(fd_, SHUT_WR); }
    bool SendRaw(const void *data, size_t len) { return devnet::SendAll(fd_, data, len); }
    // The sequence number counts up from 1 for each client; the header carries the body length.
    bool Send(uint16_t type, const std::vector<uint8_t> &body)
    {
        devnet::Header h;
        h.type = type;
        h.seq = ++seq_;
        h.len = static_cast<uint32_t>(body.size());
        return devnet::SendMessage(fd_, h, body.data(), body.size());
    }
    // The status of the next response, or nullopt when the connection ended.
    std::optional<int32_t> Status()
    {
        uint8_t head[devnet::kHeaderSize];
        devnet::Header h;
        // A header announcing more than 1 << 20 bytes, or a body too short for the 4-byte status,
        // is treated like an ended connection.
        if (!devnet::RecvExact(fd_, head, sizeof(head)) || !devnet::DecodeHeader(head, 1 << 20, &h) ||
            h.len < 4) {
            return std::nullopt;
        }
        std::vector<uint8_t> body(h.len);
        if (!devnet::RecvExact(fd_, body.data(), body.size())) {
            return std::nullopt;
        }
        return static_cast<int32_t>(devnet::GetU32(body.data()));
    }
    // True when the service closed the connection.
    bool Closed()
    {
        char c = 0;
        // recv returns 0 only when the peer has shut down; received data or a timeout both give
        // false.
        return recv(fd_, &c, 1, 0) == 0;
    }
    void Login()
    {
        // Body: the wire version word, then the name in the 32 bytes from byte 4 and the password
        // from byte 36, zero-padded.
        std::vector<uint8_t> body(4 + 64, 0);
        devnet::PutU32(body.data(), devnet::kWireVersion);
        std::memcpy(body.data() + 4, kAdmin, 5);
        std::memcpy(body.data() + 36, kAdminPassword, 6);
        ASSERT_TRUE(Send(devnet::kLogin, body));
        ASSERT_EQ(Status(), VR_NET_DEV_OK);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    uint32_t seq_ = 0;
};

TEST_F(DeviceTest, MisbehavingClientsAreCutOffWhileOthersGoOn)
{
    // Restarts camsvc with --backlog and --sndbuf set, for the stuck-viewer case below.
    StopCamsvc();
    StartCamsvc({"--backlog", "65536", "--sndbuf", "16384"});
    const int viewer = Login();
    Collector &col = Collect(viewer);
    ASSERT_EQ(StartStream(viewer, 0, VR_NET_DEV_CONTENT_AV), VR_NET_DEV_OK);

    RawClient http(port_);
    ASSERT_TRUE(http.connected());
    // An HTTP request line is not a wire header, so the service closes the connection.
    ASSERT_TRUE(http.SendRaw("GET / HTTP/1.1\r\n\r\n", 18));
    EXPECT_TRUE(http.Closed()) << "not the wire protocol";

    RawClient huge(port_);
    devnet::Header big;
    big.type = devnet::kSetConfig;
    // The header announces 0x7FFFFFFF bytes, and no body follows.
    big.len = 0x7FFFFFFF;
    uint8_t head[devnet::kHeaderSize];
    devnet::EncodeHeader(head, big);
    ASSERT_TRUE(huge.SendRaw(head, sizeof(head)));
    EXPECT_TRUE(huge.Closed()) << "length above the bound";

    RawClient early(port_);
    // A GetConfig before any login is answered with ERR_STATE rather than closing the connection.
    ASSERT_TRUE(early.Send(devnet::kGetConfig, std::vector<uint8_t>(8, 0)));
    EXPECT_EQ(early.Status(), VR_NET_DEV_ERR_STATE) << "requests need a login first";

    RawClient halfClosed(port_);
    // Sends only the first 10 bytes of the header above, then shuts the write side so the service
    // reaches end of stream in the middle of a header.
    ASSERT_TRUE(halfClosed.SendRaw(head, 10));
    halfClosed.ShutdownWrite();
    EXPECT_TRUE(halfClosed.Closed()) << "a header cut short";

    // A viewer that stops reading is cut off after its backlog.
    RawClient stuck(port_, 4096);
    stuck.Login();
    // Start body: word 0 set to 1 and byte 12 set to the AV content, all other bytes zero.
    std::vector<uint8_t> start(16, 0);
    devnet::PutU32(start.data(), 1);
    start[12] = VR_NET_DEV_CONTENT_AV;
    ASSERT_TRUE(stuck.Send(devnet::kStartStream, start));
    EXPECT_TRUE(cam_.WaitForOutput("client does not read", 15s)) << cam_.Output();

    // The well-behaved viewer never noticed.
    const size_t seen = col.Video().size();
    // Ten more frames within 2 s show the first viewer kept streaming while the other clients were
    // cut off.
    EXPECT_TRUE(col.WaitVideo(seen + 10, 2s));
    uint32_t freq = 0;
    EXPECT_EQ(VR_NET_DEV_GetConfig(viewer, VR_NET_DEV_CMD_FREQUENCY, &freq, 4), VR_NET_DEV_OK);
    EXPECT_TRUE(cam_.running());
}

}  // namespace
}  // namespace platform_test

// Recording upload end to end: the packets a client receives on channel 5,
// reassembled and compared with the file on the SD card; pause, resume and stop;
// packet sizes that follow the session's backlog behind a stalled link.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "record_fixture.h"

namespace vrtest::rec {
namespace {

// Tests recording upload on channel 5 end to end: a test places or generates a recording, starts
// the upload with a request naming a moment on kDay, and collects packets with Receive until the
// end packet. Joined concatenates their payloads so the result can be compared byte for byte with
// the file on disk. Pause, resume and stop are driven by further requests between reads.
// StallableRelay sits between a second client and linksvr and can stop reading the
// device-to-client direction, so the server sees a growing backlog and the test can check how
// packet sizes respond.
constexpr Day kDay{2020, 3, 3};

// A TCP relay between a client and linksvr whose device-to-client direction
// can be stalled: while stalled it reads nothing, so the server's socket and
// then its send queue fill up as they would behind a slow network.
class StallableRelay {
public:
    // Binds a listener on loopback with port 0, so the kernel picks a free port, and getsockname
    // reads that port back. If any step fails, a test failure is recorded and no relay thread is
    // started.
    explicit StallableRelay(uint16_t serverPort) : serverPort_(serverPort)
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || ::listen(listen_, 1) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            ADD_FAILURE() << "relay cannot listen";
            return;
        }
        port_ = ntohs(a.sin_port);
        // Serve runs on its own thread and handles exactly one client connection.
        thread_ = std::thread([this] { Serve(); });
    }
    // Setting stop_ ends Serve's loops within one poll timeout (20 ms or 10 ms), so join returns
    // promptly.
    ~StallableRelay()
    {
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    StallableRelay(const StallableRelay &) = delete;
    StallableRelay &operator=(const StallableRelay &) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Serve reads stalled_ on each loop round, so a change takes effect within about 10 ms.
    void Stall(bool on) { stalled_ = on; }

private:
    // Accepts one client, then opens its own connection to linksvr and copies bytes both ways
    // until a side closes, a forward fails, or stop_ is set.
    void Serve()
    {
        int client = -1;
        // The 20 ms poll timeout lets stop_ end the wait even if no client ever connects.
        while (!stop_ && client < 0) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        if (client < 0) {
            return;
        }
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The small receive buffer is set before connect, so during a stall the server's socket
        // fills after only a few KiB.
        const int small = 4096;  // the stall shows up at the server after little data
        setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(serverPort_);
        if (connect(server, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
            close(client);
            close(server);
            return;
        }
        std::vector<uint8_t> buf(64 * 1024);
        bool open = true;
        while (!stop_ && open) {
            // While stalled, the server entry asks for no events, so its data stays unread. The
            // client entry still reads, so requests keep reaching the server.
            pollfd p[2] = {{client, POLLIN, 0}, {server, static_cast<short>(stalled_ ? 0 : POLLIN), 0}};
            if (poll(p, 2, 10) <= 0) {
                continue;
            }
            for (int i = 0; i < 2 && open; ++i) {
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    continue;
                }
                // Index 0 is the client, whose bytes go to the server; index 1 goes the other way.
                // A recv result of 0 (peer closed) or -1, or a failed forward, ends the relay.
                const ssize_t n = recv(p[i].fd, buf.data(), buf.size(), MSG_DONTWAIT);
                open = n > 0 && SendAll(i == 0 ? server : client, buf.data(), static_cast<size_t>(n));
            }
        }
        close(client);
        close(server);
    }
    // send may write fewer bytes than asked, so it loops until all n are out. MSG_NOSIGNAL makes a
    // closed peer return an error instead of raising SIGPIPE.
    static bool SendAll(int fd, const uint8_t *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) {
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    uint16_t serverPort_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stalled_{false};
    std::thread thread_;
};

// Each test starts with client_ already connected and logged in through the fixture.
class RecordUploadTest : public LinkSvrFixture {
protected:
    void SetUp() override
    {
        LinkSvrFixture::SetUp();
        client_ = ConnectAndLogin();
        ASSERT_TRUE(client_);
    }

    // A file of the day, listed in its index at 10:00.
    fs::path PlaceFile(const std::string &name, const std::string &content)
    {
        // The index entry spans 10:00:00 to 10:30:00 and records the content's size, so Start's
        // default moment of 10:00:05 falls inside it.
        const fs::path path = DayDir(Root(), kDay) / name;
        fs::create_directories(path.parent_path());
        WriteFile(path, content);
        WriteIndex(
            Root(), kDay,
            {{path.string(), 2, Hms(10, 0, 0), Hms(10, 30, 0), static_cast<uint32_t>(content.size())}});
        return path;
    }

    // Sends an upload command of kind cmd for a moment on kDay. A transport failure is recorded as
    // a non-fatal expectation, and the response is still returned.
    Response Start(uint32_t cmd, P2PClient &c, uint32_t localSecond = Hms(10, 0, 5))
    {
        Response r;
        const auto body = UploadBody(ClientMoment(kDay, localSecond));
        EXPECT_EQ(c.Request(cmd, body.data(), body.size(), &r), 0);
        return r;
    }

    // Packets until the end packet (included) or until none came for `quiet`.
    static std::vector<UpPacket> Receive(P2PClient &c, std::chrono::milliseconds quiet, size_t max = SIZE_MAX)
    {
        std::vector<UpPacket> packets;
        while (packets.size() < max) {
            std::vector<uint8_t> raw;
            if (c.ReadFrame(VR_P2P_CHN_UPLOAD, &raw, quiet) != 0) {
                break;
            }
            UpPacket p;
            if (!ParseUpPacket(raw, &p)) {
                ADD_FAILURE() << "malformed upload packet of " << raw.size() << " bytes";
                break;
            }
            packets.push_back(std::move(p));
            if (packets.back().kind == 2) {
                break;
            }
        }
        return packets;
    }

    // Concatenates payloads in arrival order; gaps or repeats only show when the result is
    // compared with the file.
    static std::string Joined(const std::vector<UpPacket> &packets)
    {
        std::string all;
        for (const UpPacket &p : packets) {
            all.append(p.data.begin(), p.data.end());
        }
        return all;
    }

    std::unique_ptr<P2PClient> client_;
};

TEST_F(RecordUploadTest, DownloadedFileIsTheRecording)
{
    struct Case {
        const char *format;
        uint32_t cmd;
        uint32_t kindWord;  // last reply word
    };
    // Each case pairs a generated format and a start command with the value expected in the
    // reply's last 32-bit word.
    const Case cases[] = {{"avi", VR_P2P_START_REC_UPLOAD, 0}, {"avi", VR_P2P_START_REC_UPLOAD_EXT, 1}, {"264", VR_P2P_START_REC_UPLOAD_EXT, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " cmd " + std::to_string(c.cmd));
        GenerateSd(Root(),
                   std::string("--month 2020-03 --days 3 --per-day 1 --seconds 4 --no-midnight --format ") +
                       c.format);
        const auto recs = ReadIndex(Root(), kDay);
        ASSERT_EQ(recs.size(), 1u);
        const std::string file = ReadFile(recs[0].path);
        ASSERT_GT(file.size(), 100000u);

        const Response r = Start(c.cmd, *client_, recs[0].start + 2);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.body.size(), 16u);
        // The reply begins with the file's byte size, followed by width and height as 16-bit
        // little-endian values at bytes 4 and 6.
        EXPECT_EQ(GetU32(r.body, 0), file.size());
        EXPECT_EQ(r.body[4] | r.body[5] << 8, 640);
        EXPECT_EQ(r.body[6] | r.body[7] << 8, 360);
        EXPECT_EQ(r.body[8], 0);  // G.711
        EXPECT_EQ(r.body[9], 8);
        EXPECT_EQ(r.body[10], 2);
        EXPECT_EQ(r.body[11], 1);
        EXPECT_EQ(GetU32(r.body, 12), c.kindWord);

        const auto packets = Receive(*client_, 3s);
        ASSERT_GE(packets.size(), 3u);
        EXPECT_EQ(packets.front().kind, 's');
        EXPECT_EQ(packets.front().len, 32768u);
        // Every packet between the first and the last must be a plain data packet of kind 1.
        for (size_t i = 1; i + 1 < packets.size(); ++i) {
            EXPECT_EQ(packets[i].kind, 1) << "packet " << i;
        }
        EXPECT_EQ(packets.back().kind, 2);
        EXPECT_EQ(packets.back().len, 0u);
        EXPECT_TRUE(Joined(packets) == file) << "the download differs from the recording";
        EXPECT_TRUE(linksvr_.WaitForOutput("thread_RecUpload end file", 2s));
    }
}

TEST_F(RecordUploadTest, FileShorterThanItsIndexSaysIsSentAsItIs)
{
    // Header only: the first packet carries it, the end packet follows.
    const std::string header = H264File({}).substr(0, 16);
    const fs::path path = PlaceFile("header.264", header);
    // The index now claims 999999 bytes, while the file on disk holds only the 16-byte header.
    WriteIndex(Root(), kDay, {{path.string(), 2, Hms(10, 0, 0), Hms(10, 30, 0), 999999}});

    const Response r = Start(VR_P2P_START_REC_UPLOAD_EXT, *client_);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(GetU32(r.body, 0), 16u);  // what the file holds, not what the index says
    const auto packets = Receive(*client_, 2s);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].kind, 's');
    EXPECT_EQ(std::string(packets[0].data.begin(), packets[0].data.end()), header);
    EXPECT_EQ(packets[1].kind, 2);
    EXPECT_EQ(packets[1].len, 0u);
}

TEST_F(RecordUploadTest, PauseResumeAndStop)
{
    std::string content = H264File({}).substr(0, 16);
    // After the 16-byte header the file holds counting 32-bit words up to 24 MiB (25165824 bytes),
    // so a lost or repeated stretch breaks the prefix comparison.
    for (uint32_t i = 0; content.size() < (24u << 20); ++i) {
        PutLe32(content, i);
    }
    PlaceFile("long.264", content);
    ASSERT_EQ(Start(VR_P2P_START_REC_UPLOAD, *client_).status, 0);
    auto packets = Receive(*client_, 1s, 20);
    ASSERT_EQ(packets.size(), 20u);

    Response r;
    ASSERT_EQ(client_->Request(VR_P2P_PAUSE_REC_UPLOAD, "p", 1, &r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    // Packets sent before the pause took effect are drained for 200 ms, so the following quiet
    // check only sees packets sent while paused.
    const auto inFlight = Receive(*client_, 200ms);
    packets.insert(packets.end(), inFlight.begin(), inFlight.end());
    EXPECT_TRUE(Receive(*client_, 700ms).empty()) << "packets while paused";

    // The same pause command sent again toggles the upload back to running.
    ASSERT_EQ(client_->Request(VR_P2P_PAUSE_REC_UPLOAD, "p", 1, &r), 0);  // resume
    EXPECT_EQ(r.status, 0);
    const auto more = Receive(*client_, 1s, 10);
    ASSERT_EQ(more.size(), 10u);
    packets.insert(packets.end(), more.begin(), more.end());

    // A second upload while this one runs is refused and leaves it alone.
    EXPECT_EQ(Start(VR_P2P_START_REC_UPLOAD, *client_).status, -1);
    EXPECT_TRUE(linksvr_.WaitForOutput("file uploading, pls stop first", 1s));

    ASSERT_EQ(client_->Request(VR_P2P_STOP_REC_UPLOAD, "s", 1, &r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(linksvr_.WaitForOutput("thread_RecUpload end,use", 2s));
    // Packets still queued when the stop was handled are collected so the prefix check covers
    // everything received.
    const auto rest = Receive(*client_, 500ms);
    packets.insert(packets.end(), rest.begin(), rest.end());
    EXPECT_TRUE(Receive(*client_, 300ms).empty());

    // What arrived is the start of the file, without gaps, and no end packet.
    const std::string got = Joined(packets);
    EXPECT_LT(got.size(), content.size());
    // Comparing against the file prefix of the same length shows the bytes arrived in order from
    // offset 0.
    EXPECT_TRUE(got == content.substr(0, got.size())) << "the received bytes are not the file's";
    EXPECT_TRUE(std::none_of(packets.begin(), packets.end(), [](const UpPacket &p) { return p.kind == 2; }));

    // Stopped: a new upload starts from the beginning.
    EXPECT_EQ(Start(VR_P2P_START_REC_UPLOAD, *client_).status, 0);
    const auto again = Receive(*client_, 1s, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].kind, 's');
}

TEST_F(RecordUploadTest, StopWithoutBodyIsRefused)
{
    Response r;
    // A stop request with an empty body is refused, even though no upload is running.
    ASSERT_EQ(client_->Request(VR_P2P_STOP_REC_UPLOAD, nullptr, 0, &r), 0);
    EXPECT_EQ(r.status, -1);
    ASSERT_EQ(client_->Request(VR_P2P_STOP_REC_UPLOAD, "s", 1, &r), 0);
    EXPECT_EQ(r.status, 0);  // nothing to stop is no failure
}

TEST_F(RecordUploadTest, PacketSizeFollowsTheBacklog)
{
    std::string content = H264File({}).substr(0, 16);
    for (uint32_t i = 0; content.size() < (12u << 20); ++i) {
        // Each word is i times 2654435761, wrapped to 32 bits. For example, i=2 gives 5308871522 -
        // 4294967296 = 1013904226.
        PutLe32(content, i * 2654435761u);
    }
    PlaceFile("slow.264", content);

    // Only client c goes through the relay; the fixture's own client_ stays connected directly.
    StallableRelay relay(p2pPort_);
    std::unique_ptr<P2PClient> c;
    std::string why;
    ASSERT_EQ(P2PClient::Connect(relay.Address(), kDeviceUid, kDeviceKey, &c, &why), 0) << why;
    Response r;
    ASSERT_EQ(c->Login(0, kAdmin.name, kAdmin.password, &r), 0);
    ASSERT_EQ(r.status, 0);

    ASSERT_EQ(Start(VR_P2P_START_REC_UPLOAD, *c).status, 0);
    // Eight packets are taken over the free link before the stall, so the size sequence starts
    // from the unconstrained size.
    auto packets = Receive(*c, 1s, 8);  // a free link: large packets
    relay.Stall(true);
    // During the 3.5 s stall the relay reads nothing from the server, so data accumulates on the
    // server side.
    std::this_thread::sleep_for(3500ms);  // the server's queue fills behind the stalled link
    relay.Stall(false);
    const auto rest = Receive(*c, 3s);
    packets.insert(packets.end(), rest.begin(), rest.end());
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(packets.back().kind, 2) << "the upload did not finish";
    EXPECT_TRUE(Joined(packets) == content);

    EXPECT_EQ(packets[0].len, 32768u);
    std::vector<uint32_t> sizes;
    // The first packet is checked separately; the last data packet may carry only the remainder.
    // With 10 packets, i runs from 1 to 7.
    for (size_t i = 1; i + 2 < packets.size(); ++i) {  // without the last data packet and the end packet
        sizes.push_back(packets[i].len);
    }
    for (uint32_t s : sizes) {
        ASSERT_TRUE(s == 65536 || s == 32768 || s == 16384 || s == 8192 || s == 4096) << s;
    }
    // As the backlog grows the packets shrink step by step through the table.
    auto first = [&](uint32_t s) { return std::find(sizes.begin(), sizes.end(), s) - sizes.begin(); };
    ASSERT_LT(first(65536), static_cast<long>(sizes.size()));
    ASSERT_LT(first(4096), static_cast<long>(sizes.size())) << "the backlog never reached 256 KiB";
    EXPECT_LT(first(65536), first(16384));
    EXPECT_LT(first(16384), first(8192));
    EXPECT_LT(first(8192), first(4096));
}

}  // namespace
}  // namespace vrtest::rec

// The socket helpers on real sockets, and the override file of the servers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ddns_net.h"
#include "ddns_settings.h"
#include "vrtest.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock cannot skew the timing checks.
long MsSince(Clock::time_point t0)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// A connected pair of stream sockets; the test plays the server on peer.
struct SocketPair {
    // Stays -1 if socketpair fails; tests check local before using the pair.
    int local = -1;
    int peer = -1;
    SocketPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            local = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair()
    {
        close(local);
        // peer may already be closed by ClosePeer, which marks it -1 to avoid a second close.
        if (peer >= 0) {
            close(peer);
        }
    }
    // Closing the server end lets the client side see end of stream on reads and a broken pipe on
    // writes.
    void ClosePeer()
    {
        close(peer);
        peer = -1;
    }
};

// The 8000 bytes sent exceed the 4097 bytes given, so ddns_data_response stops after size - 1 =
// 4096 bytes and puts the NUL at index 4096. The '#' at 4097 is a guard showing that nothing was
// written past the size passed.
TEST(DdnsNet, ResponseStopsAtTheBufferAndStaysTerminated)
{
    SocketPair sp;
    ASSERT_GE(sp.local, 0);
    const std::string big(8000, 'a');
    ASSERT_EQ(write(sp.peer, big.data(), big.size()), static_cast<ssize_t>(big.size()));

    char buf[4096 + 1 + 8];
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(ddns_data_response(sp.local, buf, 4096 + 1, 2000), 4096);
    EXPECT_EQ(buf[4096], '\0');
    EXPECT_EQ(buf[4097], '#') << "nothing written beyond the buffer";
}

// The peer sends 4 bytes and closes. The read returns at end of stream, long before the 5000 ms
// timeout, with the count and a terminated string.
TEST(DdnsNet, ResponseEndsWhenThePeerCloses)
{
    SocketPair sp;
    ASSERT_EQ(write(sp.peer, "good", 4), 4);
    sp.ClosePeer();
    char buf[64];
    const auto t0 = Clock::now();
    EXPECT_EQ(ddns_data_response(sp.local, buf, sizeof(buf), 5000), 4);
    EXPECT_STREQ(buf, "good");
    EXPECT_LT(MsSince(t0), 1000);
}

TEST(DdnsNet, ResponseTimeOutCoversTheWholeAnswer)
{
    // A peer that trickles a byte every 50 ms is cut off at the time-out all the same.
    SocketPair sp;
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            if (write(sp.peer, "x", 1) != 1) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    char buf[4097];
    const auto t0 = Clock::now();
    // At one byte per 50 ms, about six bytes arrive in 300 ms. The deadline must cover the whole
    // answer, because a per-read timeout would restart with each byte and never expire.
    const int n = ddns_data_response(sp.local, buf, sizeof(buf), 300);
    const long ms = MsSince(t0);
    // The writer is stopped and joined before sp goes out of scope, since the thread uses sp by
    // reference.
    stop = true;
    trickle.join();
    EXPECT_GE(n, 1);
    // The buffer holds exactly the n bytes received, followed by the NUL.
    EXPECT_EQ(std::string(buf), std::string(static_cast<size_t>(n), 'x'));
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 2000);
}

TEST(DdnsNet, RequestFailsOnAClosedPeerWithoutSignal)
{
    SocketPair sp;
    sp.ClosePeer();
    // Without MSG_NOSIGNAL this would end the test binary with SIGPIPE.
    EXPECT_EQ(ddns_data_request(sp.local, "GET / HTTP/1.0\r\n\r\n", 18, 1000), -1);
}

// 1 MiB cannot fit into the socket buffers. With nobody reading, the send blocks until the 300 ms
// timeout makes it return -1.
TEST(DdnsNet, RequestTimesOutWhenThePeerReadsNothing)
{
    SocketPair sp;
    const std::string chunk(1 << 20, 'r');  // more than the socket buffers hold
    const auto t0 = Clock::now();
    EXPECT_EQ(ddns_data_request(sp.local, chunk.data(), chunk.size(), 300), -1);
    EXPECT_GE(MsSince(t0), 290);
    EXPECT_LT(MsSince(t0), 2000);
}

// FreeTcpPort yields a port with no listener, so the connect is refused and sock is reset from 123
// to -1. Port 0 and 70000 lie outside 1..65535, and a null host is refused before any connect.
TEST(DdnsNet, ConnectRefusedAndBadArguments)
{
    int sock = 123;
    EXPECT_EQ(ddns_socket_connect("127.0.0.1", vrtest::FreeTcpPort(), 1000, &sock), -1);
    EXPECT_EQ(sock, -1);
    EXPECT_EQ(ddns_socket_connect("127.0.0.1", 0, 1000, &sock), -1);
    EXPECT_EQ(ddns_socket_connect("127.0.0.1", 70000, 1000, &sock), -1);
    EXPECT_EQ(ddns_socket_connect(nullptr, 80, 1000, &sock), -1);
    EXPECT_EQ(ddns_open_tcp(nullptr, 0, 1000), -1);
}

// Binding to port 0 lets the kernel choose; getsockname reads the chosen port back into sa. Both a
// dotted address and a name must connect, and the socket returned must be in blocking mode.
TEST(DdnsNet, ConnectToAListenerGivesABlockingSocket)
{
    const int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len), 0);

    for (const char *host : {"127.0.0.1", "localhost"}) {
        int sock = -1;
        ASSERT_EQ(ddns_socket_connect(host, ntohs(sa.sin_port), 1000, &sock), 0) << host;
        EXPECT_EQ(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
        const int conn = accept(lfd, nullptr, nullptr);
        EXPECT_GE(conn, 0);
        close(conn);
        ddns_socket_close(sock);
    }
    close(lfd);
}

TEST(DdnsNet, CheckHostComparesTheFirstIpv4Answer)
{
    char ip[DDNS_IP_SIZE];
    ASSERT_EQ(get_host_ip("localhost", ip, sizeof(ip)), 0);
    EXPECT_STREQ(ip, "127.0.0.1");
    EXPECT_EQ(get_host_ip("localhost", ip, 8), -1) << "output too small";

    EXPECT_EQ(ddns_check_host("localhost", "127.0.0.1"), 0);
    EXPECT_EQ(ddns_check_host("localhost", "127.0.0.2"), -1);
    EXPECT_EQ(ddns_check_host("localhost", "127.0.0.10"), -1);
    EXPECT_EQ(ddns_check_host("127.0.0.1", "127.0.0.1"), 0);
    EXPECT_EQ(ddns_check_host("", "127.0.0.1"), -1);
    EXPECT_EQ(ddns_check_host("localhost", nullptr), -1);
}

// Each case parses into fresh defaults and counts the problems reported. The defaults name service
// A by a host other than the one it connects to; a provider connects to its own host on port 80.
// Keys and values are trimmed, CRLF and ';' comment lines are accepted, and a repeated section
// applies again.
TEST(DdnsSettings, OverrideFile)
{
    const DdnsSettings defaults = DdnsDefaultSettings();
    struct Case {
        const char *name;
        std::string text;
        std::function<void(const DdnsSettings &)> check;
        size_t problems;
    };
    const Case cases[] = {
        {"empty file keeps the defaults", "",
         [&](const DdnsSettings &s) {
             EXPECT_EQ(s.checkA.host, defaults.checkA.host);
             EXPECT_NE(s.checkA.host, s.checkA.connectHost) << "service A is named by another host";
             EXPECT_EQ(s.provider[2].connectHost, s.provider[2].host);
             EXPECT_EQ(s.provider[2].port, 80);
             EXPECT_EQ(s.timeoutMs, 15000);
             EXPECT_EQ(s.sleepStepMs, 1000);
             EXPECT_EQ(s.maxChecks, 0);
         },
         0},
        {"connect with port", "[provider1]\r\nconnect = 127.0.0.1:8081\r\n",
         [&](const DdnsSettings &s) {
             EXPECT_EQ(s.provider[1].host, defaults.provider[1].host) << "Host line unchanged";
             EXPECT_EQ(s.provider[1].connectHost, "127.0.0.1");
             EXPECT_EQ(s.provider[1].port, 8081);
         },
         0},
        {"provider host alone moves the connection", "[provider3]\nhost = ddns.corp.example\n",
         [&](const DdnsSettings &s) {
             EXPECT_EQ(s.provider[3].host, "ddns.corp.example");
             EXPECT_EQ(s.provider[3].connectHost, "ddns.corp.example");
             EXPECT_EQ(s.provider[3].port, 80);
         },
         0},
        {"service A host and connection are separate", "[check_a]\n host = a.example \nconnect=b.example:81\n",
         [&](const DdnsSettings &s) {
             EXPECT_EQ(s.checkA.host, "a.example");
             EXPECT_EQ(s.checkA.connectHost, "b.example");
             EXPECT_EQ(s.checkA.port, 81);
         },
         0},
        {"timing", "; test pacing\n[timing]\ntimeout_ms = 250\nsleep_step_ms = 1\nmax_checks = 3\n",
         [&](const DdnsSettings &s) {
             EXPECT_EQ(s.timeoutMs, 250);
             EXPECT_EQ(s.sleepStepMs, 1);
             EXPECT_EQ(s.maxChecks, 3);
         },
         0},
        {"bad values are skipped, good ones kept",
         "[provider0]\nconnect = 127.0.0.1:0\nconnect = 127.0.0.1:65536\nconnect = 127.0.0.1:\nhost = bad host\n"
         "host = a/b\n[timing]\ntimeout_ms = 0\nsleep_step_ms = -1\nmax_checks = 99999999999\n"
         "[provider0]\nconnect = 127.0.0.1:9000\n",
         [&](const DdnsSettings &s) {
             // The eight problems are three bad connect ports, two bad host names and three
             // out-of-range timing values; the second [provider0] then sets port 9000.
             EXPECT_EQ(s.provider[0].connectHost, "127.0.0.1");
             EXPECT_EQ(s.provider[0].port, 9000);
             EXPECT_EQ(s.provider[0].host, defaults.provider[0].host);
             EXPECT_EQ(s.timeoutMs, 15000);
             EXPECT_EQ(s.sleepStepMs, 1000);
             EXPECT_EQ(s.maxChecks, 0);
         },
         8},
        {"unknown sections and keys", "[provider4]\nhost = a.example\n[timing]\nspeed = 3\nloose line\n[broken\n",
         [&](const DdnsSettings &s) { EXPECT_EQ(s.provider[3].host, defaults.provider[3].host); }, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DdnsSettings s = DdnsDefaultSettings();
        std::vector<std::string> problems;
        DdnsParseOverrides(c.text, s, problems);
        c.check(s);
        EXPECT_EQ(problems.size(), c.problems) << ::testing::PrintToString(problems);
    }
}

// A file of about 70 KiB is skipped whole, valid first lines included, so maxChecks keeps its
// default. The same lines without padding are applied.
TEST(DdnsSettings, LoadSkipsOversizedFile)
{
    vrtest::TempDir dir;
    const auto path = dir.path() / "ddns_hosts.ini";
    std::string text = "[timing]\nmax_checks = 5\n";
    text += std::string(70 * 1024, ';');
    vrtest::WriteFile(path, text);
    DdnsSettings s = DdnsDefaultSettings();
    DdnsLoadOverrides(path.string(), s);
    EXPECT_EQ(s.maxChecks, 0);

    vrtest::WriteFile(path, "[timing]\nmax_checks = 5\n");
    DdnsLoadOverrides(path.string(), s);
    EXPECT_EQ(s.maxChecks, 5);
}

}  // namespace

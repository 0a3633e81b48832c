// Cost of live streaming through the P2P session stack: one device sends
// frames on channel 2 to 8 clients over loopback, next to plain TCP writes of
// the same frames to 8 sockets. The clients run in a child process, so the
// CPU time measured is the device's alone. Reported per run: delivered MB/s,
// device CPU seconds per delivered GB, and (P2P runs) the ratio of that CPU
// cost to the plain-TCP run of the same shape.
//
// Paced runs send 2 MB/s to every client (50 kB frames at 40 per second);
// saturated runs send as fast as the path allows.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "cmd/media.h"
#include "libp2papi.h"
#include "p2p_client.h"
#include "p2pt.h"

// Declared so the spawned receiver inherits this process's environment.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kClients = 8;
constexpr size_t kFrameBytes = 50000;
constexpr auto kFramePeriod = 25ms;  // 40 frames/s = 2 MB/s per client
constexpr auto kRunTime = 3s;
constexpr char kUid[] = "BENCH-0001";
constexpr char kKey[] = "bench-key";

// RUSAGE_SELF sums all of this process's threads; the receiver child is a separate process and is
// not included.
double CpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// 16-byte header written in host byte order ahead of filler bytes; the length field covers
// everything after VR_MEDIA_HEAD_SIZE.
std::vector<uint8_t> MakeFrame()
{
    std::vector<uint8_t> frame(kFrameBytes, 0x5a);
    const uint32_t head[4] = {VR_MEDIA_MAGIC_VIDEO, static_cast<uint32_t>(kFrameBytes - VR_MEDIA_HEAD_SIZE), 0, 0};
    std::memcpy(frame.data(), head, sizeof(head));
    return frame;
}

// The receiving side, started as "bench_p2p --receiver tcp|p2p ADDRESS"; prints
// the bytes it received once every connection has ended.
int Receiver(const std::string &mode, const std::string &address)
{
    std::atomic<uint64_t> total{0};
    std::vector<std::thread> readers;
    if (mode == "tcp") {
        // Only the port after the last ':' is used; TCP readers always connect to loopback.
        const uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
        for (int i = 0; i < kClients; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(port);
            if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
                return 1;
            }
            readers.emplace_back([fd, &total] {
                std::vector<uint8_t> buf(256 * 1024);
                ssize_t n;
                // Each reader counts bytes until the sender closes its socket or recv fails.
                while ((n = recv(fd, buf.data(), buf.size(), 0)) > 0) {
                    total += static_cast<uint64_t>(n);
                }
                close(fd);
            });
        }
    } else {
        for (int i = 0; i < kClients; ++i) {
            std::unique_ptr<vr::client::P2PClient> client;
            if (vr::client::P2PClient::Connect(address, kUid, kKey, &client) != VR_P2P_OK) {
                return 1;
            }
            readers.emplace_back([c = std::shared_ptr<vr::client::P2PClient>(std::move(client)), &total] {
                std::vector<uint8_t> frame;
                int rc;
                // Reading stops at any result other than VR_P2P_OK, such as the session ending or
                // 60 s without a frame.
                while ((rc = c->ReadFrame(VR_P2P_CHN_LIVE, &frame, 60s)) == VR_P2P_OK) {
                    total += frame.size();
                }
            });
        }
    }
    for (auto &t : readers) {
        t.join();
    }
    // One decimal line on stdout, which the parent reads back through its pipe and parses in
    // Finish.
    std::printf("%llu\n", static_cast<unsigned long long>(total.load()));
    return 0;
}

// Runs the receiver as a child process; Finish() returns the bytes it got.
class ReceiverProcess {
public:
    // The child's stdout becomes the pipe's write end; the parent closes its own copy, so the read
    // end sees end-of-file only once the child exits. If pipe fails, pid_ stays -1.
    ReceiverProcess(const char *mode, const std::string &address)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Re-executes this same binary, which main sends into receiver mode.
        std::string self = "/proc/self/exe";
        std::vector<std::string> args = {"bench_p2p", "--receiver", mode, address};
        std::vector<char *> argv;
        for (auto &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    // Reads until end-of-file and then reaps the child; empty output counts as 0 bytes.
    uint64_t Finish()
    {
        std::string text;
        char buf[64];
        ssize_t n;
        while ((n = read(out_, buf, sizeof(buf))) > 0) {
            text.append(buf, static_cast<size_t>(n));
        }
        close(out_);
        int status = 0;
        waitpid(pid_, &status, 0);
        return text.empty() ? 0 : std::stoull(text);
    }
    bool ok() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Sends from one thread per client, as linksvr's live senders do. write()
// returns false to end a sender.
template <typename Write>
void SendAll(bool paced, Write write)
{
    std::vector<std::thread> senders;
    // All senders share one start, so paced frame k goes out at start + k*25 ms; sleeping until an
    // absolute time keeps a late frame from shifting the ones after it.
    const auto start = Clock::now();
    const auto end = start + kRunTime;
    for (int i = 0; i < kClients; ++i) {
        senders.emplace_back([&, i] {
            const std::vector<uint8_t> frame = MakeFrame();
            auto next = start;
            while (Clock::now() < end) {
                // A write that returns false ends only that client's sender; the others keep
                // running.
                if (!write(i, frame)) {
                    return;
                }
                if (paced) {
                    next += kFramePeriod;
                    std::this_thread::sleep_until(next);
                }
            }
        });
    }
    for (auto &t : senders) {
        t.join();
    }
}

// delivered comes from the receiver, cpu from this process.
struct Figures {
    uint64_t delivered = 0;
    double cpu = 0;
    uint64_t dropped = 0;
    double CpuPerGb() const { return delivered > 0 ? cpu / (static_cast<double>(delivered) / 1e9) : 0; }
    double MBps() const
    {
        // Divides by the nominal run time, not the time measured, e.g. 24e6 bytes over 3 s give 8
        // MB/s.
        return static_cast<double>(delivered) / 1e6 / std::chrono::duration<double>(kRunTime).count();
    }
};

Figures RunPlainTcp(bool paced)
{
    Figures f;
    const int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    listen(lfd, kClients);
    getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len);
    // The receiver must be spawned before the accept loop, which blocks until each of its eight
    // connections arrives.
    ReceiverProcess receiver("tcp", "127.0.0.1:" + std::to_string(ntohs(sa.sin_port)));
    std::vector<int> socks;
    for (int i = 0; i < kClients; ++i) {
        const int fd = accept(lfd, nullptr, nullptr);
        const int one = 1;
        // Disables Nagle's algorithm so small frame tails are not held back.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        socks.push_back(fd);
    }
    const double cpu0 = CpuSeconds();
    SendAll(paced, [&](int i, const std::vector<uint8_t> &frame) {
        size_t off = 0;
        while (off < frame.size()) {
            const ssize_t n = send(socks[i], frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            off += static_cast<size_t>(n);
        }
        return true;
    });
    // CPU is read before the sockets close; delivered is read after the receiver has seen
    // end-of-file.
    f.cpu = CpuSeconds() - cpu0;
    for (const int fd : socks) {
        close(fd);
    }
    close(lfd);
    f.delivered = receiver.Finish();
    return f;
}

struct Sessions {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> handles;
};

// Called for each accepted session; the handle is stored and the waiter in RunP2P is woken.
int OnSession(int handle, void *user)
{
    auto *s = static_cast<Sessions *>(user);
    std::lock_guard<std::mutex> lk(s->mu);
    s->handles.push_back(handle);
    s->cv.notify_all();
    return 0;
}

bool RunP2P(bool paced, Figures *f)
{
    Sessions sessions;
    VR_P2P_INIT_PARAM_S init{};
    std::snprintf(init.szSvrAddr, sizeof(init.szSvrAddr), "127.0.0.1:0");
    VR_P2P_LISTEN_PARAM_S listen{};
    std::snprintf(listen.szUID, sizeof(listen.szUID), "%s", kUid);
    std::snprintf(listen.szCrcKey, sizeof(listen.szCrcKey), "%s", kKey);
    if (VR_P2P_Init(&init) != 0 || VR_P2P_SetSessionCallBack(OnSession, &sessions) != 0 ||
        VR_P2P_SessionListenStart(&listen, 4) != 0) {
        return false;
    }
    P2PT_NETWORK_S net{};
    // Fills in the listen address that the receiver child connects to.
    P2PT_NetworkDetect(&net);
    ReceiverProcess receiver("p2p", net.szListenAddr);
    {
        std::unique_lock<std::mutex> lk(sessions.mu);
        // Waits up to 10 s for all eight sessions.
        sessions.cv.wait_for(lk, 10s, [&] { return sessions.handles.size() == kClients; });
    }
    std::atomic<uint64_t> dropped{0};
    const double cpu0 = CpuSeconds();
    // With fewer sessions nothing is sent, but the sessions and stack are still torn down and
    // false is returned.
    if (sessions.handles.size() == kClients) {
        SendAll(paced, [&](int i, const std::vector<uint8_t> &frame) {
            const int rc =
                VR_P2P_WriteFrame(sessions.handles[i], VR_P2P_CHN_LIVE, frame.data(), static_cast<uint32_t>(frame.size()));
            // A full buffer counts as a dropped frame and the sender goes on; any other error ends
            // that sender.
            if (rc == VR_P2P_ERR_BUFFER_FULL) {
                ++dropped;
                if (!paced) {
                    std::this_thread::sleep_for(1ms);  // as a sender would, rather than spin
                }
                return true;
            }
            return rc == VR_P2P_OK;
        });
        // Whatever is still queued must reach the clients before the sessions end.
        for (const int h : sessions.handles) {
            P2PT_BUFFER_S buf{};
            const auto until = Clock::now() + 5s;
            // Waits per session until its send backlog is empty, the check fails, or 5 s pass;
            // this wait falls inside the CPU figure.
            while (P2PT_Check_Buffer(h, VR_P2P_CHN_LIVE, &buf) == P2PT_OK && buf.u32SendBacklog > 0 && Clock::now() < until) {
                std::this_thread::sleep_for(1ms);
            }
        }
    }
    f->cpu = CpuSeconds() - cpu0;
    for (const int h : sessions.handles) {
        VR_P2P_CloseSession(h, 0);
    }
    VR_P2P_SessionListenStop();
    VR_P2P_DeInit();
    // Read after the sessions close, so the receiver's ReadFrame calls end.
    f->delivered = receiver.Finish();
    f->dropped = dropped;
    return sessions.handles.size() == kClients;
}

// Each iteration measures plain TCP first and then the P2P stack, so that the
// ratio compares two runs under the same machine load.
void BM_LiveFanout(benchmark::State &state)
{
    // Argument 1 selects paced runs, 0 saturated runs.
    const bool paced = state.range(0) != 0;
    for (auto _ : state) {
        const Figures tcp = RunPlainTcp(paced);
        Figures p2p;
        if (!RunP2P(paced, &p2p)) {
            state.SkipWithError("P2P run failed");
            return;
        }
        state.counters["tcp_MBps"] = tcp.MBps();
        state.counters["tcp_cpu_s_per_GB"] = tcp.CpuPerGb();
        state.counters["p2p_MBps"] = p2p.MBps();
        state.counters["p2p_cpu_s_per_GB"] = p2p.CpuPerGb();
        state.counters["p2p_dropped_frames"] = static_cast<double>(p2p.dropped);
        state.counters["cpu_ratio_p2p_vs_tcp"] = tcp.CpuPerGb() > 0 ? p2p.CpuPerGb() / tcp.CpuPerGb() : 0;
    }
}

BENCHMARK(BM_LiveFanout)
    ->ArgName("paced")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    // The child entry point, checked before benchmark flags are parsed.
    if (argc == 4 && std::strcmp(argv[1], "--receiver") == 0) {
        return Receiver(argv[2], argv[3]);
    }
    // Ignoring SIGPIPE makes a write to a closed peer return an error rather than end the process,
    // including writes made without MSG_NOSIGNAL.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Live fan-out of the main stream to eight viewers over loopback, end to end:
// camsvc and linksvr run as real processes, the viewers are real clients.
// Reports the latency from the camera sending a frame to a viewer receiving it
// (p50, p99), linksvr's CPU seconds per delivered GB next to plain TCP writes
// of the same frames to eight sockets measured in the same run, and linksvr's
// resident memory with no viewer and with eight.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "p2p_client.h"
#include "vrtest.h"

namespace {

using namespace std::chrono_literals;
using vr::client::P2PClient;
using vr::client::Response;

constexpr int kViewers = 8;
// Length of the timed window in which every viewer thread reads frames; linksvr's resident memory
// is sampled halfway through it.
constexpr auto kWatch = 10s;
// The same UID and key go into linksvr's platform config and into each viewer's Connect call, so
// they must stay in step.
constexpr char kUid[] = "BENCH-000001-FANOUT";
constexpr char kKey[] = "bench-key";

// Viewer threads compare this reading with camsvc's printed epoch plus a frame's millisecond
// timestamp to get a latency.
int64_t MonotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Reads four bytes as little-endian whatever the host order; for example {0x01, 0x02, 0x00, 0x00}
// gives 513.
uint32_t Le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// CPU seconds (user + system) a process has used so far.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command-name field is in parentheses and may itself hold spaces or ')', so fields are
    // counted only after the last ')'; close + 2 skips ") " and lands on field 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 of /proc/PID/stat are user and system time in clock ticks; the loop stops
    // after 15, and a file that cannot be read yields 0.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    // Ticks become seconds, e.g. 250 ticks at 100 ticks per second give 2.5 s.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double RssMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // The VmRSS value is in kB; stod skips the leading blanks and stops at "kB", and 0 is
        // returned if the line is absent, such as for an exited process.
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// Takes the vector by value so sorting leaves the caller's data alone; the index is p*(n-1)
// truncated, so with 101 samples p = 0.99 picks index 99, the second largest.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Start must run before Viewer: camsvc is started and its clock epoch read first, then linksvr;
// the processes and temporary directory live as long as the Camera.
struct Camera {
    vrtest::TempDir dir;
    vrtest::Process camsvc;
    vrtest::Process linksvr;
    std::string address;
    int64_t epochUs = 0;

    bool Start()
    {
        const uint16_t camPort = vrtest::FreeTcpPort();
        // camPort becomes camsvc's httpport; p2pPort forms the address linksvr is told to use and
        // that viewers connect to.
        const uint16_t p2pPort = vrtest::FreeTcpPort();
        address = "127.0.0.1:" + std::to_string(p2pPort);
        vrtest::WriteFile(dir.Make("conf/config_user.ini"), "[user0]\nusername = admin\npassword = admin\nauthtype = 15\n");
        vrtest::WriteFile(dir.Make("conf/config_net.ini"), "[netsvr]\nhttpport = " + std::to_string(camPort) + "\n");
        vrtest::WriteFile(dir.Make("conf/config_platform.ini"), std::string("[varocfg]\nvarouuid = ") + kUid +
                                                                    "\nvarosvraddr = " + address +
                                                                    "\nvarocrckey = " + kKey + "\nvaromode = 0\n");
        vrtest::WriteFile(dir.Make("conf/TZ"), "STD-0\n");
        // Both processes get IPC_ROOT so they read the config files just written into the
        // temporary directory.
        const std::map<std::string, std::string> env{{"IPC_ROOT", dir.path().string()}};
        if (!camsvc.Start({vrtest::BinPath("camsvc").string(), "--media", vrtest::DataPath("").string()}, env,
                          dir.Make("camsvc.log")) ||
            !camsvc.WaitForOutput("frame clock epoch ", 10s)) {
            return false;
        }
        const std::string out = camsvc.Output();
        // The marker is 18 characters long, so the digits right after it are parsed; stoll stops
        // at the first non-digit and throws if none follow.
        epochUs = std::stoll(out.substr(out.find("frame clock epoch ") + 18));
        return linksvr.Start({vrtest::BinPath("linksvr").string()}, env, dir.Make("linksvr.log")) &&
               linksvr.WaitForOutput("uAlarmPushHandle=", 10s);
    }

    // Retries up to 50 times, 100 ms apart, because linksvr may not yet accept sessions; a viewer
    // counts only if connect, login and a zero login status all succeed, otherwise null is
    // returned.
    std::unique_ptr<P2PClient> Viewer()
    {
        std::unique_ptr<P2PClient> c;
        Response r;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (P2PClient::Connect(address, kUid, kKey, &c) == 0 && c->Login(0, "admin", "admin", &r) == 0 &&
                r.status == 0) {
                return c;
            }
            std::this_thread::sleep_for(100ms);
        }
        return nullptr;
    }
};

// Frames as the viewers received them, for the baseline to send again.
struct Received {
    std::mutex mutex;
    std::vector<double> latencyMs;
    // Viewer 0's sizes stand for every viewer, since all eight receive the same stream; the
    // baseline replays them to each socket.
    std::vector<size_t> frameSizes;  // of one viewer
    uint64_t bytes = 0;
};

// CPU seconds per GB of writing the same frames to eight connected sockets.
double PlainTcpCpuPerGb(const std::vector<size_t> &frameSizes, uint64_t *bytesOut)
{
    // Eight connected stream pairs: p[0] is written by this thread and p[1] is drained by its own
    // reader thread.
    int pairs[kViewers][2];
    for (auto &p : pairs) {
        socketpair(AF_UNIX, SOCK_STREAM, 0, p);
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (auto &p : pairs) {
        readers.emplace_back([fd = p[1], &done] {
            std::vector<char> buf(1 << 16);
            // A reader ends when recv returns 0 once its write end is closed.
            while (recv(fd, buf.data(), buf.size(), 0) > 0) {
            }
            (void)done;
        });
    }
    std::vector<char> frame(1 << 20, 'x');
    uint64_t bytes = 0;
    timespec t0{};
    timespec t1{};
    // Thread CPU time counts only this writing thread, so the readers' work is left out of the
    // baseline.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    for (size_t size : frameSizes) {
        for (auto &p : pairs) {
            size_t off = 0;
            // Frames are capped at the 1 MiB filler buffer.
            const size_t len = std::min(size, frame.size());
            while (off < len) {
                const ssize_t n = send(p[0], frame.data() + off, len - off, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                off += static_cast<size_t>(n);
            }
            bytes += len;
        }
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    // Closing the write ends first gives every reader end-of-file, so the joins below return.
    for (auto &p : pairs) {
        close(p[0]);
    }
    done = true;
    for (auto &t : readers) {
        t.join();
    }
    for (auto &p : pairs) {
        close(p[1]);
    }
    *bytesOut = bytes;
    const double cpu = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
    // For example 0.5 s of CPU for 2e9 bytes gives 0.25 s per GB; 0 bytes gives 0.
    return bytes == 0 ? 0 : cpu / (static_cast<double>(bytes) / 1e9);
}

void BM_LiveFanOut8(benchmark::State &state)
{
    for (auto _ : state) {
        Camera cam;
        if (!cam.Start()) {
            state.SkipWithError("camsvc or linksvr did not start");
            return;
        }
        // One second for linksvr to settle before its idle memory is read.
        std::this_thread::sleep_for(1s);
        const double rssIdle = RssMiB(cam.linksvr.pid());

        std::vector<std::unique_ptr<P2PClient>> viewers;
        for (int i = 0; i < kViewers; ++i) {
            viewers.push_back(cam.Viewer());
            if (!viewers.back()) {
                state.SkipWithError("a viewer could not log in");
                return;
            }
            uint8_t body[12] = {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};  // main stream, video and audio
            Response r;
            // Each viewer must have its live start accepted with status 0, or the run is skipped.
            if (viewers.back()->Request(0x1001, body, sizeof(body), &r) != 0 || r.status != 0) {
                state.SkipWithError("live start refused");
                return;
            }
        }
        // Past the start-up key frame; then drop what queued up meanwhile, so
        // that only frames read as they arrive are timed.
        std::this_thread::sleep_for(1s);
        for (auto &v : viewers) {
            std::vector<uint8_t> stale;
            // A zero timeout returns only frames already queued; the loop ends at the first
            // non-zero return.
            while (v->ReadFrame(2, &stale, 0ms) == 0) {
            }
        }

        Received rx;
        // Taken after the drain so that login and start-up work are not in the CPU figure.
        const double cpu0 = ProcessCpuSeconds(cam.linksvr.pid());
        std::vector<std::thread> threads;
        const auto end = std::chrono::steady_clock::now() + kWatch;
        for (int i = 0; i < kViewers; ++i) {
            // i is copied per thread, so each thread reads only its own viewer.
            threads.emplace_back([&, i] {
                std::vector<uint8_t> frame;
                std::vector<double> lat;
                std::vector<size_t> sizes;
                uint64_t bytes = 0;
                while (std::chrono::steady_clock::now() < end) {
                    // The 100 ms timeout lets the loop recheck the deadline; frames under 16 bytes
                    // cannot hold the fields read below and are skipped.
                    if (viewers[i]->ReadFrame(2, &frame, 100ms) != 0 || frame.size() < 16) {
                        continue;
                    }
                    const int64_t now = MonotonicUs();
                    bytes += frame.size();
                    sizes.push_back(frame.size());
                    // Only frames with this magic give a latency sample; the millisecond timestamp
                    // at offset 8 is added to the epoch, e.g. epoch 1,000,000 us and timestamp 40
                    // give 1,040,000 us, and a receipt at 1,045,000 us records 5.0 ms.
                    if (Le32(frame.data()) == 0x46565848u) {
                        const int64_t sent = cam.epochUs + static_cast<int64_t>(Le32(frame.data() + 8)) * 1000;
                        lat.push_back(static_cast<double>(now - sent) / 1000.0);
                    }
                }
                // Each thread merges its results once at the end, so the read loop never waits on
                // the lock.
                std::lock_guard<std::mutex> lock(rx.mutex);
                rx.latencyMs.insert(rx.latencyMs.end(), lat.begin(), lat.end());
                rx.bytes += bytes;
                if (i == 0) {
                    rx.frameSizes = std::move(sizes);
                }
            });
        }
        std::this_thread::sleep_for(kWatch / 2);
        // Read while all eight viewers are streaming.
        const double rssViewing = RssMiB(cam.linksvr.pid());
        for (auto &t : threads) {
            t.join();
        }
        const double cpu = ProcessCpuSeconds(cam.linksvr.pid()) - cpu0;
        // Viewers are dropped only after the CPU reading, so disconnect work is not counted.
        viewers.clear();

        uint64_t baseBytes = 0;
        // The baseline runs after linksvr has been measured, so the two do not compete for CPU.
        const double baseCpuPerGb = PlainTcpCpuPerGb(rx.frameSizes, &baseBytes);
        const double cpuPerGb = rx.bytes == 0 ? 0 : cpu / (static_cast<double>(rx.bytes) / 1e9);

        state.counters["p50_ms"] = Percentile(rx.latencyMs, 0.50);
        state.counters["p99_ms"] = Percentile(rx.latencyMs, 0.99);
        state.counters["delivered_MB"] = static_cast<double>(rx.bytes) / 1e6;
        state.counters["linksvr_cpu_s_per_GB"] = cpuPerGb;
        state.counters["tcp_cpu_s_per_GB"] = baseCpuPerGb;
        state.counters["cpu_ratio_vs_tcp"] = baseCpuPerGb > 0 ? cpuPerGb / baseCpuPerGb : 0;
        state.counters["rss_idle_MiB"] = rssIdle;
        state.counters["rss_8_viewers_MiB"] = rssViewing;
        std::printf("live fan-out to %d viewers: latency p50 %.2f ms, p99 %.2f ms; linksvr %.1f CPU s/GB vs plain TCP "
                    "%.2f CPU s/GB (%.1fx); RSS %.1f MiB idle, %.1f MiB with %d viewers\n",
                    kViewers, Percentile(rx.latencyMs, 0.5), Percentile(rx.latencyMs, 0.99), cpuPerGb, baseCpuPerGb,
                    baseCpuPerGb > 0 ? cpuPerGb / baseCpuPerGb : 0.0, rssIdle, rssViewing, kViewers);
    }
}
BENCHMARK(BM_LiveFanOut8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// CPU cost of receiving the camera's three live streams through libdevnet,
// next to reading the same amount of the same frames from a plain socket.
//
// camsvc runs in its unpaced mode (--fast) in a child process; only the CPU
// time of this process (libdevnet's threads and the callbacks) is measured.
// The baseline child writes the identical wire messages into a loopback TCP
// socket that this process reads with plain recv calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"
#include "devnet_wire.h"
#include "libdevnet.h"
#include "media.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVideoFrames = 2500;  // per stream and iteration: 100 s of video

struct Environment {
    fs::path root;
    uint16_t port = 0;
    pid_t camsvc = -1;
    camsvc::Media media;
};

Environment g_env;

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0;
    close(fd);
    return ok ? ntohs(sa.sin_port) : 0;
}

bool StartCamsvc()
{
    char tmpl[] = "/tmp/bench_devnet.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        return false;
    }
    g_env.root = tmpl;
    g_env.port = FreePort();
    fs::create_directories(g_env.root / "conf");
    std::ofstream(g_env.root / "conf/config_net.ini") << "[netsvr]\nhttpport = " << g_env.port << "\n";
    std::ofstream(g_env.root / "conf/config_user.ini")
        << "[user0]\nusername = admin\npassword = bench\nauthtype = 15\n";

    const std::string env = "IPC_ROOT=" + g_env.root.string();
    const std::string log = (g_env.root / "camsvc.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    char *const argv[] = {const_cast<char *>(BENCH_CAMSVC_PATH), const_cast<char *>("--media"),
                          const_cast<char *>(BENCH_DATA_DIR), const_cast<char *>("--fast"), nullptr};
    char *const envp[] = {const_cast<char *>(env.c_str()), nullptr};
    const int rc = posix_spawn(&g_env.camsvc, BENCH_CAMSVC_PATH, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("listening on") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void StopCamsvc()
{
    if (g_env.camsvc > 0) {
        kill(g_env.camsvc, SIGTERM);
        waitpid(g_env.camsvc, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(g_env.root, ec);
}

// What one login received; the stream is stopped from its own callback once
// it has delivered kVideoFrames video frames.
struct Receiver {
    std::mutex mutex;
    std::condition_variable done;
    int video = 0;
    uint64_t bytes = 0;

    static int OnFrame(int handle, int /*type*/, unsigned char *data, int len, void *user)
    {
        auto *r = static_cast<Receiver *>(user);
        benchmark::DoNotOptimize(data[len - 1]);
        uint32_t magic = 0;
        std::memcpy(&magic, data, 4);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->bytes += static_cast<uint64_t>(len) + devnet::kHeaderSize;
        if (magic == VR_FRAME_MAGIC_VIDEO && ++r->video == kVideoFrames) {
            VR_NET_DEV_StopStream(handle);
            r->done.notify_all();
        }
        return 0;
    }
};

// Receives kVideoFrames video frames (and the audio between them) of all three
// streams; returns the bytes received and the CPU seconds this process used.
uint64_t ReceiveThroughDevnet(double *cpu)
{
    Receiver receivers[3];
    int handles[3] = {};
    for (uint32_t s = 0; s < 3; ++s) {
        VR_NET_DEV_Login(&handles[s], "admin", "bench", "127.0.0.1", g_env.port);
        VR_NET_DEV_SetStreamCallBack(handles[s], &Receiver::OnFrame, &receivers[s]);
    }
    const double c0 = ProcessCpuSeconds();  // logins and connections are not part of the figure
    for (uint32_t s = 0; s < 3; ++s) {
        VR_NET_DEV_STREAM_START_S start{};
        start.u32One = 1;
        start.u32Stream = s;
        start.u8Content = VR_NET_DEV_CONTENT_AV;
        VR_NET_DEV_StartStreamExt(handles[s], &start);
    }
    uint64_t bytes = 0;
    for (uint32_t s = 0; s < 3; ++s) {
        Receiver &r = receivers[s];
        std::unique_lock<std::mutex> lock(r.mutex);
        r.done.wait_for(lock, std::chrono::seconds(60), [&] { return r.video >= kVideoFrames; });
        bytes += r.bytes;
    }
    *cpu = ProcessCpuSeconds() - c0;
    for (uint32_t s = 0; s < 3; ++s) {
        VR_NET_DEV_Logout(handles[s]);
    }
    return bytes;
}

// The wire messages camsvc sends for the three streams, interleaved per frame
// slot as the three encoders produce them, until at least `bytes` bytes.
std::vector<uint8_t> SameBytes(uint64_t bytes)
{
    std::vector<uint8_t> out;
    out.reserve(bytes + (1 << 20));
    size_t pos[3] = {};
    uint32_t tick = 0;
    const uint8_t audioHead[4] = {0x00, 0x01, 0x50, 0x00};
    std::vector<uint8_t> audio(audioHead, audioHead + 4);
    audio.insert(audio.end(), g_env.media.g711.begin(), g_env.media.g711.begin() + 160);
    auto append = [&](uint32_t magic, const std::vector<uint8_t> &payload, uint32_t flag) {
        uint8_t fh[devnet::kFrameHeaderSize];
        devnet::PutU32(fh, magic);
        devnet::PutU32(fh + 4, static_cast<uint32_t>(payload.size()));
        devnet::PutU32(fh + 8, tick * 40);
        devnet::PutU32(fh + 12, flag);
        const camsvc::Message m =
            camsvc::MakeMessage(devnet::kFrame, 0, fh, sizeof(fh), payload.data(), payload.size());
        out.insert(out.end(), m->begin(), m->end());
    };
    while (out.size() < bytes) {
        for (size_t s = 0; s < 3; ++s) {
            const camsvc::VideoSample &v = g_env.media.video[s];
            append(VR_FRAME_MAGIC_VIDEO, v.frames[pos[s]], v.key[pos[s]] ? 1 : 0);
            pos[s] = (pos[s] + 1) % v.frames.size();
            append(VR_FRAME_MAGIC_AUDIO, audio, 0);
            append(VR_FRAME_MAGIC_AUDIO, audio, 0);
        }
        ++tick;
    }
    return out;
}

// A child process writes data into a loopback socket; this process reads it
// all with plain recv calls. Returns the CPU seconds of the reading.
double ReceiveFromPlainSocket(const std::vector<uint8_t> &data)
{
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    if (bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 || listen(lfd, 1) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        close(lfd);
        return 0;
    }
    const pid_t child = fork();
    if (child == 0) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0) {
            devnet::SendAll(fd, data.data(), data.size());
        }
        _exit(0);
    }
    const int fd = accept(lfd, nullptr, nullptr);
    close(lfd);
    std::vector<uint8_t> buf(1 << 20);
    const double c0 = ProcessCpuSeconds();
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) {
            break;
        }
        benchmark::DoNotOptimize(buf[static_cast<size_t>(n) - 1]);
    }
    const double cpu = ProcessCpuSeconds() - c0;
    close(fd);
    waitpid(child, nullptr, 0);
    return cpu;
}

void BM_ThreeStreamsDevnetVsPlainSocket(benchmark::State &state)
{
    double devnetNsPerMb = 0;
    double plainNsPerMb = 0;
    uint64_t total = 0;
    for (auto _ : state) {
        double devnetCpu = 0;
        const uint64_t bytes = ReceiveThroughDevnet(&devnetCpu);
        const std::vector<uint8_t> same = SameBytes(bytes);
        const double plainCpu = ReceiveFromPlainSocket(same);
        state.SetIterationTime(devnetCpu);
        devnetNsPerMb += devnetCpu * 1e9 / (static_cast<double>(bytes) / 1e6);
        plainNsPerMb += plainCpu * 1e9 / (static_cast<double>(same.size()) / 1e6);
        total += bytes;
    }
    const auto n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["devnet_cpu_ns_per_MB"] = devnetNsPerMb / n;
    state.counters["plain_cpu_ns_per_MB"] = plainNsPerMb / n;
    state.counters["ratio"] = devnetNsPerMb / plainNsPerMb;
}
BENCHMARK(BM_ThreeStreamsDevnetVsPlainSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    std::string error;
    if (!g_env.media.Load(BENCH_DATA_DIR, &error)) {
        (void)std::fprintf(stderr, "media: %s\n", error.c_str());
        return 1;
    }
    if (!StartCamsvc()) {
        (void)std::fprintf(stderr, "camsvc did not start\n");
        StopCamsvc();
        return 1;
    }
    VR_NET_DEV_Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VR_NET_DEV_DeInit();
    StopCamsvc();
    return 0;
}

// Recording search and playback through a running linksvr (with the camera
// simulator) in a temporary IPC root, driven by a logged-in client.
//
// The SD card holds a month (January 2020) of index files with 100 recordings
// a day, written directly in the index format (the searches read only the
// index), and one 20-second AVI recording made by sdcardgen for playback.
//
// Reported:
//  - BM_Roundtrip: an unsupported command, the baseline of every request;
//  - BM_MonthQuery, BM_ListDay, BM_ListMonth: time per request, per page and
//    the ratio to the baseline round trip;
//  - BM_PlaybackCpu: linksvr's CPU time per played minute of video, and its
//    CPU time per MB played against the same file uploaded as stored.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "p2p_client.h"
#include "vrtest.h"

namespace {

using Clock = std::chrono::steady_clock;
using vr::client::P2PClient;
using vr::client::Response;
using namespace std::chrono_literals;

// Written into config_platform.ini and also passed to P2PClient::Connect, so the two values must
// match.
constexpr char kUid[] = "BENCH-REC-0001";
constexpr char kKey[] = "bench-rec-key";
// Index entries written per day of January by WriteMonth.
constexpr int kPerDay = 100;
// Passed to sdcardgen as --seconds and also used to scale playback CPU time to one played minute.
constexpr uint32_t kPlaySeconds = 20;

// Appends v as four little-endian bytes, whatever the host byte order.
void PutLe32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(v >> (8 * i)));
    }
}

// Reads four little-endian bytes starting at off. The caller must ensure off + 4 <= b.size().
uint32_t Le32(const std::vector<uint8_t> &b, size_t off)
{
    return static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
           static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

// Each word becomes four little-endian bytes. For example, Words({2020, 1}) gives e4 07 00 00 01
// 00 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
    }
    return b;
}

// Appends 8 bytes: the year as 16-bit little-endian, month, day, hour, minute, second and a zero
// byte. second counts from midnight: 86399 gives 23, 59, 59.
void PutDateTime(std::vector<uint8_t> &b, int y, int m, int d, uint32_t second)
{
    const uint8_t bytes[8] = {static_cast<uint8_t>(y),
                              static_cast<uint8_t>(y >> 8),
                              static_cast<uint8_t>(m),
                              static_cast<uint8_t>(d),
                              static_cast<uint8_t>(second / 3600),
                              static_cast<uint8_t>(second / 60 % 60),
                              static_cast<uint8_t>(second % 60),
                              0};
    b.insert(b.end(), bytes, bytes + 8);
}

// linksvr and the camera simulator with a sample configuration, and one client.
class Server {
public:
    // Start-up order: configuration, index files and the recording first, then camsvc, waiting
    // until its ctl command succeeds, then linksvr, then login. The first failure returns false,
    // and the destructor stops whatever had started.
    bool Start()
    {
        using vrtest::WriteFile;
        const uint16_t camPort = vrtest::FreeTcpPort();
        p2pPort_ = vrtest::FreeTcpPort();
        // Three users are written. Only admin/admin123 is used, for the login below.
        WriteFile(dir_.Make("conf/config_user.ini"),
                  "[user0]\nusername = \"admin\"\npassword = \"admin123\"\nauthtype = 15\n"
                  "[user1]\nusername = \"oper\"\npassword = \"oper456\"\nauthtype = 3\n"
                  "[user2]\nusername = \"guest\"\npassword = \"guest789\"\nauthtype = 1\n");
        WriteFile(dir_.Make("conf/config_net.ini"), "[netsvr]\nhttpport = " + std::to_string(camPort) + "\n");
        WriteFile(dir_.Make("conf/config_platform.ini"),
                  "[varocfg]\nvarouuid = " + std::string(kUid) +
                      "\nvarosvraddr = 127.0.0.1:" + std::to_string(p2pPort_) + "\nvarocrckey = " + kKey +
                      "\nvaropuship = \"\"\nvaromode = 0\n");
        WriteFile(dir_.Make("conf/config_devtypese.ini"),
                  "[customcfg]\nlamp_flag = 0\ninput_alarm_flag = 0\n");
        WriteFile(dir_.Make("conf/TZ"), "STD-8\n");
        WriteMonth();
        if (!GenerateRecording()) {
            return false;
        }

        // IPC_ROOT points both processes at the temporary directory that holds the configuration
        // and the SD card tree.
        const std::map<std::string, std::string> env{{"IPC_ROOT", dir_.path().string()}};
        if (!camsvc_.Start({vrtest::BinPath("camsvc").string(), "--media", vrtest::DataPath("").string()},
                           env, dir_.Make("camsvc.log"))) {
            return false;
        }
        const std::string ctl = "IPC_ROOT='" + dir_.path().string() + "' '" +
                                vrtest::BinPath("camsvc").string() + "' ctl state > /dev/null 2>&1";
        // Polls the ctl state command for up to 10 s until it exits with 0, so linksvr starts only
        // after camsvc answers.
        if (!vrtest::WaitUntil([&] { return std::system(ctl.c_str()) == 0; }, 10s)) {
            return false;
        }
        // Startup is treated as finished only once linksvr prints a line containing
        // uAlarmPushHandle=.
        if (!linksvr_.Start({vrtest::BinPath("linksvr").string()}, env, dir_.Make("linksvr.log")) ||
            !linksvr_.WaitForOutput("uAlarmPushHandle=", 10s)) {
            return false;
        }
        // Each attempt drops the previous client and reconnects. An attempt succeeds only when
        // connect returns 0, login returns 0 and the login status is 0.
        return vrtest::WaitUntil(
            [&] {
                client_.reset();
                Response r;
                return P2PClient::Connect("127.0.0.1:" + std::to_string(p2pPort_), kUid, kKey, &client_) ==
                           0 &&
                       client_->Login(0, "admin", "admin123", &r, 2s) == 0 && r.status == 0;
            },
            10s);
    }

    ~Server()
    {
        // The client is closed before linksvr stops, and linksvr stops before camsvc.
        client_.reset();
        linksvr_.Stop();
        camsvc_.Stop();
    }

    P2PClient &client() { return *client_; }
    uint32_t playStart() const { return playStart_; }

    // linksvr's CPU time (user + system) in seconds.
    double ServerCpu() const
    {
        // The command name in /proc/<pid>/stat is in parentheses and can contain spaces, so
        // parsing starts after the last ')'. If the file cannot be read or parsed, the result is
        // 0.
        std::ifstream stat("/proc/" + std::to_string(linksvr_.pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) {
            return 0;
        }
        // Fields after the command: state is field 3; utime and stime are 14 and 15.
        std::vector<std::string> fields;
        // close + 2 skips ") ". fields[k] is stat field k + 3, so fields[11] and fields[12] are
        // fields 14 and 15.
        size_t pos = close + 2;
        while (pos < text.size() && fields.size() < 13) {
            const size_t sp = text.find(' ', pos);
            fields.push_back(text.substr(pos, sp - pos));
            pos = sp == std::string::npos ? text.size() : sp + 1;
        }
        if (fields.size() < 13) {
            return 0;
        }
        // Clock ticks are converted to seconds. For example, 250 ticks at 100 ticks per second is
        // 2.5 s.
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
    }

private:
    // January 2020: 100 two-minute recordings a day, mixed event types.
    void WriteMonth()
    {
        // Each day's recdata.db holds kPerDay 144-byte records: a NUL-padded 128-byte path, then
        // four little-endian words (type, start, end, and 3000000 + i). Only the index is written,
        // not the AVI files it names.
        for (int d = 1; d <= 31; ++d) {
            char day[16];
            std::snprintf(day, sizeof(day), "%04d%02d%02d", 2020, 1, d);
            const std::string dir = (dir_.path() / "tmpfs/sd" / day).string();
            std::string index;
            for (int i = 0; i < kPerDay; ++i) {
                // Start times step by 864 s, so 100 recordings span the day: i = 0 starts at 30 s
                // and i = 99 at 85566 s, ending at 85686 s, before midnight.
                const uint32_t start = static_cast<uint32_t>(i * 864 + 30);
                std::string path =
                    dir + "/" + std::to_string(start) + "_" + std::to_string(1 + i % 4) + ".avi";
                // Pads the path with NUL bytes to the fixed 128-byte field. A longer path would be
                // cut to 128 bytes.
                path.resize(128, '\0');
                index += path;
                PutLe32(index, static_cast<uint32_t>(1 + i % 4));
                PutLe32(index, start);
                PutLe32(index, start + 120);
                PutLe32(index, 3000000u + static_cast<uint32_t>(i));
            }
            vrtest::WriteFile(dir_.Make(std::string("tmpfs/sd/") + day + "/recdata.db"), index);
        }
    }

    // Produces the one playback recording on 2020-02-01, then reads its start second from the
    // first index record. That record has the same layout as in WriteMonth: bytes 128 to 143 hold
    // the type, then the start at offset 4.
    bool GenerateRecording()
    {
        const std::string cmd =
            "'" + vrtest::BinPath("sdcardgen").string() + "' --root '" + dir_.path().string() +
            "' --media '" + vrtest::DataPath("").string() +
            "' --month 2020-02 --days 1 --per-day 1 --format avi --no-midnight --seconds " +
            std::to_string(kPlaySeconds) + " > /dev/null";
        if (std::system(cmd.c_str()) != 0) {
            return false;
        }
        const std::string raw = vrtest::ReadFile(dir_.path() / "tmpfs/sd/20200201/recdata.db");
        if (raw.size() < 144) {
            return false;
        }
        const std::vector<uint8_t> tail(raw.begin() + 128, raw.begin() + 144);
        playStart_ = Le32(tail, 4);
        return true;
    }

    // Declared first, so it is destroyed after the processes and the client.
    vrtest::TempDir dir_;
    uint16_t p2pPort_ = 0;
    vrtest::Process camsvc_;
    vrtest::Process linksvr_;
    std::unique_ptr<P2PClient> client_;
    uint32_t playStart_ = 0;
};

// Owned here and deleted at the end of main. Null if startup failed.
Server *g_server = nullptr;
// Set by BM_Roundtrip. While it is 0, the other benchmarks report no x_roundtrip.
double g_roundtripMs = 0;

// The running server, started on first use; null (and the benchmark skipped)
// when it cannot start.
Server *TheServer(benchmark::State &state)
{
    // Startup is attempted only once per process. If it fails, the unique_ptr destroys the partly
    // started Server, and every later benchmark is skipped.
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto server = std::make_unique<Server>();
        if (server->Start()) {
            g_server = server.release();
        }
    }
    if (g_server == nullptr) {
        state.SkipWithError("cannot start camsvc and linksvr (are they and sdcardgen built?)");
    }
    return g_server;
}

// Sends a request and collects its responses until a list's end flag; returns
// the number of responses, or -1 on an error.
int Exchange(P2PClient &c, uint32_t cmd, const std::vector<uint8_t> &body, bool list)
{
    if (c.Send(cmd, body.data(), body.size()) != 0) {
        return -1;
    }
    // n counts responses. A non-list request returns 1 after its first response, whatever that
    // response's status. A list keeps waiting for more responses until the status is non-zero or a
    // body of at least 12 bytes has a non-zero byte 8.
    for (int n = 1;; ++n) {
        Response r;
        if (c.WaitResponse(cmd, &r, 10s) != 0) {
            return -1;
        }
        if (!list || r.status != 0 || (r.body.size() >= 12 && r.body[8] != 0)) {
            return n;
        }
    }
}

void ReportRequest(benchmark::State &state, int pagesPerRequest)
{
    const double iterations = static_cast<double>(state.iterations());
    // Wall milliseconds per request, from the total stored by RunRequests. For example, 2 s over
    // 1000 iterations gives 2 ms.
    const double perRequestMs = iterations > 0 ? 1e3 * state.counters["seconds"] / iterations : 0;
    state.counters.erase("seconds");
    state.counters["ms_per_request"] = perRequestMs;
    if (pagesPerRequest > 0) {
        state.counters["pages"] = pagesPerRequest;
        // For example, 2 ms for 4 pages gives 0.5 ms per page.
        state.counters["ms_per_page"] = perRequestMs / pagesPerRequest;
    }
    if (g_roundtripMs > 0) {
        state.counters["x_roundtrip"] = perRequestMs / g_roundtripMs;
    }
}

void RunRequests(benchmark::State &state, uint32_t cmd, const std::vector<uint8_t> &body, bool list)
{
    Server *s = TheServer(state);
    if (s == nullptr) {
        return;
    }
    // Holds the response count of the last iteration only. Every iteration sends the same request.
    int pages = 0;
    // Wall time is measured around the whole loop because the work is done in linksvr, not in this
    // process.
    const auto begin = Clock::now();
    for (auto _ : state) {
        pages = Exchange(s->client(), cmd, body, list);
        if (pages < 0) {
            state.SkipWithError("request failed");
            return;
        }
    }
    // Stored temporarily as a counter. ReportRequest replaces it with the derived counters.
    state.counters["seconds"] = std::chrono::duration<double>(Clock::now() - begin).count();
    ReportRequest(state, list ? pages : 0);
}

void BM_Roundtrip(benchmark::State &state)
{
    RunRequests(state, 0x412C, Words({0}), false);  // unsupported: answered at once with status -1
    // Registration order runs this benchmark first, so the list and query benchmarks can report
    // their ratio to it.
    g_roundtripMs = state.counters["ms_per_request"];
    // On a later run of this benchmark g_roundtripMs is already set, and ReportRequest would
    // otherwise add a ratio of the round trip to itself.
    state.counters.erase("x_roundtrip");
}

void BM_MonthQuery(benchmark::State &state)
{
    // The body is the year and the month as two words.
    RunRequests(state, 0x2000, Words({2020, 1}), false);
}

// A 24-byte body: a zero word, the start at 00:00:00 of firstDay, the end at 23:59:59 of lastDay
// (all January 2020), and four zero bytes.
std::vector<uint8_t> ListBody(int firstDay, int lastDay)
{
    std::vector<uint8_t> b = Words({0});
    PutDateTime(b, 2020, 1, firstDay, 0);
    PutDateTime(b, 2020, 1, lastDay, 86399);
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

// Arg 0: oldest first (0x2001), 1: newest first (0x412D).
void BM_ListDay(benchmark::State &state)
{
    RunRequests(state, state.range(0) == 0 ? 0x2001 : 0x412D, ListBody(15, 15), true);
}

void BM_ListMonth(benchmark::State &state)
{
    // Covers the whole month: 31 days of 100 entries each, 3100 in all.
    RunRequests(state, state.range(0) == 0 ? 0x2001 : 0x412D, ListBody(1, 31), true);
}

// Server CPU time of one whole upload of the playback recording and its bytes.
bool UploadOnce(P2PClient &c, uint32_t start, uint64_t *bytes)
{
    // The body is a zero word followed by the recording's start on 2020-02-01. Bytes accumulate
    // into *bytes, so the caller must zero it first.
    std::vector<uint8_t> body = Words({0});
    PutDateTime(body, 2020, 2, 1, start);
    Response r;
    if (c.Request(0x4122, body.data(), body.size(), &r) != 0 || r.status != 0) {
        return false;
    }
    for (;;) {
        std::vector<uint8_t> packet;
        // Each packet must arrive within 3 s and have at least 12 bytes. The upload ends with the
        // packet whose byte 8 is 2, and that packet's bytes are counted too.
        if (c.ReadFrame(5, &packet, 3s) != 0 || packet.size() < 12) {
            return false;
        }
        *bytes += packet.size();
        if (packet[8] == 2) {
            return true;
        }
    }
}

void BM_PlaybackCpu(benchmark::State &state)
{
    Server *s = TheServer(state);
    if (s == nullptr) {
        return;
    }
    P2PClient &c = s->client();
    for (auto _ : state) {
        // The baseline: the same file sent as it is stored (upload, no frame
        // handling, no pacing), repeated until the CPU clock has something to show.
        constexpr int kUploads = 20;
        // Totals all 20 uploads. Only the ratio of CPU time to bytes is used, so the upload count
        // cancels out.
        uint64_t upBytes = 0;
        double cpu0 = s->ServerCpu();
        for (int i = 0; i < kUploads; ++i) {
            if (!UploadOnce(c, s->playStart(), &upBytes)) {
                state.SkipWithError("upload failed");
                return;
            }
        }
        const double upCpu = s->ServerCpu() - cpu0;

        // The body is a zero word, the bytes 1 and 0, and the recording's start time.
        std::vector<uint8_t> body = Words({0});
        body.push_back(1);
        body.push_back(0);
        PutDateTime(body, 2020, 2, 1, s->playStart());
        cpu0 = s->ServerCpu();
        // The clock starts before the request, so played_s also includes the time until playback
        // is accepted.
        const auto begin = Clock::now();
        Response r;
        if (c.Request(0x2003, body.data(), body.size(), &r) != 0 || r.status != 0) {
            state.SkipWithError("play refused");
            return;
        }
        uint64_t pbBytes = 0;
        for (;;) {
            std::vector<uint8_t> frame;
            if (c.ReadFrame(3, &frame, 3s) != 0) {
                state.SkipWithError("playback stalled");
                return;
            }
            pbBytes += frame.size();
            // Playback ends at the first frame whose leading little-endian word is 0x46000000.
            // That frame is included in pbBytes.
            if (frame.size() >= 4 && Le32(frame, 0) == 0x46000000) {
                break;
            }
        }
        const double played = std::chrono::duration<double>(Clock::now() - begin).count();
        const double pbCpu = s->ServerCpu() - cpu0;
        // CPU seconds per decimal MB. For example, 0.05 s of CPU over 2.5e6 bytes gives 0.02 s/MB,
        // reported as 20 ms.
        const double pbPerMB = pbCpu / (static_cast<double>(pbBytes) / 1e6);
        const double upPerMB = upCpu / (static_cast<double>(upBytes) / 1e6);
        state.counters["played_s"] = played;
        // Scales from kPlaySeconds to one minute. For example, 0.1 s of CPU over 20 s of playback
        // gives 1e3 * 0.1 * 60 / 20 = 300 ms.
        state.counters["cpu_ms_per_played_min"] = 1e3 * pbCpu * 60.0 / static_cast<double>(kPlaySeconds);
        state.counters["pb_cpu_ms_per_MB"] = 1e3 * pbPerMB;
        state.counters["upload_cpu_ms_per_MB"] = 1e3 * upPerMB;
        // Reported as 0 when the upload shows no CPU time, which avoids dividing by zero.
        state.counters["x_upload"] = upPerMB > 0 ? pbPerMB / upPerMB : 0;
    }
}

// Real time is used because the measured work happens in linksvr while this thread waits. Each
// benchmark runs for at least 1 s.
BENCHMARK(BM_Roundtrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MonthQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ListDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ListMonth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// A single pass: each iteration already makes 20 uploads and plays 20 s of video.
BENCHMARK(BM_PlaybackCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Deleting the server stops linksvr and camsvc through ~Server. Nothing is deleted when
    // startup failed.
    delete g_server;
    return 0;
}

// Throughput of the frame ring: one put and one get of a frame per iteration, into
// and out of a ring of the size each live-view client gets (409600 bytes).
//
// Baseline: the same bytes copied twice with memcpy, source -> staging area ->
// destination, where the staging area is as large as the ring and the copy position
// advances through it frame by frame just as the ring's positions do. A put and a
// get cannot copy less than that (every byte goes in and comes out once), so the
// ratio ring/memcpy shows exactly what the ring's bookkeeping, its acquire/release
// position updates and its split copies at the wrap cost on top of the copying.
//
// After the usual table the program prints one line per frame size:
//   ratio ring/memcpy 16KB = 0.97x   (throughput of the ring / throughput of memcpy)
// Run with --benchmark_repetitions=5 on a busy machine for steadier figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ring/vr_ring.h"

namespace {

constexpr uint32_t kRingSize = 409600;

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return v;
}

void BM_RingPutGet(benchmark::State &state)
{
    const auto frame = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> src = Pattern(frame);
    std::vector<uint8_t> dst(frame);
    VR_RING_BUF_S *ring = nullptr;
    if (VR_RING_BufferInit(&ring, kRingSize) != 0) {
        state.SkipWithError("VR_RING_BufferInit failed");
        return;
    }
    for (auto _ : state) {
        if (VR_RING_BufferPut(ring, src.data(), frame) != 0 ||
            VR_RING_BufferGet(ring, dst.data(), frame) != 0) {
            state.SkipWithError("ring put/get failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    VR_RING_BufferDeInit(ring);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame);
}

void BM_MemcpyTwice(benchmark::State &state)
{
    const auto frame = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> src = Pattern(frame);
    std::vector<uint8_t> dst(frame);
    std::vector<uint8_t> staging(kRingSize);
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + frame > staging.size()) {
            pos = 0;
        }
        std::memcpy(staging.data() + pos, src.data(), frame);
        benchmark::ClobberMemory();
        std::memcpy(dst.data(), staging.data() + pos, frame);
        pos += frame;
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame));
}

// Each ring run directly follows the baseline run of the same frame size, so that
// both see the same load on a shared machine.
void RegisterPairs()
{
    for (int64_t frame : {int64_t{1024}, int64_t{16 * 1024}, int64_t{100 * 1024}}) {
        benchmark::RegisterBenchmark("BM_MemcpyTwice", BM_MemcpyTwice)->Arg(frame);
        benchmark::RegisterBenchmark("BM_RingPutGet", BM_RingPutGet)->Arg(frame);
    }
}

// The console table, then the ring/memcpy ratio of each frame size from the CPU
// time per iteration of the runs of this same program run (the "mean" aggregate
// when repetitions are asked for, else the single run). CPU time leaves out the
// time the benchmark thread spent descheduled by other processes.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type == Run::RT_Iteration || mean) {
                const long frame = std::strtol(run.run_name.args.c_str(), nullptr, 10);
                Time &t = times_[run.run_name.function_name][frame];
                (mean ? t.mean : t.single) = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto &ring = times_["BM_RingPutGet"];
        const auto &copy = times_["BM_MemcpyTwice"];
        for (const auto &[frame, r] : ring) {
            const auto c = copy.find(frame);
            if (c == copy.end() || r.Get() <= 0 || c->second.Get() <= 0) {
                continue;
            }
            std::printf("ratio ring/memcpy %ldKB = %.2fx\n", frame / 1024, c->second.Get() / r.Get());
        }
        std::fflush(stdout);
    }

private:
    struct Time {
        double single = 0;
        double mean = 0;
        double Get() const { return mean > 0 ? mean : single; }
    };
    std::map<std::string, std::map<long, Time>> times_;  // function -> frame size -> time
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RegisterPairs();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Throughput of the recording writers and readers for a 60 s main-stream
// recording (1280x720 H.264 at 25 fps with G.711 audio every 20 ms), next to
// plain fwrite/fread of the same bytes in the same pieces. The writers flush
// every video frame to the file, as recording needs; the baseline does not.
// Rates are taken over the process's CPU time (user and kernel): the files land
// in the page cache, so the work is the system calls and copies, and CPU time
// stays comparable on a machine shared with other jobs. Ratios against the
// baseline are printed at the end of the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "record/avi_file.h"
#include "record/h264_file.h"
#include "sample_media.h"

namespace {

// One media unit of the recording in time order: a video frame or a 20 ms audio piece. data points
// into Recording::media, which is not changed after loading, so the pointer stays valid while the
// Recording lives.
struct Piece {
    bool video;
    bool key;
    uint32_t timeMs;
    const std::vector<uint8_t> *data;
};

// Built once and shared by every benchmark. h264Blocks is parallel to pieces: block i holds piece
// i. payloadBytes counts only the media bytes, without any chunk or frame headers, so all six
// benchmarks report rates over the same byte count.
struct Recording {
    vrrec::SampleMedia media;
    std::vector<Piece> pieces;                     // 60 s in time order
    std::vector<std::vector<uint8_t>> h264Blocks;  // frame header + payload
    uint64_t payloadBytes = 0;
    std::string dir;

    Recording()
    {
        std::string error;
        // A failed load ends the whole process, because no benchmark can run without the media.
        if (!vrrec::LoadSampleMedia(VR_BENCH_DATA_DIR, "main", vrrec::kAudioG711, media, error)) {
            std::fprintf(stderr, "bench_record: %s\n", error.c_str());
            std::exit(1);
        }
        // 60 s at 25 fps gives 1500 video frames at i*40 ms (0 to 59960 ms), each followed by
        // audio at i*40 and i*40+20 ms, so there are 4500 pieces in all. The sample frames and
        // audio pieces are reused cyclically through the modulo.
        for (uint32_t i = 0; i < 60 * 25; ++i) {
            const vrrec::AccessUnit &au = media.video[i % media.video.size()];
            pieces.push_back({true, au.bKey, i * 40, &au.bytes});
            for (uint32_t a = 0; a < 2; ++a) {
                pieces.push_back(
                    {false, false, i * 40 + a * 20, &media.audio[(2 * i + a) % media.audio.size()]});
            }
        }
        for (const Piece &p : pieces) {
            payloadBytes += p.data->size();
            // Each block is a 16-byte header of four 32-bit words in host byte order, followed by
            // the payload. The fourth word is 1 only for key video frames, because audio pieces
            // always have key false.
            std::vector<uint8_t> block(16 + p.data->size());
            const uint32_t head[4] = {p.video ? H264_MAGIC_VIDEO : H264_MAGIC_AUDIO,
                                      static_cast<uint32_t>(p.data->size()), p.timeMs, p.key ? 1u : 0u};
            std::memcpy(block.data(), head, 16);
            std::memcpy(block.data() + 16, p.data->data(), p.data->size());
            h264Blocks.push_back(std::move(block));
        }
        // TMPDIR is used when it is set and not empty, otherwise /tmp. mkdtemp replaces the XXXXXX
        // in place in the string's own buffer.
        const char *tmp = std::getenv("TMPDIR");
        std::string templ =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/bench_record.XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = templ;
    }
    // Removes the three files the benchmarks may write. unlink results are ignored, so a file that
    // a filtered run never wrote does no harm, and rmdir then finds the directory empty.
    ~Recording()
    {
        for (const char *name : {"/plain.bin", "/rec.avi", "/rec.264"}) {
            ::unlink((dir + name).c_str());
        }
        ::rmdir(dir.c_str());
    }
};

// The function-local static is constructed on the first call. Each benchmark calls this before its
// timing loop, so loading and building the blocks are never timed. The destructor runs at process
// exit.
Recording &Rec()
{
    static Recording rec;
    return rec;
}

// The bytes an AVI file of the recording holds: chunk header and payload per frame.
void BM_PlainFwrite(benchmark::State &state)
{
    Recording &rec = Rec();
    const std::string path = rec.dir + "/plain.bin";
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "wb");
        // Per piece, one 8-byte header (an id word chosen by video or audio, then the size) and
        // the payload, as two fwrite calls. There is no flush until fclose.
        for (const Piece &p : rec.pieces) {
            const uint32_t head[2] = {p.video ? 0x63643030u : 0x62773130u,
                                      static_cast<uint32_t>(p.data->size())};
            std::fwrite(head, 1, sizeof head, f);
            std::fwrite(p.data->data(), 1, p.data->size(), f);
        }
        std::fclose(f);
    }
    // Bytes are iterations times payloadBytes, with headers left out, so this rate is directly
    // comparable with the writers' rates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rec.payloadBytes));
}

void BM_AviWrite(benchmark::State &state)
{
    Recording &rec = Rec();
    const std::string path = rec.dir + "/rec.avi";
    const AVI_VIDEO_PARAM_S video{AVI_VCODEC_H264, 25, 1280, 720};
    const AVI_AUDIO_PARAM_S audio{AVI_ACODEC_G711, 1, 8000, 8000, 1, 8};
    for (auto _ : state) {
        AVI_WRITER_S *w = nullptr;
        // Each iteration rewrites rec.avi from scratch in the order create, set both stream
        // parameters, begin, write every frame, end, destroy.
        AVI_CreateWriter(&w, path.c_str());
        AVI_SetVideoStreamParams(w, &video);
        AVI_SetAudioStreamParams(w, &audio);
        AVI_BeginWriting(w);
        for (const Piece &p : rec.pieces) {
            // A video key frame maps to AVI_FRAME_VIDEO_KEY, any other video frame to
            // AVI_FRAME_VIDEO, and every audio piece to AVI_FRAME_AUDIO.
            const uint32_t type = p.video ? (p.key ? AVI_FRAME_VIDEO_KEY : AVI_FRAME_VIDEO) : AVI_FRAME_AUDIO;
            if (AVI_WriteFrame(w, p.data->data(), static_cast<uint32_t>(p.data->size()), type, p.timeMs) !=
                0) {
                state.SkipWithError("AVI_WriteFrame failed");
                break;
            }
        }
        // Also reached after a failed write, so the writer is always ended and destroyed.
        AVI_EndWriting(w);
        AVI_DestroyWriter(w);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rec.payloadBytes));
}

void BM_H264Write(benchmark::State &state)
{
    Recording &rec = Rec();
    const std::string path = rec.dir + "/rec.264";
    const H264_STREAM_PARAM_S params{25, 1280, 720, 0};
    for (auto _ : state) {
        H264_WRITER_S *w = nullptr;
        H264_CreateWriter(&w, path.c_str());
        H264_SetVAStreamParams(w, &params);
        H264_BeginWriting(w);
        // An index loop is used because pieces[i] and h264Blocks[i] are read together.
        for (size_t i = 0; i < rec.pieces.size(); ++i) {
            const Piece &p = rec.pieces[i];
            const std::vector<uint8_t> &b = rec.h264Blocks[i];
            // The whole prebuilt block goes to the writer, including its 16-byte header. The time,
            // magic and key flag are also passed as arguments.
            if (H264_WriteFrame(w, b.data(), static_cast<uint32_t>(b.size()), p.timeMs,
                                p.video ? H264_MAGIC_VIDEO : H264_MAGIC_AUDIO, p.key ? 1 : 0) != 0) {
                state.SkipWithError("H264_WriteFrame failed");
                break;
            }
        }
        // After the last frame, a 16-byte header with H264_MAGIC_INDEX is written as one more
        // frame. BM_H264Read stops at this frame and does not count it.
        const uint32_t header[4] = {H264_MAGIC_INDEX, H264_INDEX_SIZE, 100000, 0};
        H264_WriteFrame(w, reinterpret_cast<const uint8_t *>(header), 16, 0, H264_MAGIC_INDEX, 0);
        H264_EndWriting(w);
        H264_DestroyWriter(w);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rec.payloadBytes));
}

// Reads the AVI file's chunks with fread in the same pieces the reader uses.
void BM_PlainFread(benchmark::State &state)
{
    Recording &rec = Rec();
    const std::string path = rec.dir + "/plain.bin";
    {
        // Writes plain.bin itself, outside the timing loop, so the read baseline does not depend
        // on BM_PlainFwrite having run.
        FILE *f = std::fopen(path.c_str(), "wb");
        for (const Piece &p : rec.pieces) {
            const uint32_t head[2] = {p.video ? 0x63643030u : 0x62773130u,
                                      static_cast<uint32_t>(p.data->size())};
            std::fwrite(head, 1, sizeof head, f);
            std::fwrite(p.data->data(), 1, p.data->size(), f);
        }
        std::fclose(f);
    }
    std::vector<uint8_t> buf(VR_REC_FRAME_BUF_SIZE);
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        uint32_t head[2];
        // Reads each chunk as a header fread and then a payload fread. The loop stops at end of
        // file, on a short read, or on a chunk larger than buf.
        while (std::fread(head, 1, sizeof head, f) == sizeof head && head[1] <= buf.size() &&
               std::fread(buf.data(), 1, head[1], f) == head[1]) {
            benchmark::DoNotOptimize(buf.data());
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rec.payloadBytes));
}

void BM_AviRead(benchmark::State &state)
{
    Recording &rec = Rec();
    const std::string path = rec.dir + "/rec.avi";
    for (auto _ : state) {
        AVI_READER_S *r = nullptr;
        // rec.avi must already exist. Registration order runs BM_AviWrite before this benchmark.
        if (AVI_CreateReaderEx(&r, path.c_str(), 1) != 0) {
            state.SkipWithError("run BM_AviWrite first");
            break;
        }
        AVI_FRAME_S f{};
        uint64_t frames = 0;
        while (AVI_ReadFrame(r, &f, 1) == 0) {
            benchmark::DoNotOptimize(f.pData);
            ++frames;
        }
        AVI_DestroyReader(r, 1);
        // Checks that the full recording (4500 pieces) was read, not just part of it.
        if (frames != rec.pieces.size()) {
            state.SkipWithError("frame count differs");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rec.payloadBytes));
}

void BM_H264Read(benchmark::State &state)
{
    Recording &rec = Rec();
    const std::string path = rec.dir + "/rec.264";
    for (auto _ : state) {
        H264_READER_S *r = nullptr;
        if (H264_CreateReader(&r, path.c_str(), 1) != 0) {
            state.SkipWithError("run BM_H264Write first");
            break;
        }
        H264_FRAME_S f{};
        uint64_t frames = 0;
        // Reading stops on a non-zero return or at the index frame, so only the 4500 media frames
        // are counted.
        while (H264_ReadFrame(r, &f, 1) == 0 && f.u32Magic != H264_MAGIC_INDEX) {
            benchmark::DoNotOptimize(f.pData);
            ++frames;
        }
        H264_DestroyReader(r, 1);
        if (frames != rec.pieces.size()) {
            state.SkipWithError("frame count differs");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rec.payloadBytes));
}

// Benchmarks run in registration order: writers first, then the readers, which read the writers'
// files.
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264Read)->Unit(benchmark::kMillisecond);

// Console output plus the throughput ratios against the stdio baselines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    // The console table is printed first, then the rates are collected from the bytes_per_second
    // counter that SetBytesProcessed produces. Runs that errored are ignored.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Per benchmark: the median when repetitions are aggregated, else the mean
        // of the runs.
        for (const Run &run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end() || run.error_occurred) {
                continue;
            }
            // Keyed by function name, so every repetition and aggregate of one benchmark feeds the
            // same Rate.
            Rate &rate = rates_[run.run_name.function_name];
            // Of the aggregates only the median is kept. Mean, stddev and the others are skipped.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    rate.median = it->second.value;
                }
            } else {
                rate.sum += it->second.value;
                ++rate.runs;
            }
        }
    }

    // The ratios print after the table. A pair is skipped when either benchmark has no rate
    // (filtered out or errored) or the baseline is 0. For example, 300e6 against 1200e6 bytes/s
    // prints 0.25 (300 vs 1200 MB/s).
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::pair<const char *, const char *> pairs[] = {{"BM_AviWrite", "BM_PlainFwrite"},
                                                               {"BM_H264Write", "BM_PlainFwrite"},
                                                               {"BM_AviRead", "BM_PlainFread"},
                                                               {"BM_H264Read", "BM_PlainFread"}};
        for (const auto &[name, base] : pairs) {
            const auto a = rates_.find(name);
            const auto b = rates_.find(base);
            if (a != rates_.end() && b != rates_.end() && b->second.Value() > 0) {
                std::printf("ratio %s / %s = %.2f (%.0f vs %.0f MB/s)\n", name, base,
                            a->second.Value() / b->second.Value(), a->second.Value() / 1e6,
                            b->second.Value() / 1e6);
            }
        }
    }

private:
    // Value prefers the median, then the mean of the plain runs, then 0. With repetitions, both
    // exist and the median wins.
    struct Rate {
        double median = 0;
        double sum = 0;
        int runs = 0;
        double Value() const { return median > 0 ? median : (runs > 0 ? sum / runs : 0); }
    };
    std::map<std::string, Rate> rates_;
};

}  // namespace

int main(int argc, char **argv)
{
    // Initialize removes the flags it recognizes from argv. Anything left over makes the program
    // exit with 1 before any benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // A custom reporter is passed so that Finalize can print the ratios.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

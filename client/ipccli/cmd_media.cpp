// Live view and talk steps of ipccli.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "commands.h"
#include "libp2papi.h"

namespace ipccli {
namespace {

using vr::client::Ms;
using vr::client::Response;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLiveStart = 0x1001;
constexpr uint32_t kLiveStop = 0x1002;
constexpr uint32_t kTalkStart = 0x1011;
constexpr uint32_t kTalkStop = 0x1012;

// Arguments were checked before the session started; this only converts them.
long Arg(const std::string &text) { return std::strtol(text.c_str(), nullptr, 10); }

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words) {
        PutLe32(b, w);
    }
    return b;
}

// Sends a request and insists on status 0.
int Expect(Context &ctx, const char *step, uint32_t cmd, const std::vector<uint8_t> &body, Response *r)
{
    const int rc = ctx.client.Request(cmd, body.data(), body.size(), r, ctx.timeout);
    if (rc != VR_P2P_OK) {
        return Failed(step, rc);
    }
    if (r->status != 0) {
        (void)std::fprintf(stderr, "ipccli: %s refused (status %d)\n", step, r->status);
        return kExitStep;
    }
    return kExitOk;
}

// live STREAM TYPE SECONDS VIDEO_FILE AUDIO_FILE
std::string CheckLive(const std::vector<std::string> &args)
{
    long stream;
    long type;
    long seconds;
    if (!ParseCount(args[0], 2, &stream)) {
        return "STREAM must be 0, 1 or 2";
    }
    if (!ParseCount(args[1], 3, &type) || type == 0) {
        return "TYPE must be 1 (video), 2 (audio) or 3 (both)";
    }
    return ParseCount(args[2], 86400, &seconds) ? "" : "SECONDS must be a number of seconds";
}

int RunLive(Context &ctx, const std::vector<std::string> &args)
{
    const uint32_t stream = static_cast<uint32_t>(Arg(args[0]));
    const uint32_t type = static_cast<uint32_t>(Arg(args[1]));
    Response r;
    if (const int rc = Expect(ctx, "live start", kLiveStart, Words({stream, type, 0}), &r); rc != kExitOk) {
        return rc;
    }
    if (r.body.size() >= 16) {
        (void)std::printf("live stream=%u width=%u height=%u audio_type=%u\n", Le32(r.body.data()), Le32(r.body.data() + 4),
                    Le32(r.body.data() + 8), Le32(r.body.data() + 12));
    }
    std::ofstream video(args[3], std::ios::binary | std::ios::trunc);
    std::ofstream audio(args[4], std::ios::binary | std::ios::trunc);
    if (!video || !audio) {
        (void)std::fprintf(stderr, "ipccli: cannot write %s or %s\n", args[3].c_str(), args[4].c_str());
        return kExitStep;
    }
    unsigned long long videoFrames = 0;
    unsigned long long audioFrames = 0;
    unsigned long long keyFrames = 0;
    unsigned long long bad = 0;
    const auto end = Clock::now() + std::chrono::seconds(Arg(args[2]));
    std::vector<uint8_t> frame;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        const int rc = ctx.client.ReadFrame(VR_P2P_CHN_LIVE, &frame, std::chrono::duration_cast<Ms>(end - now) + Ms(1));
        if (rc == VR_P2P_ERR_TIMEOUT) {
            continue;
        }
        if (rc != VR_P2P_OK) {
            return Failed("live", rc);
        }
        if (frame.size() < kFrameHead || Le32(frame.data() + 4) != frame.size() - kFrameHead) {
            ++bad;
            continue;
        }
        const char *payload = reinterpret_cast<const char *>(frame.data() + kFrameHead);
        const auto len = static_cast<std::streamsize>(frame.size() - kFrameHead);
        const uint32_t magic = Le32(frame.data());
        if (magic == kMagicVideo) {
            video.write(payload, len);
            ++videoFrames;
            keyFrames += Le32(frame.data() + 12) == 1 ? 1 : 0;
        } else if (magic == kMagicAudio) {
            audio.write(payload, len);
            ++audioFrames;
        } else {
            ++bad;
        }
    }
    if (const int rc = Expect(ctx, "live stop", kLiveStop, Words({stream, type, 0}), &r); rc != kExitOk) {
        return rc;
    }
    video.close();
    audio.close();
    (void)std::printf("live video_frames=%llu key_frames=%llu audio_frames=%llu malformed=%llu\n", videoFrames, keyFrames,
                audioFrames, bad);
    if (!video || !audio) {
        (void)std::fprintf(stderr, "ipccli: writing the live files failed\n");
        return kExitStep;
    }
    return kExitOk;
}

// talk TYPE FILE
std::string CheckTalk(const std::vector<std::string> &args)
{
    long type;
    return ParseCount(args[0], 1, &type) ? "" : "TYPE must be 0 (G.711, 160-byte packets) or 1 (G.726, 40-byte)";
}

int RunTalk(Context &ctx, const std::vector<std::string> &args)
{
    const uint32_t type = static_cast<uint32_t>(Arg(args[0]));
    const size_t packet = type == 0 ? 160 : 40;
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
        (void)std::fprintf(stderr, "ipccli: cannot read %s\n", args[1].c_str());
        return kExitStep;
    }
    const std::vector<uint8_t> audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Response r;
    if (const int rc = Expect(ctx, "talk start", kTalkStart, Words({0, type}), &r); rc != kExitOk) {
        return rc;
    }
    // One packet every 20 ms: the speaker plays in real time.
    size_t sent = 0;
    auto next = Clock::now();
    std::vector<uint8_t> frame(kFrameHead + packet, 0);
    for (size_t pos = 0; pos + packet <= audio.size(); pos += packet) {
        std::memcpy(frame.data() + kFrameHead, audio.data() + pos, packet);
        if (const int rc = ctx.client.WriteFrame(VR_P2P_CHN_TALK, frame.data(), frame.size()); rc != VR_P2P_OK) {
            return Failed("talk", rc);
        }
        ++sent;
        next += Ms(20);
        std::this_thread::sleep_until(next);
    }
    // Let the last packets reach the speaker before the channel closes.
    std::this_thread::sleep_for(Ms(200));
    if (const int rc = Expect(ctx, "talk stop", kTalkStop, Words({0, type}), &r); rc != kExitOk) {
        return rc;
    }
    (void)std::printf("talk packets=%zu bytes=%zu\n", sent, sent * packet);
    return kExitOk;
}

}  // namespace

const std::vector<Command> &MediaCommands()
{
    static const std::vector<Command> kCommands = {
        {"live", "STREAM TYPE SECONDS VIDEO AUDIO",
         "watch a stream; video payloads (Annex-B) to VIDEO, audio payloads to AUDIO", 5, CheckLive, RunLive},
        {"talk", "TYPE FILE", "send an audio file (0 G.711, 1 G.726) to the camera's speaker in real time", 2,
         CheckTalk, RunTalk},
    };
    return kCommands;
}

}  // namespace ipccli

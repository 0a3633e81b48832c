// Live view and talk steps of ipccli.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/vr_le.h"
#include "cmd/commands.h"
#include "cmd/media.h"
#include "cmd/record_io.h"
#include "commands.h"
#include "libp2papi.h"

namespace ipccli {
namespace {

namespace layout = vr::cmd::layout;
using vr::cmd::RecordReader;
using vr::cmd::RecordWriter;
using vr::client::Ms;
using vr::client::Response;
using Clock = std::chrono::steady_clock;

// Arguments were checked before the session started; this only converts them.
long Arg(const std::string &text) { return std::strtol(text.c_str(), nullptr, 10); }

// The live start and stop request (channel 0).
std::vector<uint8_t> LiveBody(uint32_t stream, uint32_t type)
{
    // The body is zero-filled to the full LiveStart layout size, so any field not written goes out
    // as zero. RunLive sends this same body for start and for stop, so the stop names the stream
    // and type that were started.
    std::vector<uint8_t> b(layout::LiveStart::kLayout.size, 0);
    RecordWriter w(b.data(), b.size(), b.size());
    w.U32(layout::LiveStart::kStream, stream);
    w.U32(layout::LiveStart::kType, type);
    return b;
}

// The talk start and stop request (channel 0).
std::vector<uint8_t> TalkBody(uint32_t type)
{
    std::vector<uint8_t> b(layout::TalkStart::kLayout.size, 0);
    RecordWriter w(b.data(), b.size(), b.size());
    w.U32(layout::TalkStart::kType, type);
    return b;
}

// Sends a request and insists on status 0.
int Expect(Context &ctx, const char *step, uint32_t cmd, const std::vector<uint8_t> &body, Response *r)
{
    // A transport failure is reported through Failed with the library code. A reply with a nonzero
    // status is printed as refused and gives kExitStep. On kExitOk, r holds the reply for the
    // caller to read.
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
    // SECONDS may be 0. The read loop then never runs, and live start is followed at once by live
    // stop.
    return ParseCount(args[2], 86400, &seconds) ? "" : "SECONDS must be a number of seconds";
}

int RunLive(Context &ctx, const std::vector<std::string> &args)
{
    const uint32_t stream = static_cast<uint32_t>(Arg(args[0]));
    const uint32_t type = static_cast<uint32_t>(Arg(args[1]));
    Response r;
    if (const int rc = Expect(ctx, "live start", VR_P2P_LIVE_START, LiveBody(stream, type), &r); rc != kExitOk) {
        return rc;
    }
    using R = layout::LiveReply;
    RecordReader reply(r.body.data(), r.body.size());
    // The line is printed only when the reply reaches the audio-type field. A shorter reply skips
    // it, and the step still goes on.
    if (reply.Has(R::kAudioType)) {
        (void)std::printf("live stream=%u width=%u height=%u audio_type=%u\n", reply.U32(R::kStream),
                          reply.U32(R::kWidth), reply.U32(R::kHeight), reply.U32(R::kAudioType));
    }
    // Both files are truncated and receive only frame payloads, back to back, without the media
    // headers.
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
        // Each wait lasts until the deadline plus 1 ms, because duration_cast truncates. With 2.7
        // ms left it waits 3 ms, and the loop then finds the deadline passed instead of spinning
        // on a zero wait.
        const int rc = ctx.client.ReadFrame(VR_P2P_CHN_LIVE, &frame, std::chrono::duration_cast<Ms>(end - now) + Ms(1));
        if (rc == VR_P2P_ERR_TIMEOUT) {
            continue;
        }
        if (rc != VR_P2P_OK) {
            return Failed("live", rc);
        }
        // A frame counts only if it holds a full header and the length word at offset 4 equals the
        // bytes after it. A header plus 1000 bytes of payload needs 1000 there. Frames that fail
        // are tallied and skipped, not fatal.
        if (frame.size() < VR_MEDIA_HEAD_SIZE || vr::GetLe32(frame.data() + 4) != frame.size() - VR_MEDIA_HEAD_SIZE) {
            ++bad;
            continue;
        }
        const char *payload = reinterpret_cast<const char *>(frame.data() + VR_MEDIA_HEAD_SIZE);
        const auto len = static_cast<std::streamsize>(frame.size() - VR_MEDIA_HEAD_SIZE);
        const uint32_t magic = vr::GetLe32(frame.data());
        if (magic == VR_MEDIA_MAGIC_VIDEO) {
            video.write(payload, len);
            ++videoFrames;
            // A word of 1 at offset 12 counts the video frame as a key frame. It only feeds the
            // tally; every video payload is written.
            keyFrames += vr::GetLe32(frame.data() + 12) == 1 ? 1 : 0;
        } else if (magic == VR_MEDIA_MAGIC_AUDIO) {
            audio.write(payload, len);
            ++audioFrames;
        } else {
            ++bad;
        }
    }
    // Stop goes out before the files are closed. If it fails, the step returns without printing
    // the tallies.
    if (const int rc = Expect(ctx, "live stop", VR_P2P_LIVE_STOP, LiveBody(stream, type), &r); rc != kExitOk) {
        return rc;
    }
    // Closing flushes the streams, so the check after the printout also catches write errors that
    // surface only on flush. The tallies are printed either way.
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
    // Any type but the G.711 one takes the G.726 packet size. CheckTalk limits TYPE to 0 or 1.
    const size_t packet = type == VR_TALK_TYPE_G711 ? VR_TALK_G711_PACKET : VR_TALK_G726_PACKET;
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
        (void)std::fprintf(stderr, "ipccli: cannot read %s\n", args[1].c_str());
        return kExitStep;
    }
    // The whole file is read into memory before talk start, so an unreadable file ends the step
    // before the camera is asked anything.
    const std::vector<uint8_t> audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Response r;
    if (const int rc = Expect(ctx, "talk start", VR_P2P_TALK_START, TalkBody(type), &r); rc != kExitOk) {
        return rc;
    }
    // One packet every 20 ms: the speaker plays in real time.
    size_t sent = 0;
    auto next = Clock::now();
    // One buffer serves every packet. Its header bytes stay zero, and only the payload after them
    // is overwritten.
    std::vector<uint8_t> frame(VR_MEDIA_HEAD_SIZE + packet, 0);
    // Only whole packets are sent, and a short tail is dropped. A 500-byte G.711 file gives three
    // 160-byte packets and leaves 20 bytes unsent. An empty file still gets talk start and stop.
    for (size_t pos = 0; pos + packet <= audio.size(); pos += packet) {
        std::memcpy(frame.data() + VR_MEDIA_HEAD_SIZE, audio.data() + pos, packet);
        if (const int rc = ctx.client.WriteFrame(VR_P2P_CHN_TALK, frame.data(), frame.size()); rc != VR_P2P_OK) {
            return Failed("talk", rc);
        }
        ++sent;
        // next steps 20 ms from the first send, not from each wakeup, so the pace holds even when
        // a write is slow. When behind, sleep_until returns at once until the schedule is met.
        next += Ms(20);
        std::this_thread::sleep_until(next);
    }
    // Let the last packets reach the speaker before the channel closes.
    std::this_thread::sleep_for(Ms(200));
    if (const int rc = Expect(ctx, "talk stop", VR_P2P_TALK_STOP, TalkBody(type), &r); rc != kExitOk) {
        return rc;
    }
    (void)std::printf("talk packets=%zu bytes=%zu\n", sent, sent * packet);
    return kExitOk;
}

}  // namespace

const std::vector<Command> &MediaCommands()
{
    // The list is built once on first call and returned by reference. The counts 5 and 2 match the
    // argument indexes the Check and Run functions read.
    static const std::vector<Command> kCommands = {
        {"live", "STREAM TYPE SECONDS VIDEO AUDIO",
         "watch a stream; video payloads (Annex-B) to VIDEO, audio payloads to AUDIO", 5, CheckLive, RunLive},
        {"talk", "TYPE FILE", "send an audio file (0 G.711, 1 G.726) to the camera's speaker in real time", 2,
         CheckTalk, RunTalk},
    };
    return kCommands;
}

}  // namespace ipccli

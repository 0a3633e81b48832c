/*
 * Defines the basic steps (login, raw command, media receive, sleep) and the helpers the other
 * step groups share, then joins every group into the one list that FindCommand searches. Each step
 * is a check function, run on the arguments before connecting, and a run function that uses the
 * shared Context's client and returns an exit code. The run functions parse again what their check
 * already accepted, so they ignore those parse results. Commands() builds the joined list once, in
 * the order basic, media, settings, record, so a name found in two groups resolves to the earlier
 * one.
 */
#include "commands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "hex.h"
#include "libp2papi.h"

namespace ipccli {

using vr::client::Ms;
using vr::client::Response;

bool ParseCount(const std::string &text, long max, long *out)
{
    // Only plain decimal digits pass, with no sign or blanks; at most nine digits keeps the value
    // below 10^9, so strtol cannot overflow even where long is 32 bits.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *out = std::strtol(text.c_str(), nullptr, 10);
    // *out is written even when the value is too large: "86401" with max 86400 sets *out and
    // returns false.
    return *out <= max;
}

void PrintResponse(const Response &r)
{
    std::printf("cmd=0x%04X status=%d len=%zu\n", r.cmd, r.status, r.body.size());
    DumpHex(stdout, r.body);
}

int Failed(const char *step, int rc)
{
    std::fprintf(stderr, "ipccli: %s failed (%d)\n", step, rc);
    return kExitStep;
}

namespace {

// login USER PASSWORD
std::string CheckLogin(const std::vector<std::string> &args)
{
    // Only the combined length of the two is limited, not each one.
    return args[0].size() + args[1].size() > 600 ? "user name and password are too long" : "";
}

int RunLogin(Context &ctx, const std::vector<std::string> &args)
{
    Response r;
    const int rc = ctx.client.Login(ctx.userIndex, args[0], args[1], &r, ctx.timeout);
    if (rc != VR_P2P_OK) {
        return Failed("login", rc);
    }
    PrintResponse(r);
    // The response is printed first, so a refusal still shows its status and body before the step
    // fails.
    if (r.status != 0) {
        std::fprintf(stderr, "ipccli: login refused (status %d)\n", r.status);
        return kExitStep;
    }
    return kExitOk;
}

// cmd CODE HEX
std::string CheckCmd(const std::vector<std::string> &args)
{
    uint32_t code;
    std::vector<uint8_t> body;
    if (!ParseCode(args[0], &code)) {
        return "CODE must be a hexadecimal command code";
    }
    if (!ParseHexBytes(args[1], &body)) {
        return "HEX must be pairs of hex digits, or - for no body";
    }
    return body.size() > 1000 ? "the body is limited to 1000 bytes" : "";
}

int RunCmd(Context &ctx, const std::vector<std::string> &args)
{
    uint32_t code = 0;
    std::vector<uint8_t> body;
    // CheckCmd has already accepted both arguments, so the results are not checked here.
    ParseCode(args[0], &code);
    ParseHexBytes(args[1], &body);
    Response r;
    const int rc = ctx.client.Request(code, body.data(), body.size(), &r, ctx.timeout);
    if (rc != VR_P2P_OK) {
        return Failed("cmd", rc);
    }
    PrintResponse(r);
    // Any device status counts as success here; only an error from Request fails the step.
    return kExitOk;
}

// recv CHN SECONDS FILE
std::string CheckRecv(const std::vector<std::string> &args)
{
    long chn;
    long seconds;
    // ParseCount caps the channel at 7 and the second test rejects 0 and 1, so "1" parses but is
    // refused.
    if (!ParseCount(args[0], 7, &chn) || chn < 2) {
        return "CHN must be a media channel from 2 to 7";
    }
    // 0 is accepted; RunRecv's loop then ends at once and it prints zero counts.
    if (!ParseCount(args[1], 86400, &seconds)) {
        return "SECONDS must be a number of seconds";
    }
    return "";
}

int RunRecv(Context &ctx, const std::vector<std::string> &args)
{
    const int chn = std::atoi(args[0].c_str());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(args[1].c_str()));
    FILE *out = std::fopen(args[2].c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "ipccli: cannot write %s: %s\n", args[2].c_str(), std::strerror(errno));
        return kExitStep;
    }
    unsigned long long frames = 0;
    unsigned long long bytes = 0;
    int rc = VR_P2P_OK;
    std::vector<uint8_t> frame;
    // The deadline is fixed once; each read waits for the time left plus 1 ms, since duration_cast
    // truncates: 2.7 ms left becomes 2 ms, then 3 ms, never a wait of 0.
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        rc = ctx.client.ReadFrame(chn, &frame, std::chrono::duration_cast<Ms>(end - now) + Ms(1));
        // No frame in time is not an error; the loop checks the clock again and ends at the
        // deadline.
        if (rc == VR_P2P_ERR_TIMEOUT) {
            rc = VR_P2P_OK;
            continue;
        }
        // Any other error stops reading; rc is kept so it is reported after the file is closed and
        // the counts are printed.
        if (rc != VR_P2P_OK) {
            break;
        }
        // A short write ends the step at once, without printing the counts.
        if (std::fwrite(frame.data(), 1, frame.size(), out) != frame.size()) {
            std::fprintf(stderr, "ipccli: write to %s failed\n", args[2].c_str());
            std::fclose(out);
            return kExitStep;
        }
        ++frames;
        bytes += frame.size();
    }
    // fclose flushes buffered data, so a failed write may only show here.
    const bool closed = std::fclose(out) != 0;
    std::printf("recv chn=%d frames=%llu bytes=%llu dropped=%llu\n", chn, frames, bytes,
                static_cast<unsigned long long>(ctx.client.Dropped(chn)));
    if (closed) {
        std::fprintf(stderr, "ipccli: write to %s failed\n", args[2].c_str());
        return kExitStep;
    }
    return rc == VR_P2P_OK ? kExitOk : Failed("recv", rc);
}

// sleep SECONDS
std::string CheckSleep(const std::vector<std::string> &args)
{
    long seconds;
    return ParseCount(args[0], 86400, &seconds) ? "" : "SECONDS must be a number of seconds";
}

int RunSleep(Context &, const std::vector<std::string> &args)
{
    std::this_thread::sleep_for(std::chrono::seconds(std::atol(args[0].c_str())));
    return kExitOk;
}

}  // namespace

const std::vector<Command> &BasicCommands()
{
    static const std::vector<Command> kCommands = {
        {"login", "USER PASSWORD", "log in (user index from -i, default 0)", 2, CheckLogin, RunLogin},
        {"cmd", "CODE HEX", "send command CODE (hex) with body HEX (- for none), print the response", 2,
         CheckCmd, RunCmd},
        {"recv", "CHN SECONDS FILE", "write the frames of media channel CHN to FILE for SECONDS", 3,
         CheckRecv, RunRecv},
        {"sleep", "SECONDS", "wait", 1, CheckSleep, RunSleep},
    };
    return kCommands;
}

const std::vector<Command> &Commands()
{
    // The lambda runs once on first use; later calls return the same list.
    static const std::vector<Command> kAll = [] {
        std::vector<Command> all;
        for (const std::vector<Command> *group :
             {&BasicCommands(), &MediaCommands(), &SettingsCommands(), &RecordCommands()}) {
            all.insert(all.end(), group->begin(), group->end());
        }
        return all;
    }();
    return kAll;
}

const Command *FindCommand(const std::string &name)
{
    for (const Command &c : Commands()) {
        // Names compare exactly, case included.
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace ipccli

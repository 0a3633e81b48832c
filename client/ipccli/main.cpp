// ipccli: command-line client of the camera's P2P session. It connects to the
// device, then runs the steps given on the command line on that one session.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "libp2papi.h"
#include "p2p_client.h"

namespace {

struct Step {
    const ipccli::Command *command;
    // Arguments after the step name: the fixed ones, then any FIELD=VALUE ones.
    std::vector<std::string> args;
};

void Usage(FILE *out)
{
    std::fputs("usage: ipccli -a HOST:PORT -u UID [-k KEY] [-i USER_INDEX] [-t TIMEOUT_MS] STEP...\n"
               "Connects to the device and runs the steps in order on one session.\n"
               "steps:\n",
               out);
    for (const ipccli::Command &c : ipccli::Commands()) {
        const std::string synopsis = std::string(c.name) + " " + c.args;
        std::fprintf(out, "  %-24s %s\n", synopsis.c_str(), c.help);
    }
    std::fputs("exit status: 0 done, 1 usage, 2 connection failed, 3 a step failed\n", out);
}

bool ParseNumber(const char *text, unsigned long max, unsigned long *out)
{
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // Decimal only; empty text, trailing characters and values above max are rejected.
    if (text[0] == '\0' || *end != '\0' || v > max) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    // Line buffering makes each stdout line appear as soon as it ends, even when output goes to a
    // pipe or file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string address;
    std::string uid;
    std::string key;
    unsigned long userIndex = 0;
    unsigned long timeoutMs = 10000;
    int opt;
    // The leading '+' makes GNU getopt stop at the first non-option, so option parsing ends where
    // the steps begin.
    while ((opt = getopt(argc, argv, "+a:u:k:i:t:h")) != -1) {
        switch (opt) {
        case 'a': address = optarg; break;
        case 'u': uid = optarg; break;
        case 'k': key = optarg; break;
        case 'i':
            if (!ParseNumber(optarg, 0xffffffffUL, &userIndex)) {
                std::fprintf(stderr, "ipccli: -i needs a number\n");
                return ipccli::kExitUsage;
            }
            break;
        case 't':
            // A time-out of 0 is refused; the largest, 3600000 ms, is one hour.
            if (!ParseNumber(optarg, 3600000UL, &timeoutMs) || timeoutMs == 0) {
                std::fprintf(stderr, "ipccli: -t needs a time-out in ms\n");
                return ipccli::kExitUsage;
            }
            break;
        case 'h': Usage(stdout); return ipccli::kExitOk;
        default: Usage(stderr); return ipccli::kExitUsage;
        }
    }
    // At least one step must follow the options.
    if (address.empty() || uid.empty() || optind >= argc) {
        Usage(stderr);
        return ipccli::kExitUsage;
    }

    // Check every step before connecting, so that a typo sends nothing.
    std::vector<Step> steps;
    for (int i = optind; i < argc;) {
        const ipccli::Command *c = ipccli::FindCommand(argv[i]);
        if (c == nullptr) {
            std::fprintf(stderr, "ipccli: unknown step '%s'\n", argv[i]);
            return ipccli::kExitUsage;
        }
        // argc - i - 1 counts the words after the step name: "recv 2 10" at the end of the line
        // has 2 words where recv needs 3.
        if (static_cast<size_t>(argc - i - 1) < c->argc) {
            std::fprintf(stderr, "ipccli: usage: %s %s\n", c->name, c->args);
            return ipccli::kExitUsage;
        }
        // FIELD=VALUE arguments run up to the next step: no step name holds a '='.
        int taken = static_cast<int>(c->argc);
        // Only steps with takesFields take more, and only words holding '=': "get N a=1 b=2 sleep
        // 1" gives get the arguments N, a=1, b=2, and sleep starts the next step.
        while (c->takesFields && i + 1 + taken < argc && std::strchr(argv[i + 1 + taken], '=') != nullptr) {
            ++taken;
        }
        Step step{c, std::vector<std::string>(argv + i + 1, argv + i + 1 + taken)};
        const std::string problem = c->check(step.args);
        if (!problem.empty()) {
            std::fprintf(stderr, "ipccli: %s: %s\n", c->name, problem.c_str());
            return ipccli::kExitUsage;
        }
        steps.push_back(std::move(step));
        // Skip the step name and all the arguments it took.
        i += 1 + taken;
    }

    std::unique_ptr<vr::client::P2PClient> client;
    std::string why;
    const auto timeout = vr::client::Ms(timeoutMs);
    const int rc = vr::client::P2PClient::Connect(address, uid, key, &client, &why, timeout);
    if (rc != VR_P2P_OK) {
        std::fprintf(stderr, "ipccli: cannot connect to %s: %s (%d)\n", address.c_str(), why.c_str(), rc);
        return ipccli::kExitConnect;
    }
    std::printf("connected session=%u\n", client->session());

    // The same time-out bounds the connection and every step's requests.
    ipccli::Context ctx{*client, static_cast<uint32_t>(userIndex), timeout};
    int status = ipccli::kExitOk;
    for (const Step &step : steps) {
        // The first failing step ends the run and its exit code becomes the program's.
        status = step.command->run(ctx, step.args);
        if (status != ipccli::kExitOk) {
            break;
        }
    }
    // Responses nobody asked for, such as alarm notices.
    vr::client::Response notice;
    // A wait of 0 only drains responses already queued; this runs even after a failed step.
    while (client->NextResponse(&notice, vr::client::Ms(0)) == VR_P2P_OK) {
        std::printf("notice cmd=0x%04X chn=%u status=%d len=%zu\n", notice.cmd, notice.chn, notice.status,
                    notice.body.size());
    }
    return status;
}

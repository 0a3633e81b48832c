// Runs the real ddnsc program against fake servers on 127.0.0.1: writes the
// override file that points every service at a test port, starts ddnsc with the
// camera's six arguments and collects its output and result file.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_http_server.h"
#include "vrtest.h"

namespace ddnsc_test {

// A string literal with the NUL bytes inside it.
template <size_t N>
std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

// Names the overrides give the services; they appear in the requests' Host lines.
inline const char *kCheckAHostName = "check-a.test";
inline std::string ProviderHostName(int type) { return "upd" + std::to_string(type) + ".test"; }

// An answer of address-check service A naming ip.
std::string SvcAAnswer(const std::string &ip);
// An answer of address-check service B (plain text) naming ip.
std::string SvcBAnswer(const std::string &ip);
// The exact request of an address check for path, with Host line host.
std::string CheckRequest(const std::string &path, const std::string &host);

// A provider-1 server also answers service B's "/dyndns/getip": getip answers
// those, update answers everything else.
Handler ProviderOneWithGetIp(Reply getip, Handler update);

// The requests of a provider-1 server that are updates, not address checks.
std::vector<std::string> UpdatesOnly(const std::vector<std::string> &requests);

// Number of times needle occurs in text.
size_t Count(const std::string &text, const std::string &needle);

struct Topology {
    uint16_t checkA = 0;                     // 0: a port where nothing listens
    std::array<uint16_t, 4> provider{};      // 0: a port where nothing listens
    long maxChecks = 1;
    int timeoutMs = 3000;
    int sleepStepMs = 1;
};

struct RunResult {
    int status = -1;
    std::string output;
    std::chrono::milliseconds elapsed{0};
};

class DdnscHarness {
public:
    DdnscHarness();

    const vrtest::fs::path &root() const { return dir_.path(); }
    std::string resultPath() const { return (dir_.path() / "ddns_result").string(); }
    std::string Result() const { return vrtest::ReadFile(resultPath()); }
    bool ResultExists() const { return vrtest::fs::exists(resultPath()); }

    void WriteOverrides(const Topology &t) const;

    // Starts ddnsc with args (after the program name) and waits up to wait for its end.
    RunResult Run(const std::vector<std::string> &args, std::chrono::milliseconds wait = std::chrono::seconds(20));
    // Starts ddnsc without waiting; the caller drives process().
    void Start(const std::vector<std::string> &args);
    vrtest::Process &process() { return proc_; }

private:
    vrtest::TempDir dir_;
    vrtest::Process proc_;
    int runs_ = 0;
};

}  // namespace ddnsc_test

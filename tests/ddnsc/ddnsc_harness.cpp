#include "ddnsc_harness.h"

#include <gtest/gtest.h>

namespace ddnsc_test {

std::string SvcAAnswer(const std::string &ip)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
           "<html><head><title>Current IP Check</title></head><body>Current IP Address: " +
           ip + "</body></html>\r\n";
}

std::string SvcBAnswer(const std::string &ip)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(ip.size() + 2) +
           "\r\n\r\n" + ip + "\r\n";
}

std::string CheckRequest(const std::string &path, const std::string &host)
{
    return "GET " + path + " HTTP/1.1\r\n" +
           "Accept: */*\r\n"
           "Accept-Language: zh-cn\r\n"
           "Accept-Encoding: gzip,deflate\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\r\n"
           "Host: " +
           host + "\r\nConnection: Keep-Alive\r\n\r\n";
}

// rfind from position 0 is a prefix test; the trailing space keeps longer paths such as
// "/dyndns/getipx" from matching.
static bool IsGetIp(const std::string &request) { return request.rfind("GET /dyndns/getip ", 0) == 0; }

Handler ProviderOneWithGetIp(Reply getip, Handler update)
{
    // Get-IP requests always get the fixed reply; every other request goes to update along with
    // its index.
    return [getip, update](const std::string &req, size_t i) { return IsGetIp(req) ? getip : update(req, i); };
}

std::vector<std::string> UpdatesOnly(const std::vector<std::string> &requests)
{
    std::vector<std::string> out;
    for (const auto &r : requests) {
        if (!IsGetIp(r)) {
            out.push_back(r);
        }
    }
    return out;
}

size_t Count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    // Each search resumes after the whole previous match, so overlaps are not counted: "aa" in
    // "aaa" counts 1.
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size())) {
        ++n;
    }
    return n;
}

DdnscHarness::DdnscHarness() = default;

void DdnscHarness::WriteOverrides(const Topology &t) const
{
    // A topology port of 0 is replaced by vrtest::FreeTcpPort(), so every section gets a port even
    // for servers the test did not start.
    auto port = [](uint16_t p) { return std::to_string(p != 0 ? p : vrtest::FreeTcpPort()); };
    std::string text = "; ddnsc test servers\n[check_a]\nhost = " + std::string(kCheckAHostName) +
                       "\nconnect = 127.0.0.1:" + port(t.checkA) + "\n";
    for (int i = 0; i < 4; ++i) {
        text += "[provider" + std::to_string(i) + "]\nhost = " + ProviderHostName(i) + "\nconnect = 127.0.0.1:" +
                port(t.provider[i]) + "\n";
    }
    text += "[timing]\ntimeout_ms = " + std::to_string(t.timeoutMs) + "\nsleep_step_ms = " +
            std::to_string(t.sleepStepMs) + "\nmax_checks = " + std::to_string(t.maxChecks) + "\n";
    vrtest::WriteFile(dir_.path() / "conf" / "ddns_hosts.ini", text);
}

void DdnscHarness::Start(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{vrtest::BinPath("ddnsc").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // runs_ grows with each Start, so successive runs log to ddnsc0.log, ddnsc1.log and so on
    // instead of overwriting one file.
    const auto log = dir_.path() / ("ddnsc" + std::to_string(runs_++) + ".log");
    ASSERT_TRUE(proc_.Start(argv, {{"IPC_ROOT", dir_.path().string()}}, log));
}

RunResult DdnscHarness::Run(const std::vector<std::string> &args, std::chrono::milliseconds wait)
{
    RunResult r;
    const auto t0 = std::chrono::steady_clock::now();
    Start(args);
    r.status = proc_.Wait(wait);
    r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    r.output = proc_.Output();
    // A negative status from Wait leads to Stop, so the process is ended before the result is
    // returned.
    if (r.status < 0) {
        proc_.Stop();
    }
    return r;
}

}  // namespace ddnsc_test

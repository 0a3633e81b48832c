/*
 * Builds the server and timing settings ddnsc uses: the built-in defaults, then optional overrides
 * read from INI-like text. DdnsActiveSettings holds a single static instance that starts from the
 * defaults, and main loads the override file into it before the first check. DdnsLoadOverrides
 * reads at most 64 KiB of the file and hands the text to DdnsParseOverrides, which validates each
 * line and collects "line N: ..." problems for the loader to print. Host names are checked with
 * ddns_is_host_name and numbers with ParseNumber, and a rejected line leaves the earlier value in
 * place.
 */
#include "ddns_settings.h"

#include "ddns_parse.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Both tables are indexed by provider type 0 to 3, the same index that DdnsSettings::provider and
// the update request table use.
constexpr const char *kProviderName[kDdnsProviderCount] = {"Nimbus DNS", "Lanterna DNS", "Orchid DNS", "Kestrel DNS"};
constexpr const char *kProviderHost[kDdnsProviderCount] = {"members.nimbusdns.net", "dyn.lanternadns.com",
                                                           "update.orchiddns.org", "nic.kestreldns.net"};
// Service A is reached through one of its hosts and named by another in the Host line.
constexpr const char *kCheckAConnect = "checkip.whatsmyaddr.net";
constexpr const char *kCheckAHost = "ip.whatsmyaddr.net";

// An override file is a few lines; anything far larger is not one.
constexpr std::streamsize kMaxFileSize = 64 * 1024;

// Strips spaces, tabs and '\r' from both ends and returns a view into s. Dropping '\r' lets files
// with CRLF line endings parse the same as LF files.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool HostOk(std::string_view h)
{
    return ddns_is_host_name(h.data(), h.size()) != 0;
}

// Accepts only 1 to 10 ASCII digits, with no sign or blanks, whose value lies in [lo, hi]. out is
// written only on success, so a rejected value leaves the caller's old value. For example, "0600"
// with the range 1 to 600000 gives 600.
bool ParseNumber(std::string_view v, long lo, long hi, long &out)
{
    if (v.empty() || v.size() > 10) {
        return false;
    }
    long n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) {
        return false;
    }
    out = n;
    return true;
}

// "host" or "host:port".
bool ParseEndpoint(std::string_view v, std::string &host, int &port)
{
    // A value without a colon keeps port 80.
    long p = 80;
    // The text is split at the last colon, so "a.b:8080" gives host "a.b" and port 8080. "a:b:80"
    // leaves host "a:b", which HostOk rejects, and "a.b:" fails because the port is empty.
    const size_t colon = v.rfind(':');
    if (colon != std::string_view::npos) {
        if (!ParseNumber(v.substr(colon + 1), 1, 65535, p)) {
            return false;
        }
        v = v.substr(0, colon);
    }
    if (!HostOk(v)) {
        return false;
    }
    host = v;
    port = static_cast<int>(p);
    return true;
}

}  // namespace

// Each provider connects to the same host it names in its Host line, on port 80. Only check
// service A connects to one host and names another.
DdnsSettings DdnsDefaultSettings()
{
    DdnsSettings s;
    s.checkA = {kCheckAHost, kCheckAConnect, 80};
    for (int i = 0; i < kDdnsProviderCount; ++i) {
        s.provider[i] = {kProviderHost[i], kProviderHost[i], 80};
    }
    return s;
}

const char *DdnsProviderName(int type)
{
    // Types outside 0 to 3 get "unknown" instead of reading past the table.
    return (type >= 0 && type < kDdnsProviderCount) ? kProviderName[type] : "unknown";
}

void DdnsParseOverrides(std::string_view text, DdnsSettings &settings, std::vector<std::string> &problems)
{
    std::string section;
    // A provider's connection follows its host unless the file names one.
    std::array<bool, kDdnsProviderCount> connectGiven{};
    std::array<bool, kDdnsProviderCount> hostGiven{};
    int lineNo = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // When no '\n' remains, the rest is the last line and text becomes empty, which ends the
        // loop. A trailing newline therefore adds no extra line.
        text = (end == std::string_view::npos) ? std::string_view() : text.substr(end + 1);
        // Every line is counted, including blank and comment lines, so the numbers in problems
        // match the file.
        ++lineNo;
        const std::string_view line = Trim(raw);
        const auto complain = [&](const char *what) {
            problems.push_back("line " + std::to_string(lineNo) + ": " + what);
        };
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                complain("bad section header");
                // "?" matches no section, so each key up to the next valid header is reported as
                // unknown instead of being applied to the previous section.
                section = "?";
            } else {
                // "[ timing ]" gives "timing"; "[]" gives an empty name that matches nothing.
                section = std::string(Trim(line.substr(1, line.size() - 2)));
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            complain("expected key = value");
            continue;
        }
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));

        DdnsService *svc = nullptr;
        int providerIdx = -1;
        if (section == "check_a") {
            svc = &settings.checkA;
        } else if (section.size() == 9 && section.compare(0, 8, "provider") == 0 && section[8] >= '0' &&
                   section[8] < '0' + kDdnsProviderCount) {
            providerIdx = section[8] - '0';
            svc = &settings.provider[providerIdx];
        }

        if (svc != nullptr && key == "host") {
            if (!HostOk(value)) {
                complain("bad host name");
                continue;
            }
            svc->host = value;
            if (providerIdx >= 0) {
                hostGiven[providerIdx] = true;
            }
        } else if (svc != nullptr && key == "connect") {
            std::string h;
            int port = 80;
            if (!ParseEndpoint(value, h, port)) {
                complain("bad connect address (host or host:port)");
                continue;
            }
            svc->connectHost = h;
            svc->port = port;
            if (providerIdx >= 0) {
                connectGiven[providerIdx] = true;
            }
        } else if (section == "timing") {
            long n = 0;
            if (key == "timeout_ms") {
                if (!ParseNumber(value, 1, 600000, n)) {
                    complain("timeout_ms must be 1 to 600000");
                    continue;
                }
                // The range check keeps n within int.
                settings.timeoutMs = static_cast<int>(n);
            } else if (key == "sleep_step_ms") {
                if (!ParseNumber(value, 1, 60000, n)) {
                    complain("sleep_step_ms must be 1 to 60000");
                    continue;
                }
                settings.sleepStepMs = static_cast<int>(n);
            } else if (key == "max_checks") {
                // 0 is allowed and means no limit on the number of checks.
                if (!ParseNumber(value, 0, 1000000000, n)) {
                    complain("max_checks must be 0 to 1000000000");
                    continue;
                }
                settings.maxChecks = n;
            } else {
                complain("unknown key");
            }
        } else {
            complain("unknown section or key");
        }
    }
    // Runs after every line has been read, so the order of host and connect in the file does not
    // matter. For example, a [provider2] section with only host = x.example connects to x.example
    // on port 80.
    for (int i = 0; i < kDdnsProviderCount; ++i) {
        if (hostGiven[i] && !connectGiven[i]) {
            settings.provider[i].connectHost = settings.provider[i].host;
            settings.provider[i].port = 80;
        }
    }
}

std::string DdnsIpcRoot()
{
    const char *env = std::getenv("IPC_ROOT");
    // An unset or empty IPC_ROOT uses the default. Trailing slashes are then removed but a lone
    // "/" is kept, so "/data/ipc//" gives "/data/ipc".
    std::string root = (env != nullptr && env[0] != '\0') ? env : "/mnt/mtd/ipc";
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

void DdnsLoadOverrides(const std::string &path, DdnsSettings &settings)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unopenable file returns silently and keeps the settings as they are.
    if (!in) {
        return;
    }
    // Reads one byte beyond the limit: if that byte arrives, the file is too large and is rejected
    // whole, with no setting changed.
    std::string text(static_cast<size_t>(kMaxFileSize) + 1, '\0');
    in.read(text.data(), kMaxFileSize + 1);
    const std::streamsize got = in.gcount();
    if (got > kMaxFileSize) {
        printf("ddnsc: %s is larger than %ld bytes, ignored\n", path.c_str(), static_cast<long>(kMaxFileSize));
        return;
    }
    text.resize(static_cast<size_t>(got));
    std::vector<std::string> problems;
    DdnsParseOverrides(text, settings, problems);
    for (const auto &p : problems) {
        printf("ddnsc: %s %s, skipped\n", path.c_str(), p.c_str());
    }
    // Printed even when every line was skipped.
    printf("ddnsc: overrides from %s\n", path.c_str());
}

DdnsSettings &DdnsActiveSettings()
{
    // A function-local static, built from the defaults on the first call. main and the update
    // functions all share this one object.
    static DdnsSettings settings = DdnsDefaultSettings();
    return settings;
}

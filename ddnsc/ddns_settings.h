// Where ddnsc sends its requests and how it paces them.
//
// The camera starts ddnsc with its six command-line arguments only. The servers it
// talks to have built-in defaults; an optional override file,
// "<IPC root>/conf/ddns_hosts.ini" (IPC root: $IPC_ROOT, default "/mnt/mtd/ipc"),
// can point each of them elsewhere and shorten the time-outs and the sleep for
// tests. README.md describes the file.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// A server ddnsc talks HTTP to.
struct DdnsService {
    std::string host;         // name in the request's Host line
    std::string connectHost;  // name or dotted address connected to
    int port = 80;
};

constexpr int kDdnsProviderCount = 4;

struct DdnsSettings {
    DdnsService checkA;                                   // address-check service A
    std::array<DdnsService, kDdnsProviderCount> provider;  // update servers; provider 1 is also check service B
    int timeoutMs = 15000;                                // connect, send and receive time-out
    int sleepStepMs = 1000;                               // length of one of the interval's seconds
    long maxChecks = 0;                                   // end after this many checks; 0 runs forever
};

// The built-in defaults.
DdnsSettings DdnsDefaultSettings();

// Display name of provider type 0 to 3, for the usage text.
const char *DdnsProviderName(int type);

// Applies the override text to settings. Lines that cannot be used are skipped and
// described in problems; everything else still applies.
void DdnsParseOverrides(std::string_view text, DdnsSettings &settings, std::vector<std::string> &problems);

// "$IPC_ROOT" (default "/mnt/mtd/ipc") without a trailing slash.
std::string DdnsIpcRoot();

// Reads the override file at path into settings when it exists; prints what it
// applied and every problem. A missing file leaves the defaults.
void DdnsLoadOverrides(const std::string &path, DdnsSettings &settings);

// The settings the update functions use; main fills them before the first check.
DdnsSettings &DdnsActiveSettings();

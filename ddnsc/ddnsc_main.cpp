// ddnsc: keeps a dynamic-DNS host name pointed at the camera's public IPv4 address.
//
//   ddnsc [host] [user] [pass] [interval] [type] [file path]
//
// Every interval it asks an address-check service for the public address; when the
// address differs from the one last registered it sends an update to the provider
// and writes "good" or "error" into the result file that the web pages read.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "ddns_net.h"
#include "ddns_settings.h"
#include "ddns_update.h"

namespace {

// Intervals below a minute would hammer the services; they fall back to ten minutes.
constexpr long kMinInterval = 60;
constexpr long kFallbackInterval = 600;

void PrintUsage()
{
    const char *rule = "==============================================================";
    puts(rule);
    puts("Parameter: [host] [user] [pass] [interval] [type] [file path]");
    for (int type = 0; type < DDNS_TYPE_COUNT; ++type) {
        printf("type %d: %s\n", type, DdnsProviderName(type));
    }
    puts("interval: second");
    puts(rule);
}

// Decimal seconds; anything below a minute (or not a number) gives ten minutes.
long ParseInterval(const char *text)
{
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text) {
        v = 0;
    } else if (errno == ERANGE || v > INT_MAX) {
        v = v > 0 ? INT_MAX : 0;
    }
    return v < kMinInterval ? kFallbackInterval : v;
}

// A decimal provider type; anything else is -1, which the update refuses.
int ParseType(const char *text)
{
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return -1;
    }
    return static_cast<int>(v);
}

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using ResultFile = std::unique_ptr<FILE, FileCloser>;

// The result file is opened (and so emptied) before the update starts, so a
// reader during an update sees no stale outcome; it is written once the
// update has returned. An unopenable file does not stop the update.
ResultFile OpenResult(const char *path)
{
    ResultFile f(std::fopen(path, "wb"));
    if (!f) {
        printf("ddnsc: cannot open result file %s\n", path);
    }
    return f;
}

void WriteResult(const ResultFile &f, bool good)
{
    if (!f) {
        return;
    }
    const char *text = good ? "good" : "error";
    std::fwrite(text, 1, std::strlen(text), f.get());
}

void SleepMs(int ms)
{
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 7) {
        PrintUsage();
        return 0;
    }
    const char *host = argv[1];
    const char *user = argv[2];
    const char *pass = argv[3];
    const long interval = ParseInterval(argv[4]);
    const int type = ParseType(argv[5]);
    const char *resultFile = argv[6];

    DdnsSettings &settings = DdnsActiveSettings();
    DdnsLoadOverrides(DdnsIpcRoot() + "/conf/ddns_hosts.ini", settings);

    // Only in memory: after a restart the first address found is always registered.
    char registered[DDNS_IP_SIZE] = {0};
    for (long checks = 1;; ++checks) {
        char ip[DDNS_IP_SIZE] = {0};
        if (VR_DDNS_GetIpFromSvcA(ip, sizeof(ip)) != 0 && VR_DDNS_GetIpFromSvcB(ip, sizeof(ip)) != 0) {
            puts("get web ip fail!");
        } else {
            printf("web ip:%s\n", ip);
            if (std::strcmp(ip, registered) != 0) {
                const ResultFile result = OpenResult(resultFile);
                int ret = VR_DDNS_Update_Entry(host, user, pass, type);
                // An empty answer still counts when the name already points at us.
                if (ret == -4) {
                    ret = ddns_check_host(host, ip);
                }
                if (ret == 0) {
                    std::memcpy(registered, ip, sizeof(registered));
                }
                WriteResult(result, ret == 0);
                printf("ddns update %s: %s (ret=%d)\n", host, ret == 0 ? "good" : "error", ret);
            }
        }
        if (settings.maxChecks > 0 && checks >= settings.maxChecks) {
            printf("ddnsc: %ld checks done\n", checks);
            return 0;
        }
        printf("next check in %ld s\n", interval);
        for (long s = 0; s < interval; ++s) {
            SleepMs(settings.sleepStepMs);
        }
    }
}

// Feeds arbitrary answers to every reader of ddnsc's network input and checks that
// an address it finds is a well-formed dotted address that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ddns_parse.h"

namespace {

// Room for a dotted address; the guard bytes behind it must stay untouched.
struct IpBuffer {
    char ip[16];
    char guard[8];
};

void CheckAddress(int ret, const IpBuffer &b)
{
    for (const char g : b.guard) {
        if (g != 0x5A) {
            std::abort();
        }
    }
    const size_t len = strnlen(b.ip, sizeof(b.ip));
    if (len == sizeof(b.ip)) {
        std::abort();  // not terminated
    }
    if (ret != 0) {
        if (ret != -1 || len != 0) {
            std::abort();
        }
        return;
    }
    IpBuffer again;
    std::memset(&again, 0x5A, sizeof(again));
    if (ddns_parse_dotted(b.ip, len, again.ip, sizeof(again.ip)) != 0 || std::strcmp(again.ip, b.ip) != 0) {
        std::abort();
    }
}

using Parser = int (*)(const char *, size_t, char *, size_t);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The program reads at most 4096 bytes of an answer; larger inputs add nothing.
    if (size > 8192) {
        return 0;
    }
    const char *text = reinterpret_cast<const char *>(data);
    for (const Parser parse : {ddns_parse_svc_a, ddns_parse_svc_b, ddns_parse_dotted}) {
        IpBuffer b;
        std::memset(&b, 0x5A, sizeof(b));
        CheckAddress(parse(text, size, b.ip, sizeof(b.ip)), b);
    }
    const int update = ddns_parse_update_answer(text, size);
    if (update != 0 && update != -4 && update != -5) {
        std::abort();
    }
    if ((update == -4) != (size == 0)) {
        std::abort();
    }
    (void)ddns_is_host_name(text, size);
    return 0;
}

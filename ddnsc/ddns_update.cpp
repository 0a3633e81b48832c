/*
 * Sends the HTTP requests for the two public-address checks and for the provider update, using the
 * servers and time-out in DdnsActiveSettings. Each request connects anew, sends once, reads one
 * answer of at most DDNS_ANSWER_MAX bytes, closes the socket and hands the answer, with its
 * length, to a reader from ddns_parse. Both checks share CheckAddress and differ only in service,
 * path and reader. The update first validates its inputs and builds a Basic authorization header,
 * and only then connects.
 */
#include "ddns_update.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ddns_base64.h"
#include "ddns_net.h"
#include "ddns_parse.h"
#include "ddns_settings.h"

namespace {

// Request line of each provider type, split around the host name to update.
struct RequestLine {
    const char *before;
    const char *after;
};
// Indexed by provider type, like settings.provider. The host name goes between before and after,
// so type 3 with "cam.example" gives "GET /nic/update?hostname=cam.example HTTP/1.0\r\n".
constexpr RequestLine kUpdateLine[DDNS_TYPE_COUNT] = {
    {"GET /nic/update?hostname=", "&wildcard=NOCHG&mx=NOCHG&backmx=NOCHG HTTP/1.0\r\n"},
    {"GET /dyndns/update?hostname=", "&wildcard=OFF&backmx=NO&offline=NO HTTP/1.1\r\n"},
    {"GET /nic/update?hostname=", "&wildcard=OFF& HTTP/1.0\r\n"},
    {"GET /nic/update?hostname=", " HTTP/1.0\r\n"},
};
constexpr const char *kUpdateAgent = "vr-update-3.0 (by varo)";

// Header lines of both address checks in front of the Host line.
constexpr const char *kCheckHeaders =
    "Accept: */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "Accept-Encoding: gzip,deflate\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\r\n";

using AnswerParser = int (*)(const char *, size_t, char *, size_t);

// Returns -1 for a small buffer, a failed connect or an answer without an address, and -3 when the
// send fails.
int CheckAddress(const char *who, const DdnsService &svc, const char *path, AnswerParser parse, char *ip,
                 size_t size)
{
    if (ip == nullptr || size < DDNS_IP_SIZE) {
        return -1;
    }
    // Cleared first so that every failure after this point leaves ip empty.
    ip[0] = '\0';
    const int timeoutMs = DdnsActiveSettings().timeoutMs;
    int sock = -1;
    if (ddns_socket_connect(svc.connectHost.c_str(), svc.port, timeoutMs, &sock) != 0) {
        printf("%s: connect %s:%d failed\n", who, svc.connectHost.c_str(), svc.port);
        return -1;
    }
    // The Host line names svc.host while the socket goes to svc.connectHost, so a server can be
    // reached by address and still be named by its host name.
    std::string request = std::string("GET ") + path + " HTTP/1.1\r\n" + kCheckHeaders + "Host: " + svc.host +
                          "\r\nConnection: Keep-Alive\r\n\r\n";
    if (ddns_data_request(sock, request.data(), request.size(), timeoutMs) != 0) {
        printf("%s: send failed\n", who);
        ddns_socket_close(sock);
        return -3;
    }
    char answer[DDNS_ANSWER_MAX + 1];
    const int n = ddns_data_response(sock, answer, sizeof(answer), timeoutMs);
    ddns_socket_close(sock);
    // n <= 0, meaning nothing received or an error, counts as no address. The length is passed, so
    // the reader does not depend on a terminator.
    if (n <= 0 || parse(answer, static_cast<size_t>(n), ip, size) != 0) {
        printf("%s: no address in the answer (%d bytes)\n", who, n < 0 ? 0 : n);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VR_DDNS_GetIpFromSvcA(char *ip, size_t size)
{
    return CheckAddress("VR_DDNS_GetIpFromSvcA", DdnsActiveSettings().checkA, "/", ddns_parse_svc_a, ip, size);
}

extern "C" int VR_DDNS_GetIpFromSvcB(char *ip, size_t size)
{
    // Service B uses provider 1's server settings, so an override of provider1 also moves this
    // check.
    return CheckAddress("VR_DDNS_GetIpFromSvcB", DdnsActiveSettings().provider[1], "/dyndns/getip",
                        ddns_parse_svc_b, ip, size);
}

extern "C" int VR_DDNS_Update_Entry(const char *host, const char *user, const char *pass, int type)
{
    if (host == nullptr || host[0] == '\0' || user == nullptr || user[0] == '\0') {
        printf("VR_DDNS_Update_Entry: empty host name or user\n");
        return -1;
    }
    // Checked before the request is built, because the host goes into the request line verbatim.
    if (ddns_is_host_name(host, std::strlen(host)) == 0) {
        printf("VR_DDNS_Update_Entry: malformed host name\n");
        return -1;
    }
    if (type < 0 || type >= DDNS_TYPE_COUNT) {
        printf("VR_DDNS_Update_Entry: unknown provider type %d\n", type);
        return -1;
    }
    char credential[DDNS_CREDENTIAL_MAX + 1];
    // A null pass counts as empty. snprintf returns the full length even when it truncates, so a
    // 200-character user with a 60-character pass gives n = 261 and is refused.
    const int n = std::snprintf(credential, sizeof(credential), "%s:%s", user, pass != nullptr ? pass : "");
    if (n < 0 || n > DDNS_CREDENTIAL_MAX) {
        printf("VR_DDNS_Update_Entry: user:password longer than %d characters\n", DDNS_CREDENTIAL_MAX);
        return -1;
    }
    char encoded[DDNS_BASE64_LEN(DDNS_CREDENTIAL_MAX) + 1];
    if (ddns_base64_encode(credential, encoded, sizeof(encoded)) < 0) {
        return -1;
    }

    const DdnsSettings &settings = DdnsActiveSettings();
    const DdnsService &server = settings.provider[type];
    const std::string request = std::string(kUpdateLine[type].before) + host + kUpdateLine[type].after +
                                "Host: " + server.host + "\r\n" + "Authorization: Basic " + encoded + "\r\n" +
                                "User-Agent: " + kUpdateAgent + "\r\n\r\n";

    int sock = -1;
    if (ddns_socket_connect(server.connectHost.c_str(), server.port, settings.timeoutMs, &sock) != 0) {
        printf("VR_DDNS_Update_Entry: connect %s:%d failed\n", server.connectHost.c_str(), server.port);
        return -2;
    }
    if (ddns_data_request(sock, request.data(), request.size(), settings.timeoutMs) != 0) {
        printf("VR_DDNS_Update_Entry: send failed\n");
        ddns_socket_close(sock);
        return -3;
    }
    char answer[DDNS_ANSWER_MAX + 1];
    const int got = ddns_data_response(sock, answer, sizeof(answer), settings.timeoutMs);
    ddns_socket_close(sock);
    printf("recv:%s\n", answer);
    // A negative got is passed as length 0, which the reader reports as -4, the same as an empty
    // answer. main then checks the name's DNS record instead.
    return ddns_parse_update_answer(answer, got > 0 ? static_cast<size_t>(got) : 0);
}

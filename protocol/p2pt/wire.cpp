/*
 * Encodes and decodes the 8-byte frame head, turns "host:port" text into a socket address, and
 * formats a socket address back into that text. ParseAddress splits the bracketed or plain form,
 * checks the port digits, maps "*" to an empty host, then resolves through getaddrinfo and copies
 * one chosen result into out. FormatAddress writes IPv6 in brackets, so its output has the same
 * syntax ParseAddress accepts.
 */
#include "p2pt/wire.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "base/vr_le.h"

namespace p2pt::wire {

void EncodeHead(uint8_t out[kHeadSize], uint8_t chn, uint32_t len)
{
    out[0] = kKindData;
    out[1] = chn;
    // The reserved field is always written as zero, because DecodeHead refuses a head whose
    // reserved field is not zero.
    vr::PutLe16(out + 2, 0);
    vr::PutLe32(out + 4, len);
}

bool DecodeHead(const uint8_t in[kHeadSize], FrameHead *head)
{
    // Only the kind, the reserved field and the channel are checked here; any u32 payload length
    // passes.
    if (in[0] != kKindData || vr::GetLe16(in + 2) != 0 || in[1] >= kChannels) {
        return false;
    }
    head->chn = in[1];
    head->len = vr::GetLe32(in + 4);
    return true;
}

int ParseAddress(const std::string &text, bool passive, Address *out, std::string *error)
{
    std::string host;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // For "[::1]:80", close is 4 and text[5] is ':', so the host is "::1" and the port is
        // "80"; "[::1]" or "[::1]x80" fails.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *error = "expected [address]:port";
            return -1;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // The plain form must hold exactly one colon, so a bare IPv6 text such as "::1:80" is
        // refused and needs brackets.
        if (colon == std::string::npos || text.find(':') != colon) {
            *error = "expected host:port";
            return -1;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // The length limit of five digits is checked before atoi, so the value always fits an int;
    // "65536" passes the digit checks and fails only by value.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(port.c_str()) > 65535) {
        *error = "port must be a number from 0 to 65535";
        return -1;
    }
    // With an empty host, getaddrinfo gets nullptr: AI_PASSIVE then yields the wildcard address,
    // and without it the loopback address.
    if (host == "*") {
        host.clear();
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo *res = nullptr;
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0 || res == nullptr) {
        *error = std::string("cannot resolve host: ") + gai_strerror(rc);
        return -1;
    }
    // Prefer IPv4 when a name has both kinds of address (the wildcard too).
    const addrinfo *pick = res;
    for (const addrinfo *ai = res; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            pick = ai;
            break;
        }
    }
    // sockaddr_storage is large enough for any family's address, and pick points into res, so the
    // copy must happen before freeaddrinfo.
    std::memcpy(&out->sa, pick->ai_addr, pick->ai_addrlen);
    out->len = pick->ai_addrlen;
    freeaddrinfo(res);
    return 0;
}

std::string FormatAddress(const sockaddr *sa)
{
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (sa->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof(host));
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (sa->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof(host));
        port = ntohs(in6->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    return "?";
}

}  // namespace p2pt::wire

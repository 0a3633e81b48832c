/*
 * Implements the P2PT wire helpers: fixed-size little-endian encoders and decoders for the three
 * handshake records and the frame head, the HMAC proofs both sides compute over the handshake
 * nonces, a random source for nonces, and parsing and printing of socket addresses. Encoders write
 * every byte, reserved fields included, as zero. Decoders check the magic (for frame heads also
 * the kind, reserved field and channel) and leave version and result checks to the caller. Each
 * proof depends on the key, both nonces and the whole UID field, and the device proof also on the
 * session number.
 */
#include "wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sha256.h"

namespace p2pt::wire {

const char *HandshakeResultText(uint16_t result)
{
    // Any code outside 0..6 falls to the generic "refused".
    switch (result) {
    case kAccepted: return "accepted";
    case kBadVersion: return "protocol version not supported";
    case kUnknownUid: return "unknown device UID";
    case kBadKey: return "wrong device key";
    case kNotListening: return "device is not accepting sessions";
    case kBusy: return "device busy";
    case kBadHello: return "malformed handshake";
    default: return "refused";
    }
}

// Layout of the 24 bytes: magic at 0, version at 4, zero at 6, the 16-byte nonce at 8.
void EncodeChallenge(const Challenge &c, uint8_t out[kChallengeSize])
{
    PutLe32(out, kMagic);
    PutLe16(out + 4, c.version);
    PutLe16(out + 6, 0);
    std::memcpy(out + 8, c.nonce, kNonceSize);
}

bool DecodeChallenge(const uint8_t in[kChallengeSize], Challenge *c)
{
    // The reserved field at 6 is not checked, and the version is returned for the caller to judge.
    if (GetLe32(in) != kMagic) {
        return false;
    }
    c->version = GetLe16(in + 4);
    std::memcpy(c->nonce, in + 8, kNonceSize);
    return true;
}

void EncodeHello(const Hello &h, uint8_t out[kHelloSize])
{
    // Layout: 8-byte head, 64-byte UID field at 8, nonce at 72, 32-byte proof at 88, giving 120
    // bytes.
    PutLe32(out, kMagic);
    PutLe16(out + 4, h.version);
    PutLe16(out + 6, 0);
    std::memcpy(out + 8, h.uid, kUidField);
    std::memcpy(out + 8 + kUidField, h.nonce, kNonceSize);
    std::memcpy(out + 8 + kUidField + kNonceSize, h.proof, kProofSize);
}

bool DecodeHello(const uint8_t in[kHelloSize], Hello *h)
{
    if (GetLe32(in) != kMagic) {
        return false;
    }
    h->version = GetLe16(in + 4);
    std::memcpy(h->uid, in + 8, kUidField);
    std::memcpy(h->nonce, in + 8 + kUidField, kNonceSize);
    std::memcpy(h->proof, in + 8 + kUidField + kNonceSize, kProofSize);
    // A UID field of 64 non-NUL bytes fails, so after success uid can be read as a C string.
    return std::memchr(h->uid, '\0', kUidField) != nullptr;
}

void EncodeWelcome(const Welcome &w, uint8_t out[kWelcomeSize])
{
    // Layout: 8-byte head with the result in place of the reserved field, session at 8, zero at
    // 12, proof at 16, giving 48 bytes.
    PutLe32(out, kMagic);
    PutLe16(out + 4, w.version);
    PutLe16(out + 6, w.result);
    PutLe32(out + 8, w.session);
    PutLe32(out + 12, 0);
    std::memcpy(out + 16, w.proof, kProofSize);
}

bool DecodeWelcome(const uint8_t in[kWelcomeSize], Welcome *w)
{
    // Any result code decodes as success; a refused welcome is told apart only by w->result.
    if (GetLe32(in) != kMagic) {
        return false;
    }
    w->version = GetLe16(in + 4);
    w->result = GetLe16(in + 6);
    w->session = GetLe32(in + 8);
    std::memcpy(w->proof, in + 16, kProofSize);
    return true;
}

void ClientProof(const std::string &key, const uint8_t deviceNonce[kNonceSize],
                 const uint8_t clientNonce[kNonceSize], const char uid[kUidField], uint8_t out[kProofSize])
{
    // The different 6-byte labels keep a client proof from matching a device proof over the same
    // nonces and UID. The whole 64-byte UID field, NUL padding included, is hashed, so both sides
    // must pad it the same way.
    const ByteSpan parts[] = {
        {"P2PT-C", 6}, {deviceNonce, kNonceSize}, {clientNonce, kNonceSize}, {uid, kUidField}};
    HmacSha256(key.data(), key.size(), parts, 4, out);
}

void DeviceProof(const std::string &key, const uint8_t deviceNonce[kNonceSize],
                 const uint8_t clientNonce[kNonceSize], const char uid[kUidField], uint32_t session,
                 uint8_t out[kProofSize])
{
    uint8_t sessionLe[4];
    // The session is hashed as little-endian bytes so both sides feed identical input whatever
    // their host byte order.
    PutLe32(sessionLe, session);
    const ByteSpan parts[] = {{"P2PT-D", 6},
                              {deviceNonce, kNonceSize},
                              {clientNonce, kNonceSize},
                              {uid, kUidField},
                              {sessionLe, sizeof(sessionLe)}};
    HmacSha256(key.data(), key.size(), parts, 5, out);
}

bool ProofEqual(const uint8_t a[kProofSize], const uint8_t b[kProofSize])
{
    volatile uint8_t diff = 0;
    // Every byte is visited with no early exit; any differing bit leaves diff non-zero.
    for (size_t i = 0; i < kProofSize; ++i) {
        diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    }
    return diff == 0;
}

bool FillRandom(void *buf, size_t len)
{
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    auto *p = static_cast<uint8_t *>(buf);
    size_t done = 0;
    while (done < len) {
        // EINTR is retried; end of file or any other error stops the loop, and a partial fill
        // returns false.
        const ssize_t n = read(fd, p + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == len;
}

void EncodeHead(uint8_t out[kHeadSize], uint8_t chn, uint32_t len)
{
    out[0] = kKindData;
    out[1] = chn;
    PutLe16(out + 2, 0);
    PutLe32(out + 4, len);
}

bool DecodeHead(const uint8_t in[kHeadSize], FrameHead *head)
{
    // The payload length is not bounded here; checking it against the channel's limit is left to
    // the caller.
    if (in[0] != kKindData || GetLe16(in + 2) != 0 || in[1] >= kChannels) {
        return false;
    }
    head->chn = in[1];
    head->len = GetLe32(in + 4);
    return true;
}

int ParseAddress(const std::string &text, bool passive, Address *out, std::string *error)
{
    std::string host;
    std::string port;
    // Bracketed form: "[::1]:554" gives close = 4, host "::1" and port "554".
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *error = "expected [address]:port";
            return -1;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // Exactly one colon is required, so an unbracketed IPv6 literal such as "::1:80" is
        // refused, while ":80" gives an empty host.
        if (colon == std::string::npos || text.find(':') != colon) {
            *error = "expected host:port";
            return -1;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // The five-digit cap keeps atoi in range; "65536" fails the bound, "00080" passes as port 80.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(port.c_str()) > 65535) {
        *error = "port must be a number from 0 to 65535";
        return -1;
    }
    if (host == "*") {
        // Both "*" and an empty host reach getaddrinfo as a null node.
        host.clear();
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV matches the digits-only port already checked, so no service-name lookup takes
    // place.
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo *res = nullptr;
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0 || res == nullptr) {
        *error = std::string("cannot resolve host: ") + gai_strerror(rc);
        return -1;
    }
    // Prefer IPv4 when a name has both kinds of address (the wildcard too).
    const addrinfo *pick = res;
    // With no IPv4 entry, the first result is kept.
    for (const addrinfo *ai = res; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            pick = ai;
            break;
        }
    }
    // sockaddr_storage holds an address of either family.
    std::memcpy(&out->sa, pick->ai_addr, pick->ai_addrlen);
    out->len = pick->ai_addrlen;
    freeaddrinfo(res);
    return 0;
}

std::string FormatAddress(const sockaddr *sa)
{
    // Unknown families return "?"; IPv6 is bracketed so the text parses back through ParseAddress.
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

/*
 * Encodes and checks the three fixed-size handshake records and computes the proofs carried in
 * them. The device sends a challenge with its nonce; the client answers with a hello holding its
 * UID, its own nonce and ClientProof; the device replies with a welcome holding a result, the
 * session and DeviceProof. Both proofs are HmacSha256 values keyed with the device key, compared
 * with ProofEqual, and FillRandom supplies the client's nonce.
 */
#include "p2pt/handshake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/vr_le.h"
#include "p2pt/sha256.h"

namespace p2pt::wire {

using vr::GetLe16;
using vr::GetLe32;
using vr::PutLe16;
using vr::PutLe32;

const char *HandshakeResultText(uint16_t result)
{
    // Unknown codes map to the general "refused" text, so any value yields a string.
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

void EncodeChallenge(const Challenge &c, uint8_t out[kChallengeSize])
{
    // Layout: magic at 0, version at 4, reserved zero at 6, nonce from 8.
    PutLe32(out, kMagic);
    PutLe16(out + 4, c.version);
    PutLe16(out + 6, 0);
    std::memcpy(out + 8, c.nonce, kNonceSize);
}

bool DecodeChallenge(const uint8_t in[kChallengeSize], Challenge *c)
{
    // Only the magic is checked; the caller decides whether the version is supported.
    if (GetLe32(in) != kMagic) {
        return false;
    }
    c->version = GetLe16(in + 4);
    std::memcpy(c->nonce, in + 8, kNonceSize);
    return true;
}

void EncodeHello(const Hello &h, uint8_t out[kHelloSize])
{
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
    // Every field is copied before this check, so h is filled even when false is returned for a
    // UID without terminator.
    return std::memchr(h->uid, '\0', kUidField) != nullptr;
}

void EncodeWelcome(const Welcome &w, uint8_t out[kWelcomeSize])
{
    PutLe32(out, kMagic);
    PutLe16(out + 4, w.version);
    // The result sits where the challenge and hello keep a reserved zero.
    PutLe16(out + 6, w.result);
    PutLe32(out + 8, w.session);
    PutLe32(out + 12, 0);
    std::memcpy(out + 16, w.proof, kProofSize);
}

bool DecodeWelcome(const uint8_t in[kWelcomeSize], Welcome *w)
{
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
    // All kUidField bytes of the UID are hashed, padding included, so both sides must pad it the
    // same way to agree.
    const ByteSpan parts[] = {
        {"P2PT-C", 6}, {deviceNonce, kNonceSize}, {clientNonce, kNonceSize}, {uid, kUidField}};
    HmacSha256(key.data(), key.size(), parts, 4, out);
}

void DeviceProof(const std::string &key, const uint8_t deviceNonce[kNonceSize],
                 const uint8_t clientNonce[kNonceSize], const char uid[kUidField], uint32_t session,
                 uint8_t out[kProofSize])
{
    uint8_t sessionLe[4];
    PutLe32(sessionLe, session);
    // A label other than the client's keeps a client proof from matching a device proof; the
    // session is hashed as 4 little-endian bytes.
    const ByteSpan parts[] = {{"P2PT-D", 6},
                              {deviceNonce, kNonceSize},
                              {clientNonce, kNonceSize},
                              {uid, kUidField},
                              {sessionLe, sizeof(sessionLe)}};
    HmacSha256(key.data(), key.size(), parts, 5, out);
}

bool ProofEqual(const uint8_t a[kProofSize], const uint8_t b[kProofSize])
{
    // Gathers every difference instead of returning at the first, so the time taken does not
    // depend on where the proofs differ; volatile keeps the loop from being cut short.
    volatile uint8_t diff = 0;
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
    // read may return fewer bytes than asked; the loop goes on until len bytes arrive, and end of
    // file or an error makes the result false.
    while (done < len) {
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

}  // namespace p2pt::wire

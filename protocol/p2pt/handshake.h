// The P2PT handshake: before a session exists, the device sends a CHALLENGE,
// the client answers with a HELLO that names the device UID and proves the
// device key, and the device admits or refuses it with a WELCOME that proves
// the key in return. The key itself never crosses the wire. All integers are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace p2pt::wire {

constexpr uint32_t kMagic = 0x54503250;  // "P2PT"
constexpr uint16_t kVersion = 1;
constexpr size_t kNonceSize = 16;
constexpr size_t kProofSize = 32;
constexpr size_t kUidField = 64;  // UID text, NUL-padded; at most 63 characters
constexpr size_t kKeyMax = 127;   // longest device key

constexpr size_t kChallengeSize = 24;
constexpr size_t kHelloSize = 120;
constexpr size_t kWelcomeSize = 48;

enum HandshakeResult : uint16_t {
    kAccepted = 0,
    kBadVersion = 1,
    kUnknownUid = 2,
    kBadKey = 3,
    kNotListening = 4,
    kBusy = 5,
    kBadHello = 6,
};
const char *HandshakeResultText(uint16_t result);

struct Challenge {
    uint16_t version = kVersion;
    uint8_t nonce[kNonceSize] = {};
};

struct Hello {
    uint16_t version = kVersion;
    char uid[kUidField] = {};
    uint8_t nonce[kNonceSize] = {};
    uint8_t proof[kProofSize] = {};
};

struct Welcome {
    uint16_t version = kVersion;
    uint16_t result = kAccepted;
    uint32_t session = 0;
    uint8_t proof[kProofSize] = {};
};

void EncodeChallenge(const Challenge &c, uint8_t out[kChallengeSize]);
bool DecodeChallenge(const uint8_t in[kChallengeSize], Challenge *c);
void EncodeHello(const Hello &h, uint8_t out[kHelloSize]);
// Checks the magic and that the UID field is NUL-terminated; the version is left to the caller.
bool DecodeHello(const uint8_t in[kHelloSize], Hello *h);
void EncodeWelcome(const Welcome &w, uint8_t out[kWelcomeSize]);
bool DecodeWelcome(const uint8_t in[kWelcomeSize], Welcome *w);

// The client proves the key with HMAC-SHA256(key, "P2PT-C" | device nonce | client nonce | uid field);
// the device answers with HMAC-SHA256(key, "P2PT-D" | device nonce | client nonce | uid field | session).
void ClientProof(const std::string &key, const uint8_t deviceNonce[kNonceSize],
                 const uint8_t clientNonce[kNonceSize], const char uid[kUidField], uint8_t out[kProofSize]);
void DeviceProof(const std::string &key, const uint8_t deviceNonce[kNonceSize],
                 const uint8_t clientNonce[kNonceSize], const char uid[kUidField], uint32_t session,
                 uint8_t out[kProofSize]);
// Compares in time independent of the contents.
bool ProofEqual(const uint8_t a[kProofSize], const uint8_t b[kProofSize]);
// Fills buf from the kernel's random source; false when that is unavailable.
bool FillRandom(void *buf, size_t len);

}  // namespace p2pt::wire

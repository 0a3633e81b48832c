// Wire format of the P2PT transport, shared by the device side (the transport
// inside linksvr) and the client side (client/): the handshake records, the
// 8-byte frame head, the records of the command channel, the proofs of the
// device key and the "host:port" address syntax. All integers are little-endian.
#pragma once

#include <sys/socket.h>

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

// Handshake: device CHALLENGE, client HELLO, device WELCOME.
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

// Frame head in front of every message after the handshake:
// u8 kind (1 = data), u8 channel (0..7), u16 reserved (0), u32 payload length.
constexpr size_t kHeadSize = 8;
constexpr uint8_t kKindData = 1;
constexpr int kChannels = 8;

struct FrameHead {
    uint8_t chn = 0;
    uint32_t len = 0;
};
void EncodeHead(uint8_t out[kHeadSize], uint8_t chn, uint32_t len);
// False for an unknown kind, a non-zero reserved field or a channel outside 0..7.
bool DecodeHead(const uint8_t in[kHeadSize], FrameHead *head);

// Command channel (channel 0) payloads.
// Request, client to device: u32 command code, then the body.
constexpr size_t kRequestHeadSize = 4;
constexpr size_t kRequestBodyMax = 1000;
// Response, device to client: u32 command code, i32 status, u32 channel word, then the body.
constexpr size_t kResponseHeadSize = 12;
constexpr size_t kResponseBodyMax = 65536;

// Media frames are 1 byte to 1 MiB; the device accepts at most 4096 bytes on the talk channel.
constexpr size_t kMediaFrameMax = 1024 * 1024;
constexpr size_t kTalkFrameMax = 4096;

inline void PutLe16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t GetLe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t *p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Address syntax: "host:port" or "[ipv6]:port"; an empty host or "*" means every
// interface (passive) or the loopback interface (active). Port 0 lets a listener
// pick a free port. Returns 0, or -1 with a reason in *error.
struct Address {
    sockaddr_storage sa{};
    socklen_t len = 0;
};
int ParseAddress(const std::string &text, bool passive, Address *out, std::string *error);
std::string FormatAddress(const sockaddr *sa);

}  // namespace p2pt::wire

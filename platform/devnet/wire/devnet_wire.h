// Wire protocol between libdevnet and the camera service (camsvc): one TCP
// connection per login carrying requests, their responses and pushed frames.
// Every message is a 16-byte little-endian header followed by its body; see
// PROTOCOL.md next to this folder.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace devnet {

inline constexpr uint32_t kWireMagic = 0x4E564544u;  // "DEVN"
inline constexpr uint32_t kWireVersion = 1;
inline constexpr size_t kHeaderSize = 16;

// Upper bounds of every length on the wire.
inline constexpr uint32_t kMaxBody = 1u << 20;         // any message body
inline constexpr uint32_t kMaxRequestBody = 8192;      // client to service
inline constexpr uint32_t kMaxRecordSize = 4096;       // one configuration record
inline constexpr uint32_t kMaxVoicePacket = 4 + 1024;  // voice header and payload
inline constexpr uint32_t kNameSize = 32;              // user name and password fields
inline constexpr uint32_t kFrameHeaderSize = 16;       // VR_FRAME_HEAD_S

enum MsgType : uint16_t {
    // Requests; the response carries the same type with kResponseBit set.
    kLogin = 1,        // u32 version, name[32], password[32]
    kLogout = 2,       // -
    kStartStream = 3,  // 16-byte start record
    kStopStream = 4,   // -
    kKeyFrame = 5,     // u32 channel (11 + stream)
    kGetConfig = 6,    // u32 code, u32 size, size bytes (the caller's record, keys filled in)
    kSetConfig = 7,    // u32 code, u32 size, size bytes
    kSnap = 8,         // u32 kind (0 main picture, 1 QQVGA), u32 capacity
    kVoiceStart = 9,   // u32 codec
    kVoiceStop = 10,   // -
    kVoiceData = 11,   // voice packet (4-byte header and payload)
    kPtz = 12,         // u32 kind, i32 command, i32 arg1, i32 arg2
    kUpgrade = 13,     // i32 parameter
    // Pushed by the service while a stream runs.
    kFrame = 0x100,  // frame header and payload
    kAlarm = 0x101,  // u32 alarm type

    kResponseBit = 0x8000,  // response body: i32 status, then the data
};

// PTZ request kinds.
enum PtzKind : uint32_t { kPtzStandard = 0, kPtzStandardEx = 1, kPtzPreset = 2, kPtzExtend = 3 };

// Snapshot kinds.
enum SnapKind : uint32_t { kSnapMain = 0, kSnapQqvga = 1 };

struct Header {
    uint32_t magic = kWireMagic;
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t seq = 0;  // request number, echoed by its response; 0 on pushed messages
    uint32_t len = 0;  // body length
};

inline void PutU32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t GetU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void PutU16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint16_t GetU16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void EncodeHeader(uint8_t *out, const Header &h);
// False when the magic is wrong or the length exceeds maxBody.
bool DecodeHeader(const uint8_t *in, uint32_t maxBody, Header *h);

// Blocking socket helpers that retry on EINTR and never raise SIGPIPE.
// False on an error, a time-out of the socket or (for reads) the peer's close.
bool SendAll(int fd, const void *data, size_t len);
bool SendMessage(int fd, const Header &h, const void *body1, size_t len1, const void *body2 = nullptr,
                 size_t len2 = 0);
bool RecvExact(int fd, void *data, size_t len);

// Copies text into a fixed field of size bytes, zero-padded; the last byte is always 0.
void PutText(uint8_t *field, size_t size, const char *text);
// Reads a fixed field that may lack its terminating zero.
size_t TextLength(const uint8_t *field, size_t size);

}  // namespace devnet

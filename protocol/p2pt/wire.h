// Wire format of the P2PT transport after the handshake, shared by the device
// side (the transport engine) and the client side: the 8-byte frame head in
// front of every message, the limits of the command channel and the media
// channels, and the "host:port" address syntax. All integers are little-endian.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace p2pt::wire {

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

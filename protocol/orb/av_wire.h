// Wire format of the AV layer, shared by the device side (orbsvr's ORB/AV
// transport) and the phone side (the ORB client library). An AV message is the
// payload of one P2PT message: an 8-byte head, then a body whose layout the
// kind fixes. All integers are little-endian.
//
// P2PT channels: control messages (start, reply, stop, io-control) travel on
// channel 0 both ways; frames from the device on channel 2 + (AV channel mod 6),
// so that each AV channel keeps its video and audio in order; audio from the
// phone (the speaker channel) on channel 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orb/orb_codes.h"

namespace orbav::wire {

// Head: u8 kind, u8 AV channel, u16 reserved (0), u32 word (kind-specific).
constexpr size_t kHeadSize = 8;
constexpr int kChannels = 32;

enum Kind : uint8_t {
    kStart = 1,   // client -> server, word 0; body: char name[64], char password[64], NUL-terminated
    kReply = 2,   // server -> client, word: i32 result (0 accepted); body: u32 server type, u32 resend flag
    kStop = 3,    // either way, word 0, no body: this side ended the AV channel
    kIoCtrl = 4,  // either way, word: io type; body: the payload
    kVideo = 5,   // server -> client, word: frame number; body: 16-byte frame information, payload
    kAudio = 6,   // server -> client, word: frame number; body: 16-byte frame information, payload
};

constexpr size_t kNameField = 64;
constexpr size_t kStartBody = 2 * kNameField;
constexpr size_t kReplyBody = 8;
constexpr size_t kInfoSize = 16;

// P2PT channels and the longest message each carries towards the device.
constexpr int kCtrlChannel = 0;
constexpr int kUplinkChannel = 1;
constexpr int kFirstMediaChannel = 2;
constexpr int kMediaChannels = 6;
constexpr size_t kCtrlInMax = 1024;
constexpr size_t kUplinkInMax = 4096;
constexpr size_t kIoCtrlMax = kCtrlInMax - kHeadSize;                     // 1016
constexpr size_t kUplinkAudioMax = kUplinkInMax - kHeadSize - kInfoSize;  // 4072

static_assert(kChannels == ORBAV_CHANNELS && kIoCtrlMax == ORBAV_IOCTRL_MAX &&
              kInfoSize == ORBAV_FRAME_INFO_SIZE && kUplinkAudioMax == ORBAV_AUDIO_IN_MAX);

inline int MediaChannel(int avChn)
{
    return kFirstMediaChannel + avChn % kMediaChannels;
}

struct Head {
    uint8_t kind = 0;
    uint8_t chn = 0;
    uint32_t word = 0;
};

void EncodeHead(uint8_t out[kHeadSize], const Head &head);
// Checks the kind, the channel, the reserved field and the body length the
// kind allows (len is the whole message, head included); false when any fails.
// Frames must carry their information record and at least one payload byte;
// an io-control carries 0..kIoCtrlMax payload bytes.
bool DecodeHead(const uint8_t *msg, size_t len, Head *head);

struct Start {
    char name[kNameField] = {};
    char password[kNameField] = {};
};
// False when a text does not fit its field with its terminator.
bool EncodeStart(const char *name, const char *password, uint8_t out[kStartBody]);
// False when a field is not NUL-terminated.
bool DecodeStart(const uint8_t in[kStartBody], Start *start);

struct Reply {
    int32_t result = 0;
    uint32_t svrType = 0;
    uint32_t resend = 0;
};
void EncodeReplyBody(const Reply &reply, uint8_t out[kReplyBody]);
void DecodeReplyBody(const uint8_t in[kReplyBody], uint32_t word, Reply *reply);

// The frame information record sent with every frame (16 bytes): u16 codec
// id, u8 flags, u8 camera index, u8 online count, 3 reserved bytes, u32
// reserved, u32 time stamp.
struct FrameInfo {
    uint16_t codec = 0;
    uint8_t flags = 0;
    uint8_t camera = 0;
    uint8_t online = 0;
    uint32_t timestamp = 0;
};
void EncodeFrameInfo(const FrameInfo &info, uint8_t out[kInfoSize]);
FrameInfo DecodeFrameInfo(const uint8_t in[kInfoSize]);

}  // namespace orbav::wire

namespace orbav::search {

// Search on the local network: a phone sends a probe to the device's UDP port
// and the device answers from it with its UID and the TCP port of its
// sessions. Both records are 72 bytes: u32 magic, u16 version (1), u16 port
// (0 in a probe), char uid[64] (NUL-padded; an empty UID in a probe asks any
// device). A device answers only while it is registered, and only probes that
// name its UID or none.
constexpr uint32_t kProbeMagic = 0x5142524F;   // "ORBQ"
constexpr uint32_t kAnswerMagic = 0x4142524F;  // "ORBA"
constexpr uint16_t kVersion = 1;
constexpr size_t kRecordSize = 72;
constexpr size_t kUidField = 64;

struct Record {
    uint32_t magic = 0;
    uint16_t port = 0;
    char uid[kUidField] = {};
};
void Encode(const Record &r, uint8_t out[kRecordSize]);
// False for a wrong size, version or magic, or a UID without terminator.
bool Decode(const uint8_t *in, size_t len, Record *r);

}  // namespace orbav::search

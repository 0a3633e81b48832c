/*
 * Encodes and decodes the AV layer's fixed byte layouts: the 8-byte message head, the start and
 * reply bodies, the 16-byte frame information record and the search record. DecodeHead checks the
 * head and the body length the kind allows, so it must accept a message before its body goes to
 * DecodeStart, DecodeReplyBody or DecodeFrameInfo, which take fixed-size arrays and check no
 * lengths themselves.
 */
#include "orb/av_wire.h"

#include <cstring>

#include "base/vr_le.h"

namespace orbav::wire {

void EncodeHead(uint8_t out[kHeadSize], const Head &head)
{
    out[0] = head.kind;
    out[1] = head.chn;
    // Written as 0 because DecodeHead refuses a head whose reserved field is not 0.
    vr::PutLe16(out + 2, 0);
    vr::PutLe32(out + 4, head.word);
}

bool DecodeHead(const uint8_t *msg, size_t len, Head *head)
{
    if (msg == nullptr || len < kHeadSize || msg[1] >= kChannels || vr::GetLe16(msg + 2) != 0) {
        return false;
    }
    const size_t body = len - kHeadSize;
    bool fits = false;
    switch (msg[0]) {
        case kStart:
            fits = body == kStartBody;
            break;
        case kReply:
            fits = body == kReplyBody;
            break;
        case kStop:
            fits = body == 0;
            break;
        case kIoCtrl:
            fits = body <= kIoCtrlMax;
            break;
        case kVideo:
        case kAudio:
            // A frame body must be longer than the information record: a 24-byte message (body 16)
            // is refused, a 25-byte one (one payload byte) passes.
            fits = body > kInfoSize;
            break;
        default:
            break;
    }
    if (!fits) {
        return false;
    }
    // head is filled only on success and left as it was on false.
    head->kind = msg[0];
    head->chn = msg[1];
    head->word = vr::GetLe32(msg + 4);
    return true;
}

bool EncodeStart(const char *name, const char *password, uint8_t out[kStartBody])
{
    const char *n = name != nullptr ? name : "";
    const char *p = password != nullptr ? password : "";
    const size_t nl = std::strlen(n);
    const size_t pl = std::strlen(p);
    // Each text needs room for its NUL: a 63-character name fits the 64-byte field, a 64-character
    // one fails.
    if (nl >= kNameField || pl >= kNameField) {
        return false;
    }
    // Zeroing first pads both fields after their terminators, so no earlier bytes of out are sent.
    std::memset(out, 0, kStartBody);
    std::memcpy(out, n, nl + 1);
    std::memcpy(out + kNameField, p, pl + 1);
    return true;
}

bool DecodeStart(const uint8_t in[kStartBody], Start *start)
{
    // Each field must hold a NUL within its bytes, so the copied Start strings are terminated.
    if (std::memchr(in, '\0', kNameField) == nullptr ||
        std::memchr(in + kNameField, '\0', kNameField) == nullptr) {
        return false;
    }
    std::memcpy(start->name, in, kNameField);
    std::memcpy(start->password, in + kNameField, kNameField);
    return true;
}

void EncodeReplyBody(const Reply &reply, uint8_t out[kReplyBody])
{
    vr::PutLe32(out, reply.svrType);
    vr::PutLe32(out + 4, reply.resend);
}

void DecodeReplyBody(const uint8_t in[kReplyBody], uint32_t word, Reply *reply)
{
    // The result travels in the head word, not in the body, which is why the caller passes word
    // in.
    reply->result = static_cast<int32_t>(word);
    reply->svrType = vr::GetLe32(in);
    reply->resend = vr::GetLe32(in + 4);
}

void EncodeFrameInfo(const FrameInfo &info, uint8_t out[kInfoSize])
{
    // Clears the reserved bytes 5 to 11 that no field covers.
    std::memset(out, 0, kInfoSize);
    vr::PutLe16(out, info.codec);
    out[2] = info.flags;
    out[3] = info.camera;
    out[4] = info.online;
    vr::PutLe32(out + 12, info.timestamp);
}

FrameInfo DecodeFrameInfo(const uint8_t in[kInfoSize])
{
    FrameInfo info;
    info.codec = vr::GetLe16(in);
    info.flags = in[2];
    info.camera = in[3];
    info.online = in[4];
    info.timestamp = vr::GetLe32(in + 12);
    return info;
}

}  // namespace orbav::wire

namespace orbav::search {

void Encode(const Record &r, uint8_t out[kRecordSize])
{
    vr::PutLe32(out, r.magic);
    // The version is always kVersion and is not taken from the record.
    vr::PutLe16(out + 4, kVersion);
    vr::PutLe16(out + 6, r.port);
    // The whole field is copied, so r.uid should be NUL-padded to its full size.
    std::memcpy(out + 8, r.uid, kUidField);
}

bool Decode(const uint8_t *in, size_t len, Record *r)
{
    if (in == nullptr || len != kRecordSize || vr::GetLe16(in + 4) != kVersion ||
        std::memchr(in + 8, '\0', kUidField) == nullptr) {
        return false;
    }
    r->magic = vr::GetLe32(in);
    // On a wrong magic r->magic has already been written, though false is returned.
    if (r->magic != kProbeMagic && r->magic != kAnswerMagic) {
        return false;
    }
    r->port = vr::GetLe16(in + 6);
    std::memcpy(r->uid, in + 8, kUidField);
    return true;
}

}  // namespace orbav::search

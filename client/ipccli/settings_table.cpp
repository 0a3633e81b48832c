#include "settings_table.h"

#include <cctype>
#include <string>

#include "p2p_cmd.h"

namespace ipccli {
namespace {

// Word 0 of most bodies is the channel word: sent as 0, left 0 in replies, so
// it is not a field.

// Video, audio and image.
constexpr Field kStream[] = {U32("stream", 4)};
// The video-parameter reply and the stream-control requests share one layout.
constexpr Field kVideoParam[] = {U32("stream", 4),    U32("cbr", 8),      U32("frame_rate", 12),
                                 U32("bit_rate", 16), U32("quality", 20), U32("iframe_interval", 24)};
constexpr Field kStreamSize[] = {U32("streams", 4), U32("width", 8), U32("height", 12)};
constexpr Field kDisplay[] = {U32("brightness", 4), U32("contrast", 8), U32("saturation", 12), U32("sharpness", 16),
                              U32("flip", 20),      U32("mirror", 24),  U32("mode", 28),       U32("wdr", 32),
                              U32("shutter", 36),   U32("night", 40)};
constexpr Field kFreq[] = {U32("freq", 4)};
constexpr Field kOsd[] = {U32("en_time", 4), U32("en_name", 8), U32("place_time", 12), U32("place_name", 16),
                          Text("name", 20, 64)};
constexpr Field kAudioStream[] = {U32("stream", 8)};
constexpr Field kAudioAttr[] = {U32("enable", 4),   U32("stream", 8),  U32("audio_type", 12),
                                U32("in_mode", 16), U32("in_vol", 20), U32("out_vol", 24)};
constexpr Field kCoverArea[] = {U32("area", 4)};
constexpr Field kCover[] = {U32("area", 4),   U32("show", 8),    U32("x", 12),    U32("y", 16),
                            U32("width", 20), U32("height", 24), U32("color", 28)};
constexpr Field kVideoCode[] = {U32("frequency", 4), U32("profile", 8)};
constexpr Field kSeniorImage[] = {
    U32("ldc_ratio", 4), U32("sharpness", 8),     U32("target_y", 12), U32("gamma", 16), U32("shutter", 20),
    U32("ae_mode", 24),  U32("display_mode", 28), U32("img_mode", 32), U32("wdr", 36),   U32("noise", 40)};
// The get carries the resolution word too; the camera ignores it there.
constexpr Field kResolution[] = {U32("stream", 4), U32("resolution", 8)};

// Clock, NTP and time zone. The date has no channel word.
constexpr Field kDate[] = {U32("year", 0),  U32("month", 4),   U32("day", 8),
                           U32("hour", 12), U32("minute", 16), U32("second", 20)};
constexpr Field kNtp[] = {U32("enable", 4), U32("interval", 8), Text("server", 12, 64)};
constexpr Field kZone[] = {I32("zone", 4), U32("dst_mode", 8)};

// User accounts: a client user record is the Base64 name and password and the
// client's level (0 administrator, 1 operator, 2 guest). A change carries the
// new record, then the previous one; equal records change nothing.
constexpr Field kUserLevel[] = {U32("level", 128)};
constexpr Field kUserReply[] = {Base64Text("user", 0, 64), Base64Text("password", 64, 64)};
constexpr Field kUserChange[] = {
    Base64Text("user", 0, 64),       Base64Text("password", 64, 64),      U32("level", 128),
    Base64Text("old_user", 132, 64), Base64Text("old_password", 196, 64), U32("old_level", 260)};

// The command's protocol name and its code from the one list of codes.
#define SETTING(code) std::string_view(#code), code

constexpr SettingCommand kTable[] = {
    {SETTING(VR_P2P_GET_VIDEO_PARAM), Verb::Get, kStream, kVideoParam},
    {SETTING(VR_P2P_SET_STREAM_CTRL), Verb::Set, kVideoParam, {}},
    {SETTING(VR_P2P_SET_STREAM_CTRL_EXT), Verb::Set, kVideoParam, {}},
    {SETTING(VR_P2P_CHECK_STREAM_CTRL), Verb::Get, {}, {}},
    {SETTING(VR_P2P_GET_STREAM_SIZE), Verb::Get, {}, kStreamSize},
    {SETTING(VR_P2P_GET_DISPLAY_PARAM), Verb::Get, {}, kDisplay},
    {SETTING(VR_P2P_SET_DISPLAY_PARAM), Verb::Set, kDisplay, {}},
    {SETTING(VR_P2P_GET_FREQ_PARAM), Verb::Get, {}, kFreq},
    {SETTING(VR_P2P_SET_FREQ_PARAM), Verb::Set, kFreq, {}},
    {SETTING(VR_P2P_GET_OSD_PARAM), Verb::Get, {}, kOsd},
    {SETTING(VR_P2P_SET_OSD_PARAM), Verb::Set, kOsd, {}},
    {SETTING(VR_P2P_GET_AUDIO_ATTR), Verb::Get, kAudioStream, kAudioAttr},
    {SETTING(VR_P2P_SET_AUDIO_ATTR), Verb::Set, kAudioAttr, {}},
    {SETTING(VR_P2P_SET_IMAGE_DEFAULT), Verb::Set, {}, {}},
    {SETTING(VR_P2P_GET_COVER_PARAM), Verb::Get, kCoverArea, kCover},
    {SETTING(VR_P2P_SET_COVER_PARAM), Verb::Set, kCover, {}},
    {SETTING(VR_P2P_GET_VIDEO_CODE), Verb::Get, {}, kVideoCode},
    {SETTING(VR_P2P_SET_VIDEO_CODE), Verb::Set, kVideoCode, {}},
    {SETTING(VR_P2P_GET_SENIOR_IMAGE), Verb::Get, {}, kSeniorImage},
    {SETTING(VR_P2P_SET_SENIOR_IMAGE), Verb::Set, kSeniorImage, {}},
    {SETTING(VR_P2P_GET_RESOLUTION), Verb::Get, kResolution, kResolution},
    {SETTING(VR_P2P_SET_RESOLUTION), Verb::Set, kResolution, {}},

    {SETTING(VR_P2P_GET_TIME_PARAM), Verb::Get, {}, kDate},
    {SETTING(VR_P2P_SET_TIME_PARAM), Verb::Set, kDate, {}},
    {SETTING(VR_P2P_GET_NTP_PARAM), Verb::Get, {}, kNtp},
    {SETTING(VR_P2P_SET_NTP_PARAM), Verb::Set, kNtp, {}},
    {SETTING(VR_P2P_GET_TIME_ZONE), Verb::Get, {}, kZone},
    {SETTING(VR_P2P_SET_TIME_ZONE), Verb::Set, kZone, {}},

    {SETTING(VR_P2P_GET_USER_PARAM), Verb::Get, kUserLevel, kUserReply},
    {SETTING(VR_P2P_SET_USER_PARAM), Verb::Set, kUserChange, {}},
    {SETTING(VR_P2P_SET_USER_PARAM_EXT), Verb::Set, kUserChange, {}},
};

#undef SETTING

constexpr std::string_view kPrefix = "VR_P2P_";
// Request bodies are limited by the session, replies by the server's buffer.
constexpr uint32_t kMaxRequest = 1000;
constexpr uint32_t kMaxReply = 4096;

constexpr bool ValidFieldName(std::string_view name)
{
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

constexpr bool ValidFieldSize(const Field &f)
{
    switch (f.kind) {
    case FieldKind::U32:
    case FieldKind::I32: return f.size == 4;
    case FieldKind::U16: return f.size == 2;
    case FieldKind::U8: return f.size == 1;
    case FieldKind::Text: return f.size >= 2;        // room for a character and the terminator
    case FieldKind::Base64Text: return f.size >= 5;  // room for one Base64 group and the terminator
    }
    return false;
}

// Fields of one body: well-formed names, no name twice, no two fields on the same bytes.
constexpr bool ValidFields(std::span<const Field> fields, uint32_t maxEnd)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field &a = fields[i];
        if (!ValidFieldName(a.name) || !ValidFieldSize(a) || a.End() > maxEnd) {
            return false;
        }
        for (size_t j = i + 1; j < fields.size(); ++j) {
            const Field &b = fields[j];
            if (a.name == b.name || (a.offset < b.End() && b.offset < a.End())) {
                return false;
            }
        }
    }
    return true;
}

constexpr bool ValidTable()
{
    for (size_t i = 0; i < std::size(kTable); ++i) {
        const SettingCommand &c = kTable[i];
        if (!c.name.starts_with(kPrefix) || !ValidFields(c.request, kMaxRequest) || !ValidFields(c.reply, kMaxReply) ||
            (c.verb == Verb::Set && !c.reply.empty())) {
            return false;
        }
        for (size_t j = i + 1; j < std::size(kTable); ++j) {
            if (c.name == kTable[j].name || c.code == kTable[j].code) {
                return false;
            }
        }
    }
    return true;
}

static_assert(ValidTable(), "the setting table has a malformed row");

std::string Upper(std::string_view text)
{
    std::string s(text);
    for (char &c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

}  // namespace

std::span<const SettingCommand> SettingTable() { return kTable; }

std::vector<const SettingCommand *> MatchSettings(std::string_view name)
{
    std::string wanted = Upper(name);
    if (std::string_view(wanted).starts_with(kPrefix)) {
        wanted.erase(0, kPrefix.size());
    }
    std::vector<const SettingCommand *> found;
    for (const std::string_view verb : {"", "GET_", "SET_"}) {
        const std::string full = std::string(kPrefix) + std::string(verb) + wanted;
        for (const SettingCommand &c : kTable) {
            if (c.name == full) {
                found.push_back(&c);
            }
        }
        if (verb.empty() && !found.empty()) {
            break;  // the name as given wins over a verb added to it
        }
    }
    return found;
}

const char *KindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::U32: return "u32";
    case FieldKind::I32: return "i32";
    case FieldKind::U16: return "u16";
    case FieldKind::U8: return "u8";
    case FieldKind::Text: return "text";
    case FieldKind::Base64Text: return "base64 text";
    }
    return "?";
}

}  // namespace ipccli

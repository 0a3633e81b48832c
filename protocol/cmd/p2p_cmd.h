// Command codes of the request/response protocol between clients and linksvr,
// as one list. The server's command table, ipccli, the tests and the fuzz
// targets all take the codes and their names from here; a code appears in no
// other place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// X(name, code) for every command of the protocol, in ascending code order.
#define VR_P2P_COMMAND_LIST(X)             \
    X(VR_P2P_LOGIN, 0x1000)                \
    X(VR_P2P_LIVE_START, 0x1001)           \
    X(VR_P2P_LIVE_STOP, 0x1002)            \
    X(VR_P2P_TALK_START, 0x1011)           \
    X(VR_P2P_TALK_STOP, 0x1012)            \
    X(VR_P2P_PB_MONTH_QUERY, 0x2000)       \
    X(VR_P2P_PB_LIST, 0x2001)              \
    X(VR_P2P_PB_LIST_STOP, 0x2002)         \
    X(VR_P2P_PB_CTRL, 0x2003)              \
    X(VR_P2P_GET_VIDEO_PARAM, 0x3101)      \
    X(VR_P2P_SET_STREAM_CTRL, 0x3102)      \
    X(VR_P2P_AUDIO_START, 0x3103)          \
    X(VR_P2P_AUDIO_STOP, 0x3104)           \
    X(VR_P2P_GET_DISPLAY_PARAM, 0x3105)    \
    X(VR_P2P_SET_DISPLAY_PARAM, 0x3106)    \
    X(VR_P2P_GET_FREQ_PARAM, 0x3107)       \
    X(VR_P2P_SET_FREQ_PARAM, 0x3108)       \
    X(VR_P2P_GET_OSD_PARAM, 0x3109)        \
    X(VR_P2P_SET_OSD_PARAM, 0x3110)        \
    X(VR_P2P_GET_AUDIO_ATTR, 0x3111)       \
    X(VR_P2P_SET_AUDIO_ATTR, 0x3112)       \
    X(VR_P2P_SET_IMAGE_DEFAULT, 0x3207)    \
    X(VR_P2P_GET_NET_PARAM, 0x4101)        \
    X(VR_P2P_SET_NET_PARAM, 0x4102)        \
    X(VR_P2P_GET_WIFI_PARAM, 0x4103)       \
    X(VR_P2P_SET_WIFI_PARAM, 0x4104)       \
    X(VR_P2P_GET_WIFI_LIST, 0x4105)        \
    X(VR_P2P_GET_RTSP_PARAM, 0x4106)       \
    X(VR_P2P_SET_RTSP_PARAM, 0x4107)       \
    X(VR_P2P_GET_COVER_PARAM, 0x4108)      \
    X(VR_P2P_SET_COVER_PARAM, 0x4109)      \
    X(VR_P2P_GET_VIDEO_CODE, 0x410A)       \
    X(VR_P2P_SET_VIDEO_CODE, 0x410B)       \
    X(VR_P2P_SET_WIFI_CHECK, 0x410C)       \
    X(VR_P2P_SET_EMAIL_PARAM_EXT, 0x410D)  \
    X(VR_P2P_GET_FTP_PARAM_EXT, 0x410E)    \
    X(VR_P2P_SET_FTP_PARAM_EXT, 0x410F)    \
    X(VR_P2P_GET_SNAP_ALARM_PARAM, 0x4110) \
    X(VR_P2P_SET_SNAP_ALARM_PARAM, 0x4111) \
    X(VR_P2P_GET_SENIOR_IMAGE, 0x4112)     \
    X(VR_P2P_SET_SENIOR_IMAGE, 0x4113)     \
    X(VR_P2P_GET_ONVIF_PARAM, 0x4114)      \
    X(VR_P2P_SET_ONVIF_PARAM, 0x4115)      \
    X(VR_P2P_GET_SYSLOG, 0x4116)           \
    X(VR_P2P_GET_DEV_INFO_EXT, 0x4117)     \
    X(VR_P2P_GET_LIGHT_CTRL, 0x4118)       \
    X(VR_P2P_SET_LIGHT_CTRL, 0x4119)       \
    X(VR_P2P_SYSLOG_STOP, 0x411A)          \
    X(VR_P2P_SD_FORMAT, 0x411B)            \
    X(VR_P2P_GET_RESOLUTION, 0x411C)       \
    X(VR_P2P_SET_RESOLUTION, 0x411D)       \
    X(VR_P2P_PTZ_CTRL_EXT, 0x411E)         \
    X(VR_P2P_PTZ_PRESET_EXT, 0x411F)       \
    X(VR_P2P_START_REC_UPLOAD, 0x4122)     \
    X(VR_P2P_STOP_REC_UPLOAD, 0x4123)      \
    X(VR_P2P_PAUSE_REC_UPLOAD, 0x4124)     \
    X(VR_P2P_PB_POS_SET, 0x4125)           \
    X(VR_P2P_GET_WHITE_LIGHT, 0x4126)      \
    X(VR_P2P_SET_WHITE_LIGHT, 0x4127)      \
    X(VR_P2P_GET_INPUT_ALARM, 0x4128)      \
    X(VR_P2P_SET_INPUT_ALARM, 0x4129)      \
    X(VR_P2P_GET_WHITE_LIGHT_EXT, 0x412A)  \
    X(VR_P2P_SET_WHITE_LIGHT_EXT, 0x412B)  \
    X(VR_P2P_PB_LIST_EXT, 0x412D)          \
    X(VR_P2P_GET_ALARM_REC_PARAM, 0x412E)  \
    X(VR_P2P_SET_ALARM_REC_PARAM, 0x412F)  \
    X(VR_P2P_GET_PRESET_STATE, 0x4130)     \
    X(VR_P2P_START_REC_UPLOAD_EXT, 0x4131) \
    X(VR_P2P_ALARM_TOKEN_REGIST, 0x4132)   \
    X(VR_P2P_ALARM_TOKEN_UNREGIST, 0x4133) \
    X(VR_P2P_GET_ENVIRONMENT, 0x4134)      \
    X(VR_P2P_SET_PIO, 0x4135)              \
    X(VR_P2P_GET_MP3_LIST, 0x4136)         \
    X(VR_P2P_MP3_PLAY, 0x4137)             \
    X(VR_P2P_GET_ALARM_LOG, 0x4138)        \
    X(VR_P2P_CLEAR_ALARM_LOG, 0x4139)      \
    X(VR_P2P_SET_TIO, 0x413A)              \
    X(VR_P2P_SET_USER_PARAM_EXT, 0x413B)   \
    X(VR_P2P_GET_UUID, 0x413C)             \
    X(VR_P2P_DOWNLOAD_UPGRADE, 0x4801)     \
    X(VR_P2P_GET_MD_PARAM, 0x5101)         \
    X(VR_P2P_SET_MD_PARAM, 0x5102)         \
    X(VR_P2P_GET_IO_PARAM, 0x5103)         \
    X(VR_P2P_SET_IO_PARAM, 0x5104)         \
    X(VR_P2P_GET_AUDIO_ALARM, 0x5105)      \
    X(VR_P2P_SET_AUDIO_ALARM, 0x5106)      \
    X(VR_P2P_GET_ALARM_PARAM, 0x5107)      \
    X(VR_P2P_SET_ALARM_PARAM, 0x5108)      \
    X(VR_P2P_GET_ALARM_SCHEDULE, 0x5109)   \
    X(VR_P2P_SET_ALARM_SCHEDULE, 0x5110)   \
    X(VR_P2P_GET_SNAP_AUTO_PARAM, 0x6101)  \
    X(VR_P2P_SET_SNAP_AUTO_PARAM, 0x6102)  \
    X(VR_P2P_GET_SNAP_SCHEDULE, 0x6103)    \
    X(VR_P2P_SET_SNAP_SCHEDULE, 0x6104)    \
    X(VR_P2P_GET_REC_AUTO_PARAM, 0x6105)   \
    X(VR_P2P_SET_REC_AUTO_PARAM, 0x6106)   \
    X(VR_P2P_GET_REC_SCHEDULE, 0x6107)     \
    X(VR_P2P_SET_REC_SCHEDULE, 0x6108)     \
    X(VR_P2P_GET_FTP_PARAM, 0x7101)        \
    X(VR_P2P_SET_FTP_PARAM, 0x7102)        \
    X(VR_P2P_GET_EMAIL_PARAM, 0x7103)      \
    X(VR_P2P_SET_EMAIL_PARAM, 0x7104)      \
    X(VR_P2P_GET_USER_PARAM, 0x7105)       \
    X(VR_P2P_SET_USER_PARAM, 0x7106)       \
    X(VR_P2P_GET_TIME_PARAM, 0x7107)       \
    X(VR_P2P_SET_TIME_PARAM, 0x7108)       \
    X(VR_P2P_GET_NTP_PARAM, 0x7109)        \
    X(VR_P2P_SET_NTP_PARAM, 0x7110)        \
    X(VR_P2P_GET_DEV_INFO, 0x7111)         \
    X(VR_P2P_GET_SD_INFO, 0x7112)          \
    X(VR_P2P_SET_FORMAT_SD, 0x7113)        \
    X(VR_P2P_GET_VENDOR_INFO, 0x7114)      \
    X(VR_P2P_SET_TIME_ZONE, 0x7116)        \
    X(VR_P2P_GET_TIME_ZONE, 0x7117)        \
    X(VR_P2P_PTZ_CTRL, 0x8101)             \
    X(VR_P2P_PTZ_PRESET, 0x8103)           \
    X(VR_P2P_GET_PTZ_PARAM, 0x8104)        \
    X(VR_P2P_SET_PTZ_PARAM, 0x8105)        \
    X(VR_P2P_GET_PTZ_COM_PARAM, 0x8106)    \
    X(VR_P2P_SET_PTZ_COM_PARAM, 0x8107)    \
    X(VR_P2P_SET_REBOOT, 0x9101)           \
    X(VR_P2P_SET_RESET, 0x9102)            \
    X(VR_P2P_SET_INFRARED, 0x9103)         \
    X(VR_P2P_SET_RELAY, 0x9104)            \
    X(VR_P2P_GET_SNAP, 0x9105)             \
    X(VR_P2P_GET_STREAM_SIZE, 0x9106)      \
    X(VR_P2P_GET_INFRARED, 0x9107)         \
    X(VR_P2P_CHECK_STREAM_CTRL, 0xF001)    \
    X(VR_P2P_SET_STREAM_CTRL_EXT, 0xF002)  \
    X(VR_P2P_GET_FUNCTION, 0xF005)

// Each list entry becomes an enumerator whose value is its code, so a case label or a comparison
// with a uint32_t read from the wire uses the protocol's code directly.
enum VR_P2P_CMD_E : uint32_t {
// This expands to "name = code,"; the trailing comma after the last entry is allowed in an enum.
#define VR_P2P_CMD_ENUM(name, code) name = code,
    VR_P2P_COMMAND_LIST(VR_P2P_CMD_ENUM)
#undef VR_P2P_CMD_ENUM
};

// Code of the alarm notice the server pushes to its clients (a response
// nobody asked for; see VR_P2P_NOTICE_CHN in cmd/media.h).
inline constexpr uint32_t VR_P2P_ALARM_NOTICE = 0xF004;

namespace vr::cmd {

// Each table row pairs a code with the text of its enumerator name. Both are built from the same
// list, so they cannot drift apart.
struct CommandName {
    uint32_t code;
    std::string_view name;  // "VR_P2P_..."
};

// Every command of the protocol, in ascending code order.
inline constexpr CommandName kCommands[] = {
#define VR_P2P_CMD_NAME(name, code) {code, #name},
    VR_P2P_COMMAND_LIST(VR_P2P_CMD_NAME)
#undef VR_P2P_CMD_NAME
};

// The protocol's name of a command code; "" for a code the protocol does not
// have. The view is of a string literal: data() is a terminated C string.
constexpr std::string_view CommandNameOf(uint32_t code)
{
    // This is a linear scan over the whole table. It is constexpr, so the static_assert below can
    // run it at compile time; at run time it costs one comparison per command until a match.
    for (const CommandName &c : kCommands) {
        if (c.code == code) {
            // The name is the stringized list entry: for example, 0x1001 gives
            // "VR_P2P_LIVE_START".
            return c.name;
        }
    }
    // An unknown code gives an empty view. A miss is told by empty(), as the alarm-notice check
    // below does.
    return {};
}

// This returns true when every code is strictly larger than the one before it, which also rules
// out a code listed twice.
constexpr bool CommandsAscending()
{
    // The loop starts at 1 so each entry is compared with its predecessor.
    for (size_t i = 1; i < std::size(kCommands); ++i) {
        // The comparison is numeric, not on the hex digits as text. GET_OSD_PARAM 0x3109 (12553)
        // is followed by SET_OSD_PARAM 0x3110 (12560), so that pair passes, as do 0x5109/0x5110
        // and 0x7109/0x7110. Using >= makes two equal codes fail as well.
        if (kCommands[i - 1].code >= kCommands[i].code) {
            return false;
        }
    }
    return true;
}
// This is checked while compiling: an entry out of order or repeated in VR_P2P_COMMAND_LIST stops
// the build.
static_assert(CommandsAscending(), "command codes must be listed once each, in ascending order");
// This keeps the pushed notice code out of the request list. 0xF004 would fall between
// VR_P2P_SET_STREAM_CTRL_EXT 0xF002 and VR_P2P_GET_FUNCTION 0xF005, so adding it there passes the
// order check but fails this assertion.
static_assert(CommandNameOf(VR_P2P_ALARM_NOTICE).empty(), "the alarm notice is no request");

}  // namespace vr::cmd

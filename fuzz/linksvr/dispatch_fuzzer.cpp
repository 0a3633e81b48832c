// Feeds arbitrary request sequences through the dispatcher of one logged-in
// session. Input: repeated [u8 selector][u32 command][u16 body length][body];
// most selectors pick a command of the protocol, the rest send the raw code.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "core/platform.h"
#include "device/device_sdk.h"
#include "registry/client_registry.h"

namespace {

constexpr int kHandle = 7;

constexpr uint32_t kCommands[] = {
    VR_P2P_LOGIN, VR_P2P_LIVE_START, VR_P2P_LIVE_STOP,
    VR_P2P_TALK_START, VR_P2P_TALK_STOP, VR_P2P_PB_MONTH_QUERY,
    VR_P2P_PB_LIST, VR_P2P_PB_LIST_STOP, VR_P2P_PB_CTRL,
    VR_P2P_GET_VIDEO_PARAM, VR_P2P_SET_STREAM_CTRL, VR_P2P_AUDIO_START,
    VR_P2P_AUDIO_STOP, VR_P2P_GET_DISPLAY_PARAM, VR_P2P_SET_DISPLAY_PARAM,
    VR_P2P_GET_FREQ_PARAM, VR_P2P_SET_FREQ_PARAM, VR_P2P_GET_OSD_PARAM,
    VR_P2P_SET_OSD_PARAM, VR_P2P_GET_AUDIO_ATTR, VR_P2P_SET_AUDIO_ATTR,
    VR_P2P_SET_IMAGE_DEFAULT, VR_P2P_GET_NET_PARAM, VR_P2P_SET_NET_PARAM,
    VR_P2P_GET_WIFI_PARAM, VR_P2P_SET_WIFI_PARAM, VR_P2P_GET_WIFI_LIST,
    VR_P2P_GET_RTSP_PARAM, VR_P2P_SET_RTSP_PARAM, VR_P2P_GET_COVER_PARAM,
    VR_P2P_SET_COVER_PARAM, VR_P2P_GET_VIDEO_CODE, VR_P2P_SET_VIDEO_CODE,
    VR_P2P_SET_WIFI_CHECK, VR_P2P_SET_EMAIL_PARAM_EXT, VR_P2P_GET_FTP_PARAM_EXT,
    VR_P2P_SET_FTP_PARAM_EXT, VR_P2P_GET_SNAP_ALARM_PARAM, VR_P2P_SET_SNAP_ALARM_PARAM,
    VR_P2P_GET_SENIOR_IMAGE, VR_P2P_SET_SENIOR_IMAGE, VR_P2P_GET_ONVIF_PARAM,
    VR_P2P_SET_ONVIF_PARAM, VR_P2P_GET_SYSLOG, VR_P2P_GET_DEV_INFO_EXT,
    VR_P2P_GET_LIGHT_CTRL, VR_P2P_SET_LIGHT_CTRL, VR_P2P_SYSLOG_STOP,
    VR_P2P_SD_FORMAT, VR_P2P_GET_RESOLUTION, VR_P2P_SET_RESOLUTION,
    VR_P2P_PTZ_CTRL_EXT, VR_P2P_PTZ_PRESET_EXT, VR_P2P_START_REC_UPLOAD,
    VR_P2P_STOP_REC_UPLOAD, VR_P2P_PAUSE_REC_UPLOAD, VR_P2P_PB_POS_SET,
    VR_P2P_GET_WHITE_LIGHT, VR_P2P_SET_WHITE_LIGHT, VR_P2P_GET_INPUT_ALARM,
    VR_P2P_SET_INPUT_ALARM, VR_P2P_GET_WHITE_LIGHT_EXT, VR_P2P_SET_WHITE_LIGHT_EXT,
    VR_P2P_PB_LIST_EXT, VR_P2P_GET_ALARM_REC_PARAM, VR_P2P_SET_ALARM_REC_PARAM,
    VR_P2P_GET_PRESET_STATE, VR_P2P_START_REC_UPLOAD_EXT, VR_P2P_ALARM_TOKEN_REGIST,
    VR_P2P_ALARM_TOKEN_UNREGIST, VR_P2P_GET_ENVIRONMENT, VR_P2P_SET_PIO,
    VR_P2P_GET_MP3_LIST, VR_P2P_MP3_PLAY, VR_P2P_GET_ALARM_LOG,
    VR_P2P_CLEAR_ALARM_LOG, VR_P2P_SET_TIO, VR_P2P_SET_USER_PARAM_EXT,
    VR_P2P_GET_UUID, VR_P2P_DOWNLOAD_UPGRADE, VR_P2P_GET_MD_PARAM,
    VR_P2P_SET_MD_PARAM, VR_P2P_GET_IO_PARAM, VR_P2P_SET_IO_PARAM,
    VR_P2P_GET_AUDIO_ALARM, VR_P2P_SET_AUDIO_ALARM, VR_P2P_GET_ALARM_PARAM,
    VR_P2P_SET_ALARM_PARAM, VR_P2P_GET_ALARM_SCHEDULE, VR_P2P_SET_ALARM_SCHEDULE,
    VR_P2P_GET_SNAP_AUTO_PARAM, VR_P2P_SET_SNAP_AUTO_PARAM, VR_P2P_GET_SNAP_SCHEDULE,
    VR_P2P_SET_SNAP_SCHEDULE, VR_P2P_GET_REC_AUTO_PARAM, VR_P2P_SET_REC_AUTO_PARAM,
    VR_P2P_GET_REC_SCHEDULE, VR_P2P_SET_REC_SCHEDULE, VR_P2P_GET_FTP_PARAM,
    VR_P2P_SET_FTP_PARAM, VR_P2P_GET_EMAIL_PARAM, VR_P2P_SET_EMAIL_PARAM,
    VR_P2P_GET_USER_PARAM, VR_P2P_SET_USER_PARAM, VR_P2P_GET_TIME_PARAM,
    VR_P2P_SET_TIME_PARAM, VR_P2P_GET_NTP_PARAM, VR_P2P_SET_NTP_PARAM,
    VR_P2P_GET_DEV_INFO, VR_P2P_GET_SD_INFO, VR_P2P_SET_FORMAT_SD,
    VR_P2P_GET_VENDOR_INFO, VR_P2P_SET_TIME_ZONE, VR_P2P_GET_TIME_ZONE,
    VR_P2P_PTZ_CTRL, VR_P2P_PTZ_PRESET, VR_P2P_GET_PTZ_PARAM,
    VR_P2P_SET_PTZ_PARAM, VR_P2P_GET_PTZ_COM_PARAM, VR_P2P_SET_PTZ_COM_PARAM,
    VR_P2P_SET_REBOOT, VR_P2P_SET_RESET, VR_P2P_SET_INFRARED,
    VR_P2P_SET_RELAY, VR_P2P_GET_SNAP, VR_P2P_GET_STREAM_SIZE,
    VR_P2P_GET_INFRARED, VR_P2P_CHECK_STREAM_CTRL, VR_P2P_SET_STREAM_CTRL_EXT,
    VR_P2P_GET_FUNCTION, VR_P2P_ALARM_NOTICE,
};

// Commands that hand their work to threads (live senders, talk, searches,
// playback, uploads, workers) are left out: the fuzzer exercises request
// parsing and the handlers' own checks, one request after another.
bool StartsThreads(uint32_t cmd)
{
    switch (cmd) {
    case 0x2002:  // list stop waits 100 ms for a search to notice
    case 0x1001: case 0x1011: case 0x2001: case 0x2003: case 0x412D: case 0x4122: case 0x4131:
    case 0x4125: case 0x4105: case 0x4116: case 0x4801: case 0x7113: case 0x7106: case 0x413B:
        return true;
    default:
        return false;
    }
}

void SetUpOnce()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    setenv("IPC_ROOT", "/nonexistent-fuzz-root", 1);
    std::snprintf(sUserInfo[0].strUsernm, sizeof(sUserInfo[0].strUsernm), "admin");
    std::snprintf(sUserInfo[0].strPasswd, sizeof(sUserInfo[0].strPasswd), "admin123");
    sUserInfo[0].UserLevel = 15;
    VR_Platform_InitShareData();
    VR_Device_SDK_Login();
    VR_Device_SDK_GetDevData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SetUpOnce();
    if (VR_Platform_Register_client(kHandle) != 0) {
        std::abort();
    }
    alignas(4) unsigned char body[1000];
    size_t pos = 0;
    for (int requests = 0; requests < 64 && pos + 7 <= size; ++requests) {
        const uint8_t selector = data[pos];
        uint32_t cmd;
        uint16_t len;
        std::memcpy(&cmd, data + pos + 1, 4);
        std::memcpy(&len, data + pos + 5, 2);
        pos += 7;
        if (selector < 224) {
            cmd = kCommands[cmd % (sizeof(kCommands) / sizeof(kCommands[0]))];
        }
        len = static_cast<uint16_t>(len % (sizeof(body) + 1));
        const size_t avail = size - pos < len ? size - pos : len;
        std::memset(body, 0, sizeof(body));
        std::memcpy(body, data + pos, avail);
        pos += avail;
        if (StartsThreads(cmd)) {
            continue;
        }
        VR_P2P_Cmd_Dispatch(kHandle, 0, cmd, body, static_cast<uint32_t>(avail));
    }
    VR_Platform_UnRegister_client(kHandle);
    return 0;
}

// Descriptors of the camera-service records of include/devnet_cmd.h: code,
// size and the name the log lines give. A handler names a record once
// (vr::dev::OSD_PARAM) and its read, write and failure line follow from it.
#pragma once

#include "devnet_cmd.h"

namespace vr::dev {

struct Record {
    int code;
    int size;          // bytes of the record; 0 for a command that carries none
    const char *name;  // "VR_NET_DEV_CMD_..."
};

// X(NAME) for every record VR_NET_DEV_CMD_NAME with its size VR_NET_DEV_NAME_SIZE.
#define VR_DEV_RECORD_LIST(X) \
    X(VIDEO_PARAM_EXT)        \
    X(AUDIO_PARAM_EXT)        \
    X(P2P_STREAM_PARAM)       \
    X(GET_ORIGIN_VIDEO_PARAM) \
    X(RESOLUTION)             \
    X(RESOLUTION_EXT)         \
    X(VIDEO_ENCODE_INFO)      \
    X(AUDIO_INPUT_EXT)        \
    X(AUDIO_VOLUME_IN)        \
    X(AUDIO_VOLUME_OUT)       \
    X(DISPLAY)                \
    X(DISPLAY_EXT)            \
    X(COLOR)                  \
    X(FREQUENCY)              \
    X(OSD_PARAM)              \
    X(COVER_PARAM)            \
    X(SENIOR_IMAGE)           \
    X(SET_IMAGE_DEFAULT)      \
    X(NET_INFO)               \
    X(HTTP_PORT)              \
    X(NET_STATE)              \
    X(WIFI_PARAM)             \
    X(WIFI_CHECK)             \
    X(WIFI_SEARCH)            \
    X(RTSP_INFO)              \
    X(ONVIF_PARAM_EXT)        \
    X(SERVER_TIME_EX)         \
    X(SERVER_TIME)            \
    X(NTP)                    \
    X(MD_PARAM)               \
    X(MD_ALARM)               \
    X(ATTR_EXT)               \
    X(AUDIO_ALARM)            \
    X(MD_ALARM_EXT)           \
    X(QUANTUM_TIME)           \
    X(SNAP_QUANTUM)           \
    X(PLAN_REC_PARAM)         \
    X(ALARM_REC_PARAM)        \
    X(SNAP_ALARM)             \
    X(ALARM_LINKAGE_PARAM)    \
    X(SOUND_PLAY_MODE)        \
    X(FTP_PARAM)              \
    X(FTP_PARAM_EXT)          \
    X(SET_FTP_TEST)           \
    X(EMAIL_PARAM)            \
    X(SET_EMAILTEST)          \
    X(SE_UART_SERVER)         \
    X(SE_UART_ATTR)           \
    X(ALARM_SERVER)           \
    X(RF_START)               \
    X(GET_RF_PAIRED)          \
    X(MOTO_PARAM)             \
    X(PTZ_PARAM)              \
    X(GET_PRESET_STATE)       \
    X(DEVICE_INFO)            \
    X(DEVICE_INFO_EXT)        \
    X(DEVID)                  \
    X(USERNUM)                \
    X(SYSTEM_INFO)            \
    X(LIGHT_CONTROL)          \
    X(LAMP)                   \
    X(LAMP_EXT)               \
    X(GET_ENVIRONMENT_INFO)   \
    X(GET_MP3_LIST_INFO)      \
    X(MP3_PALY)               \
    X(SET_PIO)                \
    X(SET_TIO)                \
    X(SET_RELAYOUT)           \
    X(INFRARED)               \
    X(REBOOT)                 \
    X(RESET)                  \
    X(SD_FORMAT)              \
    X(USER)                   \
    X(USER_EXT)

#define VR_DEV_RECORD_DEFINE(NAME) \
    inline constexpr Record NAME{VR_NET_DEV_CMD_##NAME, VR_NET_DEV_##NAME##_SIZE, "VR_NET_DEV_CMD_" #NAME};
VR_DEV_RECORD_LIST(VR_DEV_RECORD_DEFINE)
#undef VR_DEV_RECORD_DEFINE

// The product and vendor record is named without "CMD_".
inline constexpr Record PRODUCT_VENDOR{VR_NET_DEV_GET_PRODUCT_VENDOR, VR_NET_DEV_PRODUCT_VENDOR_SIZE,
                                       "VR_NET_DEV_GET_PRODUCT_VENDOR"};

}  // namespace vr::dev

/* Command codes and record sizes of VR_NET_DEV_GetConfig / VR_NET_DEV_SetConfig.
 * Records are fixed-layout little-endian structures of 32-bit words and
 * character arrays. A size of 0 marks a command that carries no record
 * (call SetConfig with a null buffer and size 0). */
#ifndef DEVNET_CMD_H
#define DEVNET_CMD_H

/* ---- Video and audio streams -------------------------------------------- */

/* Video parameter record, nine 32-bit words: channel, stream selector, bit rate,
 * frame rate, I-frame interval, CBR flag, quality, width, height. */
#define VR_NET_DEV_CMD_VIDEO_PARAM_EXT 0x1047
#define VR_NET_DEV_VIDEO_PARAM_SIZE 36
#define VR_NET_DEV_VIDEO_PARAM_EXT_SIZE VR_NET_DEV_VIDEO_PARAM_SIZE
/* Audio parameter record, four 32-bit words: channel, stream selector, enable, audio type. */
#define VR_NET_DEV_CMD_AUDIO_PARAM_EXT 0x1048
#define VR_NET_DEV_AUDIO_PARAM_SIZE 16
#define VR_NET_DEV_AUDIO_PARAM_EXT_SIZE VR_NET_DEV_AUDIO_PARAM_SIZE
/* Audio types of the audio parameter record. */
#define VR_NET_DEV_AUDIO_TYPE_G711 0 /* G.711 A-law, 160 bytes per 20 ms packet */
#define VR_NET_DEV_AUDIO_TYPE_G726 1 /* G.726 16 kbit/s, 40 bytes per 20 ms packet */
/* Stream parameters written by a client (same layout as the video record). */
#define VR_NET_DEV_CMD_P2P_STREAM_PARAM 0x6001
#define VR_NET_DEV_P2P_STREAM_PARAM_SIZE 36
/* The camera service's origin video parameters (same layout, read only). */
#define VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM 0x6002
#define VR_NET_DEV_GET_ORIGIN_VIDEO_PARAM_SIZE 36
/* Flag word, stream (0 or 1), resolution code. */
#define VR_NET_DEV_CMD_RESOLUTION 0x1008
#define VR_NET_DEV_RESOLUTION_SIZE 12
/* Flag word, stream (0 to 2), resolution code. */
#define VR_NET_DEV_CMD_RESOLUTION_EXT 0x1049
#define VR_NET_DEV_RESOLUTION_EXT_SIZE 12
/* Frequency, profile. */
#define VR_NET_DEV_CMD_VIDEO_ENCODE_INFO 0x6009
#define VR_NET_DEV_VIDEO_ENCODE_INFO_SIZE 8
/* Input mode. */
#define VR_NET_DEV_CMD_AUDIO_INPUT_EXT 0x600A
#define VR_NET_DEV_AUDIO_INPUT_EXT_SIZE 4
#define VR_NET_DEV_CMD_AUDIO_VOLUME_IN 0x1070
#define VR_NET_DEV_AUDIO_VOLUME_IN_SIZE 4
#define VR_NET_DEV_CMD_AUDIO_VOLUME_OUT 0x1071
#define VR_NET_DEV_AUDIO_VOLUME_OUT_SIZE 4

/* ---- Picture ------------------------------------------------------------ */

/* Brightness, saturation, contrast, one word kept. */
#define VR_NET_DEV_CMD_DISPLAY 0x1001
#define VR_NET_DEV_DISPLAY_SIZE 16
/* Flip flag, mirror flag, one word kept. */
#define VR_NET_DEV_CMD_DISPLAY_EXT 0x1002
#define VR_NET_DEV_DISPLAY_EXT_SIZE 12
/* Brightness, saturation, contrast, one word, shutter, two words. */
#define VR_NET_DEV_CMD_COLOR 0x1040
#define VR_NET_DEV_COLOR_SIZE 28
/* Mains frequency value. */
#define VR_NET_DEV_CMD_FREQUENCY 0x1009
#define VR_NET_DEV_FREQUENCY_SIZE 4
/* Time overlay enable, name overlay enable, name (64 characters). */
#define VR_NET_DEV_CMD_OSD_PARAM 0x1005
#define VR_NET_DEV_OSD_PARAM_SIZE 72
/* Area (1 to 4), show flag, x, y, width, height, colour. */
#define VR_NET_DEV_CMD_COVER_PARAM 0x1020
#define VR_NET_DEV_COVER_PARAM_SIZE 28
/* Ten picture words (LDC ratio .. noise reduction), four further words. */
#define VR_NET_DEV_CMD_SENIOR_IMAGE 0x6005
#define VR_NET_DEV_SENIOR_IMAGE_SIZE 56
/* Restores the picture settings; no record. */
#define VR_NET_DEV_CMD_SET_IMAGE_DEFAULT 0x4009
#define VR_NET_DEV_SET_IMAGE_DEFAULT_SIZE 0

/* ---- Network ------------------------------------------------------------ */

/* IP, netmask, gateway, MAC, primary DNS, secondary DNS (40 characters each),
 * DHCP flag, automatic-DNS flag. */
#define VR_NET_DEV_CMD_NET_INFO 0x1012
#define VR_NET_DEV_NET_INFO_SIZE 248
#define VR_NET_DEV_NET_INFO_MAC_OFFSET 120
/* Web server port. */
#define VR_NET_DEV_CMD_HTTP_PORT 0x1013
#define VR_NET_DEV_HTTP_PORT_SIZE 4
/* Interface in use: 1 = Wi-Fi, otherwise wired. */
#define VR_NET_DEV_CMD_NET_STATE 0x1037
#define VR_NET_DEV_NET_STATE_SIZE 4
/* SSID (32), key (32), enable, authentication, cipher, mode. */
#define VR_NET_DEV_CMD_WIFI_PARAM 0x1030
#define VR_NET_DEV_WIFI_PARAM_SIZE 80
/* Written as a Wi-Fi record (80 bytes), read as the test result (4 bytes, > 0 = success). */
#define VR_NET_DEV_CMD_WIFI_CHECK 0x1035
#define VR_NET_DEV_WIFI_CHECK_SIZE 4
#define VR_NET_DEV_WIFI_CHECK_SET_SIZE 80
/* Count, then 64 entries of 52 bytes: SSID (32), one word, signal, cipher,
 * authentication, mode. */
#define VR_NET_DEV_CMD_WIFI_SEARCH 0x1031
#define VR_NET_DEV_WIFI_SEARCH_SIZE 3332
#define VR_NET_DEV_WIFI_SEARCH_MAX 64
#define VR_NET_DEV_WIFI_SEARCH_ENTRY_SIZE 52
/* RTSP port, authentication flag. */
#define VR_NET_DEV_CMD_RTSP_INFO 0x1045
#define VR_NET_DEV_RTSP_INFO_SIZE 8
/* Enable, port, authentication flag, forbid set, sub-channel, four further words. */
#define VR_NET_DEV_CMD_ONVIF_PARAM_EXT 0x6008
#define VR_NET_DEV_ONVIF_PARAM_EXT_SIZE 36

/* ---- Time --------------------------------------------------------------- */

/* Time text (32, "%d.%d.%d.%d.%d.%d"), zone name (32), DST mode. */
#define VR_NET_DEV_CMD_SERVER_TIME_EX 0x1036
#define VR_NET_DEV_SERVER_TIME_EX_SIZE 68
/* The time text alone. */
#define VR_NET_DEV_CMD_SERVER_TIME 0x1017
#define VR_NET_DEV_SERVER_TIME_SIZE 32
/* Enable, interval, server (32). */
#define VR_NET_DEV_CMD_NTP 0x1038
#define VR_NET_DEV_NTP_SIZE 40

/* ---- Alarms, schedules, snapshots, FTP and e-mail ----------------------- */

/* A word set to 1, area (1 to 4), enable, sensitivity, x, y, width, height. */
#define VR_NET_DEV_CMD_MD_PARAM 0x1011
#define VR_NET_DEV_MD_PARAM_SIZE 32
#define VR_NET_DEV_CMD_MD_ALARM 0x1046
#define VR_NET_DEV_MD_ALARM_SIZE 28
/* Alarm-input enable, alarm-input mode. */
#define VR_NET_DEV_CMD_ATTR_EXT 0x1026
#define VR_NET_DEV_ATTR_EXT_SIZE 8
/* Enable, sensitivity. */
#define VR_NET_DEV_CMD_AUDIO_ALARM 0x1076
#define VR_NET_DEV_AUDIO_ALARM_SIZE 8
/* Eleven words of alarm actions. */
#define VR_NET_DEV_CMD_MD_ALARM_EXT 0x4005
#define VR_NET_DEV_MD_ALARM_EXT_SIZE 44
/* Schedule type (0 alarm, 1 recording, 2 snapshot), seven 49-byte day strings, one byte. */
#define VR_NET_DEV_CMD_QUANTUM_TIME 0x1072
#define VR_NET_DEV_QUANTUM_TIME_SIZE 348
/* Two words, FTP snapshot enable, FTP interval, SD snapshot enable, SD interval. */
#define VR_NET_DEV_CMD_SNAP_QUANTUM 0x4004
#define VR_NET_DEV_SNAP_QUANTUM_SIZE 24
/* Enable, file length, stream code (11 = stream 1, 12 = stream 0, 13 = stream 2). */
#define VR_NET_DEV_CMD_PLAN_REC_PARAM 0x1073
#define VR_NET_DEV_PLAN_REC_PARAM_SIZE 12
/* Alarm recording file length. */
#define VR_NET_DEV_CMD_ALARM_REC_PARAM 0x6011
#define VR_NET_DEV_ALARM_REC_PARAM_SIZE 4
/* Enable, channel, number of pictures, interval. */
#define VR_NET_DEV_CMD_SNAP_ALARM 0x1077
#define VR_NET_DEV_SNAP_ALARM_SIZE 16
#define VR_NET_DEV_CMD_ALARM_LINKAGE_PARAM 0x1075
#define VR_NET_DEV_ALARM_LINKAGE_PARAM_SIZE 8
#define VR_NET_DEV_CMD_SOUND_PLAY_MODE 0x1078
#define VR_NET_DEV_SOUND_PLAY_MODE_SIZE 12
/* Server (32), port, one word, user (24), password (24), path (256). */
#define VR_NET_DEV_CMD_FTP_PARAM 0x1025
#define VR_NET_DEV_FTP_PARAM_SIZE 344
/* Server (64), port, mode, user (64), password (64), path (256), create-path flag. */
#define VR_NET_DEV_CMD_FTP_PARAM_EXT 0x6006
#define VR_NET_DEV_FTP_PARAM_EXT_SIZE 460
/* An FTP_PARAM_EXT record to test, written only. */
#define VR_NET_DEV_CMD_SET_FTP_TEST 0x6007
#define VR_NET_DEV_SET_FTP_TEST_SIZE 460
/* Server (64), port, authentication, login type, user (32), password (32),
 * sender (64), recipients (256), subject (256), text (256). */
#define VR_NET_DEV_CMD_EMAIL_PARAM 0x1024
#define VR_NET_DEV_EMAIL_PARAM_SIZE 972
/* An EMAIL_PARAM record to test, written only. */
#define VR_NET_DEV_CMD_SET_EMAILTEST 0x4001
#define VR_NET_DEV_SET_EMAILTEST_SIZE 972
/* Host (128), port. */
#define VR_NET_DEV_CMD_SE_UART_SERVER 0x4006
#define VR_NET_DEV_SE_UART_SERVER_SIZE 132
#define VR_NET_DEV_CMD_SE_UART_ATTR 0x4007
#define VR_NET_DEV_SE_UART_ATTR_SIZE 192
#define VR_NET_DEV_CMD_ALARM_SERVER 0x4008
#define VR_NET_DEV_ALARM_SERVER_SIZE 136
/* Radio sensor pairing: start (written only; first field the text "beep"),
 * then the paired record (readable once a sensor has paired). */
#define VR_NET_DEV_CMD_RF_START 0x400E
#define VR_NET_DEV_RF_START_SIZE 24
#define VR_NET_DEV_CMD_GET_RF_PAIRED 0x400F
#define VR_NET_DEV_GET_RF_PAIRED_SIZE 24

/* ---- PTZ, device information, SD card and maintenance ------------------- */

/* Seven signed bytes (pan speed .. alarm preset index), one byte. */
#define VR_NET_DEV_CMD_MOTO_PARAM 0x6003
#define VR_NET_DEV_MOTO_PARAM_SIZE 8
/* Protocol, address, baud rate, data bits, stop bits, parity. */
#define VR_NET_DEV_CMD_PTZ_PARAM 0x1010
#define VR_NET_DEV_PTZ_PARAM_SIZE 24
/* Preset number, then 16 bytes of state (read only). */
#define VR_NET_DEV_CMD_GET_PRESET_STATE 0x6012
#define VR_NET_DEV_GET_PRESET_STATE_SIZE 20
/* Device record: model (40), software version (32), hardware version (32),
 * serial number (40), the rest reserved. */
#define VR_NET_DEV_CMD_DEVICE_INFO 0x1014
#define VR_NET_DEV_DEVICE_INFO_SIZE 236
#define VR_NET_DEV_DEVICE_INFO_SOFTVER_OFFSET 40
#define VR_NET_DEV_DEVICE_INFO_SOFTVER_LEN 32
/* Model (40), software version (64), name (40), start date (40), SD status,
 * SD free space, SD total space, web version (64). */
#define VR_NET_DEV_CMD_DEVICE_INFO_EXT 0x600B
#define VR_NET_DEV_DEVICE_INFO_EXT_SIZE 260
/* Device name (32). */
#define VR_NET_DEV_CMD_DEVID 0x1042
#define VR_NET_DEV_DEVID_SIZE 32
/* Number of users. */
#define VR_NET_DEV_CMD_USERNUM 0x1016
#define VR_NET_DEV_USERNUM_SIZE 4
/* System record: software version text at byte 40 ("V%02d.%02d.%02d.%02d"),
 * SD status, SD free space and SD total space (kilobytes) at bytes 184, 188, 192. */
#define VR_NET_DEV_CMD_SYSTEM_INFO 0x1034
#define VR_NET_DEV_SYSTEM_INFO_SIZE 196
#define VR_NET_DEV_SYSTEM_INFO_SOFTVER_OFFSET 40
#define VR_NET_DEV_SYSTEM_INFO_SD_STATUS_OFFSET 184
#define VR_NET_DEV_SYSTEM_INFO_SD_FREE_OFFSET 188
#define VR_NET_DEV_SYSTEM_INFO_SD_TOTAL_OFFSET 192
/* Product (32), vendor (32). */
#define VR_NET_DEV_GET_PRODUCT_VENDOR 0x1000
#define VR_NET_DEV_PRODUCT_VENDOR_SIZE 64
/* Light enable. */
#define VR_NET_DEV_CMD_LIGHT_CONTROL 0x6004
#define VR_NET_DEV_LIGHT_CONTROL_SIZE 4
/* White-light state. */
#define VR_NET_DEV_CMD_LAMP 0x600E
#define VR_NET_DEV_LAMP_SIZE 4
/* White-light mode, one word. */
#define VR_NET_DEV_CMD_LAMP_EXT 0x6010
#define VR_NET_DEV_LAMP_EXT_SIZE 8
/* Temperature, humidity (32-bit floats; read only). */
#define VR_NET_DEV_CMD_GET_ENVIRONMENT_INFO 0x400A
#define VR_NET_DEV_GET_ENVIRONMENT_INFO_SIZE 8
/* Ten entries of 128 bytes (read only). */
#define VR_NET_DEV_CMD_GET_MP3_LIST_INFO 0x6014
#define VR_NET_DEV_GET_MP3_LIST_INFO_SIZE 1280
/* Mode, file index (written only). */
#define VR_NET_DEV_CMD_MP3_PALY 0x6015
#define VR_NET_DEV_MP3_PALY_SIZE 8
/* Mode, timeout (written only). */
#define VR_NET_DEV_CMD_SET_PIO 0x6016
#define VR_NET_DEV_SET_PIO_SIZE 8
#define VR_NET_DEV_CMD_SET_TIO 0x6017
#define VR_NET_DEV_SET_TIO_SIZE 8
/* Relay state, one word (written only). */
#define VR_NET_DEV_CMD_SET_RELAYOUT 0x4002
#define VR_NET_DEV_SET_RELAYOUT_SIZE 8
/* Infrared state. */
#define VR_NET_DEV_CMD_INFRARED 0x1003
#define VR_NET_DEV_INFRARED_SIZE 4
/* Actions without a record. */
#define VR_NET_DEV_CMD_REBOOT 0x1018
#define VR_NET_DEV_REBOOT_SIZE 0
#define VR_NET_DEV_CMD_RESET 0x1019
#define VR_NET_DEV_RESET_SIZE 0
#define VR_NET_DEV_CMD_SD_FORMAT 0x1074
#define VR_NET_DEV_SD_FORMAT_SIZE 0

/* ---- User accounts ------------------------------------------------------ */

/* The administrator's user name (32) and password (32). */
#define VR_NET_DEV_CMD_USER 0x1033
#define VR_NET_DEV_USER_SIZE 64
/* New user name (32), current user name (32), new password (32); written only. */
#define VR_NET_DEV_CMD_USER_EXT 0x6018
#define VR_NET_DEV_USER_EXT_SIZE 96

#endif

// What travels on the media channels of a client session, and the values the
// media commands carry. The channel numbers themselves are the session
// library's (VR_P2P_CHN_TALK 1, VR_P2P_CHN_LIVE 2, VR_P2P_CHN_PLAYBACK 3,
// VR_P2P_CHN_UPLOAD 5 in libp2papi.h).
#pragma once

#include <cstdint>

// Channel word of the alarm notice (a response on the command channel whose
// channel word tells it from an answer, which carries 0).
inline constexpr uint32_t VR_P2P_NOTICE_CHN = 4;

// Frame header in front of every frame of the live and playback channels, as
// the camera delivers it: magic, payload length, time stamp (ms), flag (1 for
// a key frame), all u32.
inline constexpr uint32_t VR_MEDIA_HEAD_SIZE = 16;
inline constexpr uint32_t VR_MEDIA_MAGIC_VIDEO = 0x46565848;  // "HXVF"
inline constexpr uint32_t VR_MEDIA_MAGIC_AUDIO = 0x46415848;  // "HXAF"

// Payload-less markers of the playback channel.
inline constexpr uint32_t VR_PB_MAGIC_POS = 0x46000002;  // a position request took effect
inline constexpr uint32_t VR_PB_MAGIC_END = 0x46000000;  // playback ended

// Playback control commands of VR_P2P_PB_CTRL.
inline constexpr int VR_PB_CMD_PLAY = 1;
inline constexpr int VR_PB_CMD_STOP = 2;
inline constexpr int VR_PB_CMD_PAUSE = 3;  // pause, or resume a paused playback

// Upload packet: magic, data length, kind ('s' first, 1 data, 2 end), 3 zero bytes, data.
inline constexpr uint32_t VR_UP_MAGIC = 0x88888888;
inline constexpr uint32_t VR_UP_HEAD_SIZE = 12;
inline constexpr uint8_t VR_UP_KIND_FIRST = 's';
inline constexpr uint8_t VR_UP_KIND_DATA = 1;
inline constexpr uint8_t VR_UP_KIND_END = 2;

// Talk frames: a frame header (not examined), then one audio packet of the
// voice type the talk was started with.
inline constexpr uint32_t VR_TALK_TYPE_G711 = 0;
inline constexpr uint32_t VR_TALK_TYPE_G726 = 1;
inline constexpr uint32_t VR_TALK_G711_PACKET = 160;  // bytes of 20 ms
inline constexpr uint32_t VR_TALK_G726_PACKET = 40;

// Sample media turned into frames as the camera service delivers them: H.264
// access units with 4-byte start codes (parameter sets first in key frames) and
// audio packets of one 20 ms frame each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrrec {

struct AccessUnit {
    std::vector<uint8_t> bytes;  // NAL units, each behind 00 00 00 01
    bool bKey = false;           // holds an IDR slice
};

// Splits an Annex-B byte stream (3- or 4-byte start codes) into access units.
// In a key frame the SPS and PPS come first, then the other non-slice units,
// then the slices; other access units keep their order.
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t> &stream);

// Audio codecs as the recording files number them.
constexpr uint32_t kAudioG711 = 0;
constexpr uint32_t kAudioG726 = 1;
// Payload bytes of one 20 ms frame at 8 kHz: G.711 160, G.726 (16 kbit/s) 40.
uint32_t AudioFrameBytes(uint32_t codec);
// Puts the camera's 4-byte audio packet header (00 01 L 00, L = payload length in
// 16-bit words) in front of a payload.
std::vector<uint8_t> MakeAudioPacket(const uint8_t *payload, uint32_t len);

struct SampleMedia {
    std::vector<AccessUnit> video;
    std::vector<std::vector<uint8_t>> audio;  // raw 20 ms frames, no packet header
    uint32_t u32Width = 0;
    uint32_t u32Height = 0;
    uint32_t u32FrameRate = 25;
    uint32_t u32AudioCodec = kAudioG711;
};

// Stream names: "main" 1280x720, "sub" 640x360, "third" 320x180.
bool StreamSize(const std::string &stream, uint32_t &width, uint32_t &height);
// Loads stream_<stream>.h264 and tone_8k.g711a or tone_8k.g726 from mediaDir.
// False (with a message in error) when a file is missing or holds no key frame.
bool LoadSampleMedia(const std::string &mediaDir, const std::string &stream, uint32_t audioCodec,
                     SampleMedia &media, std::string &error);

std::vector<uint8_t> ReadBinaryFile(const std::string &path);

}  // namespace vrrec

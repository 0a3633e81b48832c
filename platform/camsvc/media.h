// The camera's "sensor": sample H.264 streams cut into access units, audio
// tones and snapshot pictures, loaded once from the media directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camsvc {

// One video sample ready to be sent frame by frame.
struct VideoSample {
    std::string file;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t gop = 0;   // frames from one key frame to the next
    uint32_t kbps = 0;  // bit rate at 25 frames per second
    // Access units with 4-byte start codes; key frames begin with their
    // sequence and picture parameter sets.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> key;

    // Index of the first key frame at or after from (wrapping around).
    size_t NextKey(size_t from) const;
};

struct Media {
    static constexpr size_t kStreams = 3;
    std::array<VideoSample, kStreams> video;  // SDK streams 0 (main), 1 (sub), 2 (third)
    std::vector<uint8_t> g711;                // A-law, 8 kHz
    std::vector<uint8_t> g726;                // G.726 16 kbit/s
    std::vector<uint8_t> snapMain;
    std::vector<uint8_t> snapQqvga;

    // Loads stream_main.h264, stream_sub.h264, stream_third.h264, tone_8k.g711a,
    // tone_8k.g726, snap_main.jpg and snap_qqvga.jpg from dir.
    bool Load(const std::string &dir, std::string *error);
    // The sample with exactly this picture size, or null.
    const VideoSample *FindBySize(uint32_t width, uint32_t height) const;
};

// Cuts an Annex-B byte stream into access units. Each unit is rebuilt with
// 4-byte start codes; a unit holding an IDR slice gets the latest sequence and
// picture parameter sets in front (moved to the front when it carries them
// itself). Access unit delimiters, end-of-sequence/stream and filler units are
// dropped. keyOut (optional) receives the key-frame flag of each unit.
std::vector<std::vector<uint8_t>> SplitAccessUnits(const uint8_t *data, size_t len,
                                                   std::vector<bool> *keyOut);

// Picture size from a sequence parameter set NAL unit (header byte included).
bool ParseSpsSize(const uint8_t *nal, size_t len, uint32_t *width, uint32_t *height);

}  // namespace camsvc

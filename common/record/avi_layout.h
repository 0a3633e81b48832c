// Offsets and constants of the AVI recording header that the writer fills and
// the reader checks.
#pragma once

#include <cstdint>

namespace vrrec::avi {

constexpr uint32_t kRiffSizeOffset = 4;
constexpr uint32_t kHdrlSize = 294;
constexpr uint32_t kUsPerFrameOffset = 32;
constexpr uint32_t kTotalFramesOffset = 48;
constexpr uint32_t kWidthOffset = 64;
constexpr uint32_t kHeightOffset = 68;
constexpr uint32_t kVideoStrhSizeOffset = 104;
constexpr uint32_t kVideoHandlerOffset = 112;
constexpr uint32_t kVideoRateOffset = 132;
constexpr uint32_t kVideoLengthOffset = 140;
constexpr uint32_t kAudioStrhSizeOffset = 228;
constexpr uint32_t kAudioHandlerOffset = 236;
constexpr uint32_t kAudioLengthOffset = 264;
constexpr uint32_t kAudioFormatOffset = 296;
constexpr uint32_t kMoviListOffset = 314;
constexpr uint32_t kMoviSizeOffset = 318;
constexpr uint32_t kMoviTagOffset = 322;
constexpr uint32_t kFirstChunkOffset = 326;
constexpr uint32_t kStrhSize = 56;

constexpr uint32_t kKeyFlag = 0x10;  // idx1 flag of a key video frame
constexpr uint32_t kChunkHeaderSize = 8;
constexpr uint32_t kIndexEntrySize = 16;

// One idx1 entry as stored in the file.
struct IndexEntry {
    uint32_t u32ChunkId;
    uint32_t u32Flags;
    uint32_t u32Offset;  // absolute offset of the chunk id
    uint32_t u32Length;  // padded length
};
static_assert(sizeof(IndexEntry) == kIndexEntrySize);

}  // namespace vrrec::avi

// The state file that keeps the camera's settings across restarts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camsvc {

struct StoredRecord {
    uint32_t code = 0;
    uint32_t key = 0;
    std::vector<uint8_t> data;
};

// Layout, all little-endian: "CSVS" magic, u32 version 1, u32 count, count
// entries {u32 code, u32 key, u32 size, size bytes}, u32 CRC-32 of everything
// before it. Sizes and counts are bounded below.
inline constexpr uint32_t kStateMaxEntries = 4096;
inline constexpr uint32_t kStateMaxRecord = 4096;
inline constexpr size_t kStateMaxFile = 8u << 20;

std::vector<uint8_t> EncodeState(const std::vector<StoredRecord> &records);
// False for a file that is not a complete, intact state file.
bool DecodeState(const uint8_t *data, size_t len, std::vector<StoredRecord> *records);

uint32_t Crc32(const uint8_t *data, size_t len);

}  // namespace camsvc

// Helpers shared by the recording tests: synthetic frames whose bytes name their
// frame number, and little-endian access to file bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vrtest.h"

namespace rectest {

inline uint32_t Word(const std::string &bytes, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

inline uint16_t Half(const std::string &bytes, size_t offset)
{
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

inline void PutWord(std::string &bytes, size_t offset, uint32_t v)
{
    std::memcpy(bytes.data() + offset, &v, 4);
}

// A video access unit of len bytes (len >= 9): start code, NAL header (an SPS for
// key frames, a non-IDR slice otherwise), the frame number, then a pattern that
// depends on the number.
inline std::vector<uint8_t> VideoFrame(uint32_t number, bool key, size_t len)
{
    std::vector<uint8_t> f(len);
    const uint8_t head[5] = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x67 : 0x41)};
    std::memcpy(f.data(), head, 5);
    std::memcpy(f.data() + 5, &number, 4);
    for (size_t i = 9; i < len; ++i) {
        f[i] = static_cast<uint8_t>(number * 31 + i);
    }
    return f;
}

// Audio bytes that name their number too (len >= 4).
inline std::vector<uint8_t> AudioFrame(uint32_t number, size_t len)
{
    std::vector<uint8_t> f(len);
    for (size_t i = 0; i < len; ++i) {
        f[i] = static_cast<uint8_t>(number * 7 + i * 3 + 1);
    }
    if (len >= 4) {
        std::memcpy(f.data(), &number, 4);
    }
    return f;
}

inline std::string Bytes(const uint8_t *p, size_t n)
{
    return std::string(reinterpret_cast<const char *>(p), n);
}
inline std::string Bytes(const std::vector<uint8_t> &v)
{
    return Bytes(v.data(), v.size());
}

}  // namespace rectest

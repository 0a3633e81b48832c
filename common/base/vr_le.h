// Little-endian access to the fixed-layout records of the system: camera
// records, command bodies, frame headers and wire messages are all sequences
// of little-endian words, whatever the byte order of the CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vr {

inline uint16_t GetLe16(const void *at)
{
    const auto *p = static_cast<const uint8_t *>(at);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t GetLe32(const void *at)
{
    const auto *p = static_cast<const uint8_t *>(at);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void PutLe16(void *at, uint16_t v)
{
    auto *p = static_cast<uint8_t *>(at);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(void *at, uint32_t v)
{
    auto *p = static_cast<uint8_t *>(at);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Appends a word to a message under construction.
inline void AppendLe16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void AppendLe32(std::vector<uint8_t> &out, uint32_t v)
{
    const size_t at = out.size();
    out.resize(at + 4);
    PutLe32(out.data() + at, v);
}

}  // namespace vr

// Byte-level helpers shared by the recording writers and readers: chunk tags,
// whole-block file reads and writes, and 64-bit file positioning.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/vr_le.h"
#include "record/rec_result.h"

// The files are little-endian and the writers store their index tables by
// copying the in-memory entries; both the camera and the PC are little-endian.
static_assert(std::endian::native == std::endian::little, "recording files assume a little-endian host");

namespace vrrec {

using vr::GetLe16;
using vr::GetLe32;
using vr::PutLe16;
using vr::PutLe32;

inline void PutTag(uint8_t *p, const char (&tag)[5])
{
    std::memcpy(p, tag, 4);
}

inline bool IsTag(const uint8_t *p, const char (&tag)[5])
{
    return std::memcmp(p, tag, 4) == 0;
}

// Four-character code as the little-endian word it forms in a file.
constexpr uint32_t Fourcc(const char (&tag)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24);
}

// True when all size bytes were read / written.
bool ReadAll(FILE *f, void *buf, size_t size);
bool WriteAll(FILE *f, const void *buf, size_t size);
// Absolute positioning that works for offsets beyond 2 GiB on 32-bit targets.
bool SeekTo(FILE *f, uint64_t offset);
bool SeekFromEnd(FILE *f, int64_t back);
// Moves back over bytes just read (a header that is not taken after all).
bool StepBack(FILE *f, size_t bytes);
// Current position, or -1.
int64_t Tell(FILE *f);
// Writes one little-endian word at an absolute offset.
bool PatchWord(FILE *f, uint64_t offset, uint32_t value);

// Copies src into dst[size] when it fits with its terminator; false otherwise.
bool CopyPath(char *dst, size_t size, const char *src);

}  // namespace vrrec

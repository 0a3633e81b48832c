// Byte-level helpers shared by the recording writers and readers: little-endian
// fields, whole-block file reads and writes, 64-bit file positioning, and the
// creation of writer records.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "record/rec_result.h"

// The files are little-endian and the writers store their index tables by
// copying the in-memory entries; both the camera and the PC are little-endian.
static_assert(std::endian::native == std::endian::little, "recording files assume a little-endian host");

namespace vrrec {

inline void Put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void PutTag(uint8_t *p, const char (&tag)[5])
{
    std::memcpy(p, tag, 4);
}

inline uint16_t Get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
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
// Current position, or -1.
int64_t Tell(FILE *f);
// Writes one little-endian word at an absolute offset.
bool PatchWord(FILE *f, uint64_t offset, uint32_t value);

// Copies src into dst[size] when it fits with its terminator; false otherwise.
bool CopyPath(char *dst, size_t size, const char *src);

// Creates a writer record (AVI or .264) for a path; nothing is opened yet.
// A path that does not fit the record is refused: cut, it would name another file.
template <typename Writer>
int CreateWriterFor(Writer **ppWriter, const char *pszPath)
{
    if (ppWriter == nullptr || pszPath == nullptr) {
        return VR_REC_ERR_ARG;
    }
    *ppWriter = nullptr;
    auto *w = new (std::nothrow) Writer;
    if (w == nullptr) {
        return VR_REC_ERR_NOMEM;
    }
    if (!CopyPath(w->szPath, sizeof w->szPath, pszPath)) {
        delete w;
        return VR_REC_ERR_ARG;
    }
    *ppWriter = w;
    return VR_REC_OK;
}

// Creates a reader record (AVI or .264) with its fixed frame buffer and opens
// the file for reading. On failure nothing is left allocated; the record's
// destructor closes the file and frees the buffer.
template <typename Reader, typename Variant>
int OpenReaderRecord(Reader **out, const char *pszPath, Variant variant, uint32_t bufferSize)
{
    auto *r = new (std::nothrow) Reader;
    if (r == nullptr) {
        return VR_REC_ERR_NOMEM;
    }
    r->eVariant = variant;
    r->u32BufferSize = bufferSize;
    r->pu8Buffer = static_cast<uint8_t *>(std::malloc(bufferSize));
    if (r->pu8Buffer == nullptr) {
        delete r;
        return VR_REC_ERR_NOMEM;
    }
    r->pFile = pszPath[0] != '\0' ? std::fopen(pszPath, "rb") : nullptr;
    if (r->pFile == nullptr) {
        delete r;
        return VR_REC_ERR_OPEN;
    }
    *out = r;
    return VR_REC_OK;
}

}  // namespace vrrec

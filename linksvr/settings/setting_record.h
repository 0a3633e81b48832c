// Helpers shared by the setting commands: camera-service records held as
// little-endian byte arrays, their read and write through login entry 1 with
// the failure line and status every handler gives, the client's stream number
// turned into the camera's stream selector, and bounded text copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "command/dispatcher.h"

// A camera-service record of N bytes, cleared on construction.
template <size_t N>
struct VR_DEV_RECORD_S {
    static constexpr int kSize = static_cast<int>(N);
    unsigned char au8Data[N] = {};

    uint32_t Word(size_t index) const { return vr::GetLe32(au8Data + 4 * index); }
    void SetWord(size_t index, uint32_t value) { vr::PutLe32(au8Data + 4 * index, value); }
    unsigned char *At(size_t offset) { return au8Data + offset; }
    const unsigned char *At(size_t offset) const { return au8Data + offset; }
};

// How a failure line shows the camera's code.
enum class VR_CODE_FMT_E { HEX, DEC };

// Reads record code into rec through login entry 1. On failure prints
// "Get <name> failed(<code>)!", makes the code the request's status and
// returns false.
bool VR_Setting_Read(VR_CMD_CTX_S &ctx, int code, void *rec, int size, const char *name,
                     VR_CODE_FMT_E fmt = VR_CODE_FMT_E::HEX);
// Writes record code; on failure prints "Set <name> failed(<code>)!", makes
// the code the status and returns false.
bool VR_Setting_Write(VR_CMD_CTX_S &ctx, int code, const void *rec, int size, const char *name);

template <size_t N>
bool VR_Setting_Read(VR_CMD_CTX_S &ctx, int code, VR_DEV_RECORD_S<N> &rec, const char *name,
                     VR_CODE_FMT_E fmt = VR_CODE_FMT_E::HEX)
{
    return VR_Setting_Read(ctx, code, rec.au8Data, rec.kSize, name, fmt);
}

template <size_t N>
bool VR_Setting_Write(VR_CMD_CTX_S &ctx, int code, const VR_DEV_RECORD_S<N> &rec, const char *name)
{
    return VR_Setting_Write(ctx, code, rec.au8Data, rec.kSize, name);
}

// The camera's stream selector for a client stream number: 0 -> 1, 1 -> 0.
// The camera has no third stream for these settings: stream 2 (and anything
// beyond) is refused with status -1 and false.
bool VR_Setting_StreamSelector(VR_CMD_CTX_S &ctx, uint32_t stream, uint32_t *selector);

// Copies the text at src (at most srcSize bytes, ending at its first NUL) into
// dst of dstSize bytes: cut to dstSize - 1 characters, always terminated, the
// rest of dst cleared.
void VR_Setting_CopyText(char *dst, size_t dstSize, const void *src, size_t srcSize);

// 1 when a client's flag word is exactly 1, else 0.
inline uint32_t VR_Setting_Flag(uint32_t value) { return value == 1 ? 1U : 0U; }

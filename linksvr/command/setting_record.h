// Helpers shared by the setting commands: camera-service records held as
// little-endian byte arrays and typed by their descriptor (cmd/dev_records.h),
// their read and write through login entry 1 with the failure line and status
// every handler gives, the client's stream number turned into the camera's
// stream selector, and bounded text copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/vr_le.h"
#include "cmd/dev_records.h"
#include "command/cmd_kit.h"

// A camera-service record R (vr::dev::OSD_PARAM, ...), cleared on construction.
template <const vr::dev::Record &R>
struct VR_DEV_RECORD_S {
    static_assert(R.size > 0, "a command without a record has no record to hold");
    static constexpr const vr::dev::Record &kRecord = R;
    unsigned char au8Data[R.size] = {};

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

template <const vr::dev::Record &R>
bool VR_Setting_Read(VR_CMD_CTX_S &ctx, VR_DEV_RECORD_S<R> &rec, VR_CODE_FMT_E fmt = VR_CODE_FMT_E::HEX)
{
    return VR_Setting_Read(ctx, R.code, rec.au8Data, R.size, R.name, fmt);
}

// The same, with a failure line that names the request instead of the record.
template <const vr::dev::Record &R>
bool VR_Setting_Read(VR_CMD_CTX_S &ctx, VR_DEV_RECORD_S<R> &rec, const char *logName, VR_CODE_FMT_E fmt)
{
    return VR_Setting_Read(ctx, R.code, rec.au8Data, R.size, logName, fmt);
}

template <const vr::dev::Record &R>
bool VR_Setting_Write(VR_CMD_CTX_S &ctx, const VR_DEV_RECORD_S<R> &rec, const char *logName = R.name)
{
    return VR_Setting_Write(ctx, R.code, rec.au8Data, R.size, logName);
}

// Writes rec as record To, which has the same layout (e.g. the client's
// stream parameters in the layout of the video record).
template <const vr::dev::Record &To, const vr::dev::Record &R>
bool VR_Setting_WriteAs(VR_CMD_CTX_S &ctx, const VR_DEV_RECORD_S<R> &rec)
{
    static_assert(To.size == R.size, "records of different sizes do not share a layout");
    return VR_Setting_Write(ctx, To.code, rec.au8Data, To.size, To.name);
}

// The camera's stream selector for a client stream number: 0 -> 1, 1 -> 0.
// The camera has no third stream for these settings: stream 2 (and anything
// beyond) is refused with status -1 and false.
bool VR_Setting_StreamSelector(VR_CMD_CTX_S &ctx, uint32_t stream, uint32_t *selector);

// Copies the text at src (at most srcSize bytes, ending at its first NUL) into
// dst of dstSize bytes: cut to dstSize - 1 characters, always terminated, the
// rest of dst cleared. A null src leaves dst empty.
void VR_Setting_CopyText(char *dst, size_t dstSize, const void *src, size_t srcSize);

// 1 when a client's flag word is exactly 1, else 0.
inline uint32_t VR_Setting_Flag(uint32_t value)
{
    return value == 1 ? 1U : 0U;
}

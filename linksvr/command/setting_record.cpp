/*
 * Setting handlers call these helpers to read and write camera records through VR_Device_SDK on
 * login entry 1. On failure each helper prints a line, copies the camera's code into the request
 * status and returns false, so the caller can just return. The file also turns client stream
 * numbers into camera selectors and makes bounded, terminated text copies.
 */
#include "command/setting_record.h"

#include <cstdio>

#include "device/device_sdk.h"

namespace {

// Every setting command goes through the login entry of the main stream.
constexpr int kSettingEntry = 1;

}  // namespace

bool VR_Setting_Read(VR_CMD_CTX_S &ctx, int code, void *rec, int size, const char *name, VR_CODE_FMT_E fmt)
{
    // Zero means success. Any other code becomes the request's status, so the dispatcher sends no
    // reply body.
    const int ret = VR_Device_SDK_GetConfig(kSettingEntry, code, rec, size);
    if (ret == 0) {
        return true;
    }
    if (fmt == VR_CODE_FMT_E::DEC) {
        printf("Get %s failed(%d)!\n", name, ret);
    } else {
        printf("Get %s failed(%x)!\n", name, static_cast<unsigned>(ret));
    }
    ctx.s32Status = ret;
    return false;
}

bool VR_Setting_Write(VR_CMD_CTX_S &ctx, int code, const void *rec, int size, const char *name)
{
    const int ret = VR_Device_SDK_SetConfig(kSettingEntry, code, rec, size);
    if (ret == 0) {
        return true;
    }
    printf("Set %s failed(%x)!\n", name, static_cast<unsigned>(ret));
    ctx.s32Status = ret;
    return false;
}

bool VR_Setting_StreamSelector(VR_CMD_CTX_S &ctx, uint32_t stream, uint32_t *selector)
{
    // Stream 2 gets its own message. Both it and anything larger end with status -1 and leave
    // *selector untouched.
    if (stream == 2) {
        puts("Camera SoC don't have Stream 3");
        ctx.s32Status = -1;
        return false;
    }
    if (stream > 2) {
        printf("u32Stream=%u out of range\n", stream);
        ctx.s32Status = -1;
        return false;
    }
    *selector = stream == 0 ? 1U : 0U;
    return true;
}

void VR_Setting_CopyText(char *dst, size_t dstSize, const void *src, size_t srcSize)
{
    if (dst == nullptr || dstSize == 0) {
        return;
    }
    std::memset(dst, 0, dstSize);
    if (src == nullptr) {
        return;
    }
    // The scan stops at the smaller of srcSize and dstSize - 1. For example, srcSize 64 into
    // dstSize 64 scans at most 63 bytes, and the last byte stays as the NUL written by the memset.
    const size_t len = strnlen(static_cast<const char *>(src), srcSize < dstSize - 1 ? srcSize : dstSize - 1);
    std::memcpy(dst, src, len);
}

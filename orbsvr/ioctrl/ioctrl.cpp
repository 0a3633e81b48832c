#include "ioctrl/ioctrl.h"

#include <cstdio>

int handle_ioctrl_cmd(int /*s32SID*/, int s32AvIndex, const char * /*pBuf*/, int /*s32Len*/,
                      uint32_t u32IoType)
{
    printf("orb: handle_ioctrl_cmd: avindex=%d,type=0x%X\n", s32AvIndex, u32IoType);
    // No io-control type is served yet.
    printf("orb: handle_ioctrl_cmd: don't handle[0x%X]\n", u32IoType);
    return 0;
}

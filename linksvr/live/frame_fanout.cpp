/*
 * Copies each frame of a login entry into the ring of every slot watching that entry, following
 * each slot's video and audio switches. When a ring has no room, that client's session is closed
 * instead of waiting.
 */
#include "live/frame_fanout.h"

#include <cstdio>
#include <cstring>

#include "libdevnet.h"
#include "libp2papi.h"
#include "live/live_client.h"

namespace {

bool Wanted(const VR_LIVE_CLIENT_S &c, uint32_t magic)
{
    if (magic == VR_FRAME_MAGIC_VIDEO) {
        return c.bVideoOn != 0;
    }
    if (magic == VR_FRAME_MAGIC_AUDIO) {
        return c.bAudioOn != 0;
    }
    return true;  // other frames go to every viewer
}

}  // namespace

int VR_Platform_PushAVData(VR_RING_BUF_S *ring, const unsigned char *frame, uint32_t len, int handle)
{
    const int freeSize = VR_RING_BufferFreeSize(ring);
    // The test is strictly less than: with 100 bytes free, a 100-byte frame is refused, so only a
    // frame that fits whole is put.
    if (freeSize > 0 && len < static_cast<uint32_t>(freeSize)) {
        return VR_RING_BufferPut(ring, frame, len);
    }
    printf("VR_Platform_PushAVData big stream, leftlen =%d\n", freeSize);
    VR_P2P_CloseSession(handle, 0);
    return -1;
}

void VR_Platform_FrameFanOut(int e, const unsigned char *frame, uint32_t len)
{
    if (frame == nullptr || len < sizeof(VR_FRAME_HEAD_S)) {
        return;
    }
    VR_FRAME_HEAD_S head;
    std::memcpy(&head, frame, sizeof(head));
    for (int slot = 0; slot < VR_MAX_CLIENT; ++slot) {
        VR_LIVE_CLIENT_S &c = g_sLiveClient[slot];
        if (c.s32avChnIndex != e) {
            continue;
        }
        const int handle = all_info.sAVClient[slot].s32Handle;
        VR_RING_BUF_S *ring = c.pRingBuf.load();
        if (handle == -1 || ring == nullptr) {
            continue;
        }
        // Type -1 is the unregister path's request. Setting bStreamIdle tells WaitStreamIdle that
        // the fan-out no longer touches this ring.
        if (c.s32StreamType == -1) {
            c.bStreamIdle = 1;
            continue;
        }
        if (Wanted(c, head.u32Magic)) {
            VR_Platform_PushAVData(ring, frame, len, handle);
        }
    }
}

#include "ring/vr_ring.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The two positions are shared between the writer and the reader thread. Each
// side loads the other's position with acquire ordering (so the bytes copied in
// before it was published are visible) and publishes its own with release
// ordering after its copy. A side's own position needs no ordering for itself.
uint8_t *LoadOwn(uint8_t *&pos)
{
    return std::atomic_ref<uint8_t *>(pos).load(std::memory_order_relaxed);
}

uint8_t *LoadOther(uint8_t *&pos)
{
    return std::atomic_ref<uint8_t *>(pos).load(std::memory_order_acquire);
}

void Publish(uint8_t *&pos, uint8_t *value)
{
    std::atomic_ref<uint8_t *>(pos).store(value, std::memory_order_release);
}

}  // namespace

extern "C" int VR_RING_BufferInit(VR_RING_BUF_S **ppRing, uint32_t u32Size)
{
    // Sizes above INT_MAX are refused so that the free size always fits the int result.
    if (ppRing == nullptr || u32Size == 0 || u32Size > static_cast<uint32_t>(INT_MAX)) {
        return -1;
    }
    auto *ring = static_cast<VR_RING_BUF_S *>(std::calloc(1, sizeof(VR_RING_BUF_S)));
    if (ring == nullptr) {
        return -1;
    }
    auto *storage = static_cast<uint8_t *>(std::calloc(u32Size, 1));
    if (storage == nullptr) {
        std::free(ring);
        return -1;
    }
    ring->u32Size = u32Size;
    ring->pu8Start = storage;
    ring->pu8End = storage + u32Size;
    ring->pu8Read = storage;
    ring->pu8Write = storage;
    *ppRing = ring;
    return 0;
}

extern "C" int VR_RING_BufferDeInit(VR_RING_BUF_S *pRing)
{
    if (pRing == nullptr) {
        return -1;
    }
    std::free(pRing->pu8Start);
    std::free(pRing);
    return 0;
}

extern "C" int VR_RING_BufferFreeSize(VR_RING_BUF_S *pRing)
{
    if (pRing == nullptr) {
        return -1;
    }
    // Called by either side, so both positions are read as the other side's.
    const uint8_t *read = LoadOther(pRing->pu8Read);
    const uint8_t *write = LoadOther(pRing->pu8Write);
    size_t used = 0;
    if (read < write) {
        used = static_cast<size_t>(write - read);
    } else if (write < read) {
        used = pRing->u32Size - static_cast<size_t>(read - write);
    }
    return static_cast<int>(pRing->u32Size - used);
}

// Positions are handled as offsets from pu8Start in [0, u32Size], so that no
// pointer is ever formed beyond the storage, whatever length a caller passes.
extern "C" int VR_RING_BufferPut(VR_RING_BUF_S *pRing, const void *pData, uint32_t u32Len)
{
    if (pRing == nullptr || pData == nullptr || u32Len == 0) {
        return -1;
    }
    const auto *src = static_cast<const uint8_t *>(pData);
    uint8_t *const start = pRing->pu8Start;
    const size_t size = pRing->u32Size;
    const size_t w = static_cast<size_t>(LoadOwn(pRing->pu8Write) - start);
    const size_t r = static_cast<size_t>(LoadOther(pRing->pu8Read) - start);
    const size_t n = u32Len;

    size_t next;
    if (w >= r) {
        const size_t tail = size - w;  // room before the end of the storage
        if (n <= tail) {
            std::memcpy(start + w, src, n);
            next = w + n;
        } else {
            const size_t head = n - tail;  // part that continues at the start
            if (head >= r) {
                return VR_RING_ERR_NOROOM;
            }
            std::memcpy(start + w, src, tail);
            std::memcpy(start, src + tail, head);
            next = head;
        }
    } else {
        // Free space is [w, r) and one byte of it must stay free.
        if (n >= r - w) {
            return VR_RING_ERR_NOROOM;
        }
        std::memcpy(start + w, src, n);
        next = w + n;
    }
    Publish(pRing->pu8Write, start + next);
    return 0;
}

extern "C" int VR_RING_BufferGet(VR_RING_BUF_S *pRing, void *pDst, uint32_t u32Len)
{
    if (pRing == nullptr || pDst == nullptr || u32Len == 0) {
        return -1;
    }
    auto *dst = static_cast<uint8_t *>(pDst);
    const uint8_t *const start = pRing->pu8Start;
    const size_t size = pRing->u32Size;
    const size_t r = static_cast<size_t>(LoadOwn(pRing->pu8Read) - start);
    const size_t w = static_cast<size_t>(LoadOther(pRing->pu8Write) - start);
    const size_t n = u32Len;

    size_t next;
    if (r == w) {
        return VR_RING_ERR_NODATA;
    }
    if (r > w) {
        // The data runs from r to the end and continues at the start up to w.
        if (w + size - r < n) {
            return VR_RING_ERR_NODATA;
        }
        const size_t tail = size - r;
        if (n <= tail) {
            std::memcpy(dst, start + r, n);
            next = r + n;
        } else {
            const size_t head = n - tail;
            std::memcpy(dst, start + r, tail);
            std::memcpy(dst + tail, start, head);
            next = head;
        }
    } else {
        if (w - r < n) {
            return VR_RING_ERR_NODATA;
        }
        std::memcpy(dst, start + r, n);
        next = r + n;
    }
    Publish(pRing->pu8Read, pRing->pu8Start + next);
    return 0;
}

/* Frame ring buffer: a byte ring between exactly one writer and one reader.
 *
 * The writer (the camera stream callback) appends whole frames, the reader (a
 * client's sender thread) takes them out again; neither blocks nor takes a lock.
 * Put and get are all or nothing: a block is either stored or taken out whole, or
 * the call reports that there is not enough room or data and changes nothing.
 *
 * pu8Read == pu8Write means empty, and a put never makes the two equal. The one
 * completely full state is pu8Read at pu8Start with pu8Write at pu8End; in every
 * other state at least one byte stays free. Only the writer moves pu8Write and only
 * the reader moves pu8Read; each publishes its position after copying the bytes. */
#ifndef VR_RING_H
#define VR_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes besides 0 (success) and -1 (missing record, buffer or zero length). */
#define VR_RING_ERR_NODATA 17  /* fewer bytes stored than asked for */
#define VR_RING_ERR_NOROOM 18  /* the block does not fit */

typedef struct {
    uint32_t u32Size;   /* capacity in bytes */
    uint8_t *pu8Start;  /* first byte of the storage */
    uint8_t *pu8End;    /* pu8Start + u32Size */
    uint8_t *pu8Read;   /* next byte to read; moved by the reader only */
    uint8_t *pu8Write;  /* next byte to write; moved by the writer only */
} VR_RING_BUF_S;

/* Creates a ring of u32Size zero-filled bytes in *ppRing.
 * Returns 0, or -1 for a missing out pointer, size 0 or an allocation failure
 * (nothing is left allocated then). */
int VR_RING_BufferInit(VR_RING_BUF_S **ppRing, uint32_t u32Size);

/* Frees the storage and the record. Only while no writer or reader uses it.
 * Returns 0, or -1 for a missing record. */
int VR_RING_BufferDeInit(VR_RING_BUF_S *pRing);

/* Free bytes (u32Size when empty, 0 in the full state), or -1 for a missing record. */
int VR_RING_BufferFreeSize(VR_RING_BUF_S *pRing);

/* Stores u32Len bytes of pData as one block.
 * Returns 0, VR_RING_ERR_NOROOM, or -1 for a missing record or data or length 0. */
int VR_RING_BufferPut(VR_RING_BUF_S *pRing, const void *pData, uint32_t u32Len);

/* Takes exactly u32Len bytes out into pDst.
 * Returns 0, VR_RING_ERR_NODATA, or -1 for a missing record or destination or length 0. */
int VR_RING_BufferGet(VR_RING_BUF_S *pRing, void *pDst, uint32_t u32Len);

#ifdef __cplusplus
}
#endif

#endif

// The frame fan-out: every frame of a login entry's stream is copied into the
// ring buffer of each client that watches that entry. It runs on the camera
// service's callback thread (installed as the device layer's frame sink) and
// never blocks, allocates or takes a lock.
#pragma once

#include <cstdint>

#include "ring/vr_ring.h"

void VR_Platform_FrameFanOut(int entry, const unsigned char *frame, uint32_t len);
// Puts the whole frame into the ring when it fits; otherwise prints "big
// stream" and closes the client's session (a too slow client never holds up
// the camera). The ring's put result, or -1.
int VR_Platform_PushAVData(VR_RING_BUF_S *ring, const unsigned char *frame, uint32_t len, int handle);

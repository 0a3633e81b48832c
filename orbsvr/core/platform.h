// The ORB platform of the server child: client slots, the ORB and AV layers,
// the listener, and the stop sequence.
#pragma once

#include <cstdint>

// AV server type word handed to every ORBAV_ServStart.
extern uint32_t g_ulSvrType;
// The local UDP port of the ORB layer: 20000 + (process id mod 1007).
extern uint16_t u16UdpPort;

int VR_ORB_Platform_Init();
// Starts the listener (and through it the device login): 0, or -1 when the
// thread cannot be started.
int VR_ORB_Platform_Start();
// Tells every thread to end, waits for them (bounded), de-initialises the
// layers and logs out of the camera service.
void VR_ORB_Platform_Stop();
void VR_ORB_Platform_DeInit();

// The server child of orbsvr.
#pragma once

// Runs the start-up steps, idles until a signal or a restart request, then
// stops. Returns the exit status for the watchdog (core/watchdog.h).
int VR_ORB_Server();

// The watchdog parent of orbsvr: it forks the server child and forks a new
// one whenever the child ends, until it is told to stop.
#pragma once

// Exit status of the server child. A child that ended on a stop request ends
// the watchdog too; after a start-up failure or a restart request, or when it
// died of a signal, a new child follows.
inline constexpr int kOrbExitStopped = 0;
inline constexpr int kOrbExitStartFailed = 1;
inline constexpr int kOrbExitRestart = 2;

// Installs the signal handler, then forks children running serve() (its
// result is the child's exit status) until a signal arrives or a child ends
// with kOrbExitStopped. On a signal the child is told the same signal and
// waited for. Returns 0 (the parent's exit status).
int VR_ORB_Watchdog(int (*serve)());

// The child's signal set-up: fault signals (bus error, bad instruction, ...)
// back to their default action, so that a faulting child dies and is
// replaced; the stop signals keep the handler that stores the signal number.
void VR_ORB_ChildSignals();

// The detached threads of the server child, in two groups that the stop
// sequence waits for at different times.
#pragma once

#include "thread/worker_group.h"

// Session threads and the threads they start (senders, playback, talk).
vr::WorkerGroup &VR_ORB_SessionWorkers();
// The listener, the device login and the watch thread.
vr::WorkerGroup &VR_ORB_ServiceWorkers();

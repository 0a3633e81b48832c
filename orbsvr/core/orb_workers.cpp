#include "core/orb_workers.h"

// Never destroyed: a thread that outlived the bounded wait may still leave its
// group while the process ends.
vr::WorkerGroup &VR_ORB_SessionWorkers()
{
    static auto *group = new vr::WorkerGroup();
    return *group;
}

vr::WorkerGroup &VR_ORB_ServiceWorkers()
{
    static auto *group = new vr::WorkerGroup();
    return *group;
}

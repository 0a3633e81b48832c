// orbsvr: the camera's server for the ORB platform. A watchdog parent keeps
// one server child running.
#include <cstdio>

#include "core/orb_server.h"
#include "core/watchdog.h"

int main()
{
    // The log is read line by line by whoever supervises the process.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return VR_ORB_Watchdog(VR_ORB_Server);
}

// Translation of the transport's results into the session library's codes.
#pragma once

#include "libp2papi.h"
#include "p2pt.h"

namespace p2papi {

inline int FromTransport(int rc)
{
    switch (rc) {
    case P2PT_OK: return VR_P2P_OK;
    case P2PT_ERR_PARAM: return VR_P2P_ERR_PARAM;
    case P2PT_ERR_NOT_INIT: return VR_P2P_ERR_NOT_INIT;
    case P2PT_ERR_SESSION: return VR_P2P_ERR_SESSION;
    case P2PT_ERR_CLOSED: return VR_P2P_ERR_CLOSED;
    case P2PT_ERR_BUFFER_FULL: return VR_P2P_ERR_BUFFER_FULL;
    case P2PT_ERR_TOO_BIG: return VR_P2P_ERR_TOO_BIG;
    case P2PT_ERR_TIMEOUT: return VR_P2P_ERR_TIMEOUT;
    // Positive results, such as a session number from a listen call, count as success; any other
    // unlisted code becomes VR_P2P_ERR_SYSTEM.
    default: return rc > 0 ? VR_P2P_OK : VR_P2P_ERR_SYSTEM;
    }
}

}  // namespace p2papi

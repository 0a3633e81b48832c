// What the two layers of the transport share: the ORB layer's open sessions,
// and the AV layer's release of the indexes of a session that ends.
#pragma once

#include <memory>

#include "orb_session.h"

namespace orbav {

// The open session with this id; null with *rc ORB_ER_NOT_INITIALIZED or ORB_ER_INVALID_SID.
std::shared_ptr<OrbSession> FindSession(int sid, int *rc);

// Frees the AV indexes bound in a session that is being closed (AV layer).
void ReleaseIndexesOf(const OrbSession &s);

}  // namespace orbav

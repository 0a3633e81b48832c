// The login of a client: the check of a login request body against the user
// cache. The session's command loop insists on it before anything else, and
// the login command answers with its result.
#pragma once

#include <cstdint>

// 0 when the login body's user index (0..2) and Base64 "name:password" match
// the user cache, else -1 (also for a missing or short body).
int VR_Platform_UserPasswd_Check(const unsigned char *body, uint32_t len);

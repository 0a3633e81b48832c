// Request and reply layouts of the user account commands. A client user
// record is the Base64 user name and password and the client's level
// (0 administrator, 1 operator, 2 guest).
#pragma once

#include "cmd/layout.h"

namespace vr::cmd::layout {

// One client user record.
struct UserRecord {
    static constexpr Field kUser = Base64Text("user", 0, 64);
    static constexpr Field kPassword = Base64Text("password", 64, 64);
    static constexpr Field kLevel = U32("level", 128);
    static constexpr uint32_t kSize = 132;
};

// VR_P2P_GET_USER_PARAM request: the level of the account to read.
struct UserLevel {
    static constexpr Field kLevel = UserRecord::kLevel;
    static constexpr Field kFields[] = {kLevel};
    static constexpr Layout kLayout{kFields, UserRecord::kSize};
};

// VR_P2P_GET_USER_PARAM reply: name and password; the level word stays 0.
struct UserReply {
    static constexpr Field kUser = UserRecord::kUser;
    static constexpr Field kPassword = UserRecord::kPassword;
    static constexpr Field kFields[] = {kUser, kPassword};
    static constexpr Layout kLayout{kFields, UserRecord::kSize};
};

// VR_P2P_SET_USER_PARAM and VR_P2P_SET_USER_PARAM_EXT request: the new
// record, then the previous one; equal records change nothing.
struct UserChange {
    static constexpr uint32_t kOld = UserRecord::kSize;  // where the previous record starts
    static constexpr Field kFields[] = {UserRecord::kUser,
                                        UserRecord::kPassword,
                                        UserRecord::kLevel,
                                        Base64Text("old_user", kOld + UserRecord::kUser.offset, 64),
                                        Base64Text("old_password", kOld + UserRecord::kPassword.offset, 64),
                                        U32("old_level", kOld + UserRecord::kLevel.offset)};
    static constexpr Layout kLayout{kFields, 2 * UserRecord::kSize};
};

}  // namespace vr::cmd::layout

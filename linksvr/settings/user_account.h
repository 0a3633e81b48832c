// The camera's three user accounts as clients see them: the client user
// record, the client's level coding, and the change of an account's name and
// password (user0 through the camera service, user1 and user2 in
// config_user.ini).
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/vr_config.h"

// The stored level of a client level: 0 -> 15, 1 -> 3, 2 -> 1, others as they are.
int32_t VR_User_StoredLevel(uint32_t clientLevel);

// The account (0..2) whose stored level is level, first match in index order,
// printing "level: <stored>, <wanted>" for each comparison; -1 when none.
int VR_User_FindByLevel(int32_t level, const VR_USER_INFO_S (&users)[VR_USER_NUM], bool log);

// Whether a decoded user name or password can be stored and read back as it
// is: printable, no double quote, no blank at either end.
bool VR_User_TextStorable(const char *text, bool allowEmpty);

// Sets the user name and password of account index in the user file at path,
// keeping every other key and comment: 0, or -1 (file unchanged) when the
// file cannot be loaded, lacks the account's keys, or cannot be replaced.
int VR_User_WriteFile(const char *path, int index, const char *name, const char *password);

// Reloads the user table from the user file (VR_INI_GetUserInfo) without
// overlapping an account change: 0 or its error.
int VR_User_ReloadTable(void);

// Changes one account from a request of two client user records (new values,
// then previous values: the layout cmd/layouts_user.h UserChange, all of
// whose bytes req holds) and sends the one reply itself (no data) on the
// session handle and channel for cmd. 0, or -1 after a failure reply.
int VR_Platform_UserPasswd_Set(const unsigned char *req, int handle, int chn, uint32_t cmd);

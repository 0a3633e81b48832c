// The command dispatcher: one handler per command code (the rows of the
// command areas, command/cmd_kit.h), exactly one response per request except
// for the commands that answer from a worker or not at all.
#pragma once

#include <cstdint>

#include "cmd/p2p_cmd.h"
#include "command/cmd_kit.h"

// Runs one request of the session handle on behalf of caller, the account
// the session is logged in with (a login request may change it). Returns the
// request's status: 0, -1 for a refused request, or the failing call's code.
int VR_P2P_Cmd_Dispatch(int handle, int chn, uint32_t cmd, const unsigned char *body, uint32_t len,
                        VR_CMD_CALLER_S &caller);

// The command dispatcher: one handler per command code (the rows of the
// command areas, command/cmd_kit.h), exactly one response per request except
// for the commands that answer from a worker or not at all.
#pragma once

#include <cstdint>

#include "cmd/p2p_cmd.h"

extern "C" int VR_P2P_Cmd_Dispatch(int handle, int chn, uint32_t cmd, const unsigned char *body,
                                   uint32_t len);

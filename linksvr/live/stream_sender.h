// The sender of a client's live view (thread_realStreamSend): takes frames out
// of the slot's ring buffer and writes them to the session on media channel 2.
#pragma once

// Starts the slot's sender on its slot worker (the ring must be in place).
// 0, or the error number of the failed thread creation.
int VR_Live_StartSender(int slot);

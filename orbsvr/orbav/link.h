// The P2PT transport core as the ORB/AV transport uses it: one listener at the
// master server address, sessions admitted by the key handshake, and per
// session the channels of av_wire.h with bounded, non-blocking buffers.
// Results are the P2PT_* codes of p2pt.h.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace orbav::link {

// Binds the listener at addr ("host:port") and starts the transport's I/O thread.
int Initialize(const std::string &addr);
int DeInitialize();
// The bound TCP port, 0 when not initialised.
uint16_t Port();
// Waits up to timeoutMs for the next session admitted under uid and key: its id (> 0) or an error.
int Listen(const std::string &uid, const std::string &key, int timeoutMs);
// One message of an incoming channel, waiting up to timeoutMs (0: only what is there).
int Read(int sid, int chn, void *buf, uint32_t size, int timeoutMs);
// Queues one message on an outgoing channel without blocking; *backlog (may be
// null) gets the channel's unsent bytes afterwards.
int Write(int sid, int chn, const iovec *iov, int iovcnt, uint32_t *backlog);
// Unsent bytes of an outgoing channel.
int Backlog(int sid, int chn, uint32_t *bytes);
// Ends the session: the connection closes, waiting calls return.
void Close(int sid);

}  // namespace orbav::link

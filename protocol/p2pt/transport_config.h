// What a host of the P2PT transport engine decides: the role and the bounds of
// every channel of a session, and the limits on sessions and handshakes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "p2pt/wire.h"

namespace p2pt {

// How the engine treats one channel of every session.
struct ChannelRule {
    uint32_t inMax = 0;        // longest message the peer may send here; 0: the peer may not send here
    uint32_t inQueue = 0;      // received messages held for the host
    bool dropOldest = false;   // a full queue drops its oldest message (live media) instead of
                               // pausing the peer until the host reads (requests)
    uint32_t outMax = 0;       // longest message the host may send; 0: the host may not send here
    uint32_t outCapacity = 0;  // bytes the channel's send buffer holds
    bool first = false;        // sent before the other channels (responses before media)
};

struct Config {
    ChannelRule channels[wire::kChannels];
    int maxSessions = 64;                           // established sessions, unclaimed ones included
    int maxHandshakes = 64;                         // connections still in the handshake
    size_t acceptQueueMax = 16;                     // admitted sessions no Listen has taken yet
    std::chrono::milliseconds handshakeTime{5000};  // when P2PT_INIT_S names none

    bool Readable(int chn) const { return chn >= 0 && chn < wire::kChannels && channels[chn].inMax > 0; }
    bool Writable(int chn) const { return chn >= 0 && chn < wire::kChannels && channels[chn].outMax > 0; }
};

}  // namespace p2pt

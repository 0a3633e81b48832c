/*
 * Wraps one process-wide P2PT transport in free functions. Plan builds the channel rules, and
 * Engine creates the transport from them on first use. The lifecycle calls, Port and Listen run
 * inside Guard, which turns a thrown std::exception into P2PT_ERR_SYSTEM. Read and Write first
 * reject a null buffer or a channel the plan does not allow in that direction. Then, like Backlog,
 * they run the operation through WithSession on the session with the given id.
 */
#include "link.h"

#include <exception>
#include <memory>

#include "orb/av_wire.h"
#include "p2pt.h"
#include "p2pt/transport.h"

namespace orbav::link {
namespace {

using p2pt::ChannelRule;

constexpr uint32_t kCtrlQueue = 8;     // then reading the phone pauses until the device takes them
constexpr uint32_t kUplinkQueue = 64;  // then the oldest audio frame is dropped
// The largest control message this side sends: one head plus the largest I/O control body.
constexpr uint32_t kCtrlOutMax = wire::kHeadSize + wire::kIoCtrlMax;
constexpr uint32_t kCtrlOutCapacity = 256 * 1024;
constexpr uint32_t kMediaOutMax = 1024 * 1024;
constexpr uint32_t kMediaOutCapacity = 512 * 1024;
constexpr int kMaxSessions = 64;

// Channel 0: control messages both ways, sent before frames; channel 1: audio
// of a channel the phone serves; channels 2..7: frames to the phone.
p2pt::Config Plan()
{
    p2pt::Config c;
    c.channels[wire::kCtrlChannel] = ChannelRule{.inMax = wire::kCtrlInMax,
                                                 .inQueue = kCtrlQueue,
                                                 .outMax = kCtrlOutMax,
                                                 .outCapacity = kCtrlOutCapacity,
                                                 .first = true};
    // The uplink sets only incoming limits; the device never writes audio on it.
    c.channels[wire::kUplinkChannel] =
        ChannelRule{.inMax = wire::kUplinkInMax, .inQueue = kUplinkQueue, .dropOldest = true};
    // Media channels set only outgoing limits, one rule per channel from kFirstMediaChannel on.
    for (int chn = wire::kFirstMediaChannel; chn < wire::kFirstMediaChannel + wire::kMediaChannels; ++chn) {
        c.channels[chn] = ChannelRule{.outMax = kMediaOutMax, .outCapacity = kMediaOutCapacity};
    }
    c.maxSessions = kMaxSessions;
    return c;
}

// The one engine of the process; never destroyed, so that late calls of other
// threads during process exit stay safe.
p2pt::Transport &Engine()
{
    // The config is leaked together with the engine, so it stays valid for as long as the engine
    // can use it.
    static const p2pt::Config *plan = new p2pt::Config(Plan());
    static p2pt::Transport *engine = new p2pt::Transport(*plan);
    return *engine;
}

// Keeps exceptions from crossing the C-style result interface: any std::exception becomes
// P2PT_ERR_SYSTEM.
template <typename Fn>
int Guard(Fn fn)
{
    try {
        return fn();
    } catch (const std::exception &) {
        return P2PT_ERR_SYSTEM;
    }
}

}  // namespace

int Initialize(const std::string &addr)
{
    // init points into addr, so it is valid only for the length of this call.
    const P2PT_INIT_S init{addr.c_str(), 0};
    return Guard([&] { return Engine().Initialize(&init); });
}

int DeInitialize()
{
    return Guard([] { return Engine().DeInitialize(); });
}

uint16_t Port()
{
    P2PT_NETWORK_S net{};
    // If NetworkDetect fails, the zeroed net is ignored and 0 is returned.
    return Guard([&] { return Engine().NetworkDetect(&net); }) == P2PT_OK ? net.u16Port : 0;
}

int Listen(const std::string &uid, const std::string &key, int timeoutMs)
{
    return Guard([&] { return Engine().Listen(uid.c_str(), key.c_str(), timeoutMs); });
}

int Read(int sid, int chn, void *buf, uint32_t size, int timeoutMs)
{
    // Checked before the session is looked up, so a bad buffer or a wrong-direction channel gives
    // P2PT_ERR_PARAM even for an unknown sid.
    if (buf == nullptr || size == 0 || !Engine().config().Readable(chn)) {
        return P2PT_ERR_PARAM;
    }
    return Engine().WithSession(sid, [&](p2pt::Session &s) { return s.Read(chn, buf, size, timeoutMs); });
}

int Write(int sid, int chn, const iovec *iov, int iovcnt, uint32_t *backlog)
{
    if (iov == nullptr || !Engine().config().Writable(chn)) {
        return P2PT_ERR_PARAM;
    }
    return Engine().WithSession(sid, [&](p2pt::Session &s) { return s.Write(chn, iov, iovcnt, backlog); });
}

int Backlog(int sid, int chn, uint32_t *bytes)
{
    P2PT_BUFFER_S info{};
    const int rc = Engine().WithSession(sid, [&](p2pt::Session &s) { return s.CheckBuffer(chn, &info); });
    *bytes = info.u32SendBacklog;
    return rc;
}

void Close(int sid)
{
    (void)Guard([&] { return Engine().ForceClose(sid); });
}

}  // namespace orbav::link

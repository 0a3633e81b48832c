// The exported P2PT_* functions of the program that hosts the P2P session
// library: one transport engine with the channel plan of p2pt.h. They check
// their arguments, find the session and hand over to the engine; no exception
// leaves them.
#include <exception>

#include "p2pt.h"
#include "p2pt/transport.h"

namespace {

using p2pt::ChannelRule;
using p2pt::Session;
using p2pt::Transport;

constexpr uint32_t kRequestQueue = 8;  // then reading pauses (back-pressure on the client)
constexpr uint32_t kTalkQueue = 32;    // then the oldest talk frame is dropped

// Channel 0 carries requests in and responses out (responses go before media),
// channel 1 talk frames in, channels 2..7 media out.
p2pt::Config Plan()
{
    p2pt::Config c;
    c.channels[0] = ChannelRule{.inMax = P2PT_IN_CMD_MAX,
                                .inQueue = kRequestQueue,
                                .outMax = P2PT_OUT_CMD_MAX,
                                .outCapacity = P2PT_SENDBUF_CMD,
                                .first = true};
    c.channels[1] = ChannelRule{.inMax = P2PT_IN_MEDIA_MAX, .inQueue = kTalkQueue, .dropOldest = true};
    for (int chn = 2; chn < P2PT_CHANNELS; ++chn) {
        c.channels[chn] = ChannelRule{.outMax = P2PT_OUT_MEDIA_MAX, .outCapacity = P2PT_SENDBUF_MEDIA};
    }
    c.maxSessions = P2PT_MAX_SESSIONS;
    return c;
}

// The one transport of the process; never destroyed, so that late calls of
// other threads during process exit stay safe.
Transport &Engine()
{
    static const p2pt::Config *plan = new p2pt::Config(Plan());
    static Transport *engine = new Transport(*plan);
    return *engine;
}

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

extern "C" {

int P2PT_Initialize(const P2PT_INIT_S *init)
{
    return Guard([&] { return Engine().Initialize(init); });
}

int P2PT_DeInitialize(void)
{
    return Guard([] { return Engine().DeInitialize(); });
}

uint32_t P2PT_GetAPIVersion(void)
{
    return P2PT_API_VERSION;
}

int P2PT_NetworkDetect(P2PT_NETWORK_S *info)
{
    if (info == nullptr) {
        return P2PT_ERR_PARAM;
    }
    return Guard([&] { return Engine().NetworkDetect(info); });
}

int P2PT_Listen(const char *uid, const char *key, int timeoutMs)
{
    return Guard([&] { return Engine().Listen(uid, key, timeoutMs); });
}

int P2PT_Listen_Break(void)
{
    return Guard([] { return Engine().ListenBreak(); });
}

int P2PT_LoginStatus_Check(void)
{
    return Guard([] { return Engine().LoginStatus(); });
}

int P2PT_Check(int sid, P2PT_SESSION_S *info)
{
    if (info == nullptr) {
        return P2PT_ERR_PARAM;
    }
    return Engine().WithSession(sid, [&](Session &s) {
        s.Check(info);
        return P2PT_OK;
    });
}

int P2PT_Check_Buffer(int sid, int chn, P2PT_BUFFER_S *info)
{
    if (info == nullptr || chn < 0 || chn >= P2PT_CHANNELS) {
        return P2PT_ERR_PARAM;
    }
    return Engine().WithSession(sid, [&](Session &s) { return s.CheckBuffer(chn, info); });
}

int P2PT_Read(int sid, int chn, void *buf, uint32_t size, int timeoutMs)
{
    if (buf == nullptr || size == 0 || !Engine().config().Readable(chn)) {
        return P2PT_ERR_PARAM;
    }
    return Engine().WithSession(sid, [&](Session &s) { return s.Read(chn, buf, size, timeoutMs); });
}

int P2PT_Write(int sid, int chn, const struct iovec *iov, int iovcnt, uint32_t *backlog)
{
    if (iov == nullptr || !Engine().config().Writable(chn)) {
        return P2PT_ERR_PARAM;
    }
    return Engine().WithSession(sid, [&](Session &s) { return s.Write(chn, iov, iovcnt, backlog); });
}

int P2PT_ForceClose(int sid)
{
    return Guard([&] { return Engine().ForceClose(sid); });
}

int P2PT_Share_Bandwidth(int on)
{
    return Guard([&] { return Engine().Share(false, on); });
}

int P2PL_Share_Bandwidth(int on)
{
    return Guard([&] { return Engine().Share(true, on); });
}

}  // extern "C"

// The exported P2PT_* functions. They check their arguments, find the session
// and hand over to the transport; no exception leaves them.
#include <exception>

#include "p2pt.h"
#include "transport.h"

namespace {

using p2pt::Session;
using p2pt::Transport;

template <typename Fn>
int Guard(Fn fn)
{
    try {
        return fn();
    } catch (const std::exception &) {
        return P2PT_ERR_SYSTEM;
    }
}

template <typename Fn>
int WithSession(int sid, Fn fn)
{
    return Guard([&] {
        std::shared_ptr<Session> s;
        const int rc = Transport::Instance().Find(sid, &s);
        return rc != P2PT_OK ? rc : fn(*s);
    });
}

bool OutChannel(int chn) { return chn == 0 || (chn >= 2 && chn < P2PT_CHANNELS); }
bool InChannel(int chn) { return chn == 0 || chn == 1; }

}  // namespace

extern "C" {

int P2PT_Initialize(const P2PT_INIT_S *init)
{
    return Guard([&] { return Transport::Instance().Initialize(init); });
}

int P2PT_DeInitialize(void)
{
    return Guard([] { return Transport::Instance().DeInitialize(); });
}

uint32_t P2PT_GetAPIVersion(void) { return P2PT_API_VERSION; }

int P2PT_NetworkDetect(P2PT_NETWORK_S *info)
{
    if (info == nullptr) {
        return P2PT_ERR_PARAM;
    }
    return Guard([&] { return Transport::Instance().NetworkDetect(info); });
}

int P2PT_Listen(const char *uid, const char *key, int timeoutMs)
{
    return Guard([&] { return Transport::Instance().Listen(uid, key, timeoutMs); });
}

int P2PT_Listen_Break(void)
{
    return Guard([] { return Transport::Instance().ListenBreak(); });
}

int P2PT_LoginStatus_Check(void)
{
    return Guard([] { return Transport::Instance().LoginStatus(); });
}

int P2PT_Check(int sid, P2PT_SESSION_S *info)
{
    if (info == nullptr) {
        return P2PT_ERR_PARAM;
    }
    return WithSession(sid, [&](Session &s) {
        s.Check(info);
        return P2PT_OK;
    });
}

int P2PT_Check_Buffer(int sid, int chn, P2PT_BUFFER_S *info)
{
    if (info == nullptr || chn < 0 || chn >= P2PT_CHANNELS) {
        return P2PT_ERR_PARAM;
    }
    return WithSession(sid, [&](Session &s) { return s.CheckBuffer(chn, info); });
}

int P2PT_Read(int sid, int chn, void *buf, uint32_t size, int timeoutMs)
{
    if (buf == nullptr || size == 0 || !InChannel(chn)) {
        return P2PT_ERR_PARAM;
    }
    return WithSession(sid, [&](Session &s) { return s.Read(chn, buf, size, timeoutMs); });
}

int P2PT_Write(int sid, int chn, const struct iovec *iov, int iovcnt, uint32_t *backlog)
{
    if (iov == nullptr || !OutChannel(chn)) {
        return P2PT_ERR_PARAM;
    }
    return WithSession(sid, [&](Session &s) { return s.Write(chn, iov, iovcnt, backlog); });
}

int P2PT_ForceClose(int sid)
{
    return Guard([&] { return Transport::Instance().ForceClose(sid); });
}

int P2PT_Share_Bandwidth(int on)
{
    return Guard([&] { return Transport::Instance().Share(false, on); });
}

int P2PL_Share_Bandwidth(int on)
{
    return Guard([&] { return Transport::Instance().Share(true, on); });
}

}  // extern "C"

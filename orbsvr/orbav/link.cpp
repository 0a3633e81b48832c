#include "link.h"

#include "p2pt.h"

namespace orbav::link {

int Initialize(const std::string &addr)
{
    const P2PT_INIT_S init{addr.c_str(), 0};
    return P2PT_Initialize(&init);
}

int DeInitialize() { return P2PT_DeInitialize(); }

uint16_t Port()
{
    P2PT_NETWORK_S net{};
    return P2PT_NetworkDetect(&net) == P2PT_OK ? net.u16Port : 0;
}

int Listen(const std::string &uid, const std::string &key, int timeoutMs)
{
    return P2PT_Listen(uid.c_str(), key.c_str(), timeoutMs);
}

int Read(int sid, int chn, void *buf, uint32_t size, int timeoutMs)
{
    return P2PT_Read(sid, chn, buf, size, timeoutMs);
}

int Write(int sid, int chn, const iovec *iov, int iovcnt, uint32_t *backlog)
{
    return P2PT_Write(sid, chn, iov, iovcnt, backlog);
}

int Backlog(int sid, int chn, uint32_t *bytes)
{
    P2PT_BUFFER_S info{};
    const int rc = P2PT_Check_Buffer(sid, chn, &info);
    *bytes = info.u32SendBacklog;
    return rc;
}

void Close(int sid) { (void)P2PT_ForceClose(sid); }

}  // namespace orbav::link

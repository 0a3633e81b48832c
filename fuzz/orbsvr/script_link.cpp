// The transport link of the ORB/AV layers served from a script: what the
// device reads comes from the fuzz input, what it writes is taken and dropped.
#include "script_link.h"

#include <cstring>
#include <deque>
#include <vector>

#include "link.h"
#include "p2pt.h"

namespace {

std::deque<std::vector<uint8_t>> g_in[2];
int g_arrival = 0;

}  // namespace

namespace fuzz_link {

void Load(const uint8_t *data, size_t size, int sid)
{
    g_in[0].clear();
    g_in[1].clear();
    // Records: [u8 channel (low bit: 0 control, 1 uplink)][u16 length][bytes].
    size_t pos = 0;
    while (pos + 3 <= size) {
        const int chn = data[pos] & 1;
        size_t len = static_cast<size_t>(data[pos + 1] | (data[pos + 2] << 8));
        pos += 3;
        len = len < size - pos ? len : size - pos;
        g_in[chn].emplace_back(data + pos, data + pos + len);
        pos += len;
    }
    g_arrival = sid;
}

void Prepend(int chn, const std::vector<uint8_t> &msg)
{
    g_in[chn & 1].push_front(msg);
}

}  // namespace fuzz_link

namespace orbav::link {

int Initialize(const std::string &)
{
    return P2PT_OK;
}
int DeInitialize()
{
    return P2PT_OK;
}
uint16_t Port()
{
    return 1;
}

int Listen(const std::string &, const std::string &, int)
{
    const int sid = g_arrival;
    g_arrival = 0;
    return sid > 0 ? sid : P2PT_ERR_TIMEOUT;
}

int Read(int, int chn, void *buf, uint32_t size, int)
{
    auto &q = g_in[chn & 1];
    if (q.empty()) {
        // The phone has said everything: it leaves (control), or sends nothing more (uplink).
        return chn == 0 ? P2PT_ERR_CLOSED : P2PT_ERR_TIMEOUT;
    }
    std::vector<uint8_t> msg = std::move(q.front());
    q.pop_front();
    if (msg.empty()) {
        return P2PT_ERR_TIMEOUT;
    }
    // The transport's own bounds: a longer message would have ended the session.
    const uint32_t max = chn == 0 ? 1024 : 4096;
    if (msg.size() > max) {
        return P2PT_ERR_CLOSED;
    }
    const uint32_t n = msg.size() < size ? static_cast<uint32_t>(msg.size()) : size;
    std::memcpy(buf, msg.data(), n);
    return static_cast<int>(n);
}

int Write(int, int, const iovec *, int, uint32_t *backlog)
{
    if (backlog != nullptr) {
        *backlog = 0;
    }
    return P2PT_OK;
}

int Backlog(int, int, uint32_t *bytes)
{
    *bytes = 0;
    return P2PT_OK;
}

void Close(int) {}

}  // namespace orbav::link

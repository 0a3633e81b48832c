// Session calls: the request/response command protocol on channel 0 and the
// media channels (1 talk in; 2 live, 3 playback, 5 upload and the other
// numbers up to 7 out).
#include <sys/uio.h>

#include <cstring>

#include "libp2papi.h"
#include "p2pt.h"
#include "result_map.h"
#include "base/vr_le.h"
#include "p2pt/wire.h"

namespace {

namespace wire = p2pt::wire;

// A request read waits this long before it reports "none yet", so that an idle
// command loop polls twice a second rather than spinning; a request or the
// end of the session ends the wait at once.
constexpr int kRequestWaitMs = 500;
constexpr uint32_t kRequestMagic = 0x51455250;  // "PREQ", head word 0 of a delivered request

bool OutgoingMedia(int chn) { return chn >= 2 && chn < P2PT_CHANNELS; }

// Discards talk frames that arrived while the channel was not in use, so that a
// new talk never starts with stale audio.
void DrainTalk(int handle)
{
    uint8_t scrap[P2PT_IN_MEDIA_MAX];
    while (P2PT_Read(handle, VR_P2P_CHN_TALK, scrap, sizeof(scrap), 0) > 0) {
    }
}

int SessionOpen(int handle)
{
    P2PT_SESSION_S info;
    const int rc = P2PT_Check(handle, &info);
    if (rc != P2PT_OK) {
        return p2papi::FromTransport(rc);
    }
    return info.u32State == P2PT_STATE_OPEN ? VR_P2P_OK : VR_P2P_ERR_CLOSED;
}

int SendFrame(int handle, int chn, const void *data, uint32_t len, uint32_t *backlog)
{
    if (!OutgoingMedia(chn)) {
        return VR_P2P_ERR_CHANNEL;
    }
    if (data == nullptr || len == 0) {
        return VR_P2P_ERR_PARAM;
    }
    iovec v{const_cast<void *>(data), len};
    return p2papi::FromTransport(P2PT_Write(handle, chn, &v, 1, backlog));
}

}  // namespace

extern "C" {

int VR_P2P_Cmd_ReadRequest(int handle, int chn, void *buf)
{
    if (buf == nullptr) {
        return VR_P2P_ERR_PARAM;
    }
    if (chn != VR_P2P_CHN_CMD) {
        return VR_P2P_ERR_CHANNEL;
    }
    uint8_t msg[P2PT_IN_CMD_MAX];
    const int n = P2PT_Read(handle, VR_P2P_CHN_CMD, msg, sizeof(msg), kRequestWaitMs);
    if (n == P2PT_ERR_TIMEOUT) {
        return VR_P2P_ERR_NO_DATA;
    }
    if (n < 0) {
        return p2papi::FromTransport(n);
    }
    const size_t len = static_cast<size_t>(n);
    if (len < wire::kRequestHeadSize || len - wire::kRequestHeadSize > VR_P2P_REQ_BODY_MAX) {
        // Not a request of this protocol: the peer is disconnected.
        P2PT_ForceClose(handle);
        return VR_P2P_ERR_CLOSED;
    }
    VR_P2P_REQ_HEAD_S head{};
    head.u32Magic = kRequestMagic;
    head.u32Len = static_cast<uint32_t>(len - wire::kRequestHeadSize);
    head.u32Type = vr::GetLe32(msg);
    auto *out = static_cast<uint8_t *>(buf);
    std::memcpy(out, &head, sizeof(head));
    std::memcpy(out + VR_P2P_REQ_HEAD_SIZE, msg + wire::kRequestHeadSize, head.u32Len);
    return VR_P2P_OK;
}

int VR_P2P_Cmd_Response(int handle, int chn, uint32_t cmd, const void *body, uint32_t len, int status)
{
    if (chn < 0 || chn >= P2PT_CHANNELS) {
        return VR_P2P_ERR_CHANNEL;
    }
    if (len > 0 && body == nullptr) {
        return VR_P2P_ERR_PARAM;
    }
    if (len > wire::kResponseBodyMax) {
        return VR_P2P_ERR_TOO_BIG;
    }
    uint8_t head[wire::kResponseHeadSize];
    vr::PutLe32(head, cmd);
    vr::PutLe32(head + 4, static_cast<uint32_t>(status));
    vr::PutLe32(head + 8, static_cast<uint32_t>(chn));
    iovec v[2] = {{head, sizeof(head)}, {const_cast<void *>(body), len}};
    return p2papi::FromTransport(P2PT_Write(handle, VR_P2P_CHN_CMD, v, len > 0 ? 2 : 1, nullptr));
}

int VR_P2P_StartChannel(int handle, int chn, void *reply, uint32_t param)
{
    (void)reply;
    (void)param;
    if (chn < VR_P2P_CHN_TALK || chn >= P2PT_CHANNELS) {
        return VR_P2P_ERR_CHANNEL;
    }
    const int rc = SessionOpen(handle);
    if (rc == VR_P2P_OK && chn == VR_P2P_CHN_TALK) {
        DrainTalk(handle);
    }
    return rc;
}

int VR_P2P_StopChannel(int handle, int chn)
{
    if (chn < VR_P2P_CHN_TALK || chn >= P2PT_CHANNELS) {
        return VR_P2P_ERR_CHANNEL;
    }
    const int rc = SessionOpen(handle);
    if (rc == VR_P2P_OK && chn == VR_P2P_CHN_TALK) {
        DrainTalk(handle);
    }
    return rc;
}

int VR_P2P_WriteFrame(int handle, int chn, const void *data, uint32_t len)
{
    return SendFrame(handle, chn, data, len, nullptr);
}

int VR_P2P_WriteFrameExt(uint32_t tag, int chn, const void *data, uint32_t len, uint32_t hint)
{
    // Every media channel's send buffer is fixed and holds the largest frame, so
    // the size hint needs no action.
    (void)hint;
    if (tag > static_cast<uint32_t>(INT32_MAX)) {
        return VR_P2P_ERR_SESSION;
    }
    return SendFrame(static_cast<int>(tag), chn, data, len, nullptr);
}

int VR_P2P_UploadStream(int handle, int chn, const void *data, uint32_t len, uint32_t *backlog)
{
    uint32_t queued = 0;
    const int rc = SendFrame(handle, chn, data, len, &queued);
    if (backlog != nullptr) {
        *backlog = queued;
    }
    return rc;
}

int VR_P2P_ReadFrame(int handle, int chn, void *buf, uint32_t size, int timeoutMs)
{
    if (chn != VR_P2P_CHN_TALK) {
        return VR_P2P_ERR_CHANNEL;
    }
    if (buf == nullptr || size == 0) {
        return VR_P2P_ERR_PARAM;
    }
    const int n = P2PT_Read(handle, VR_P2P_CHN_TALK, buf, size, timeoutMs);
    return n > 0 ? n : p2papi::FromTransport(n);
}

int VR_P2P_CloseSession(int handle, int flag)
{
    (void)flag;
    return p2papi::FromTransport(P2PT_ForceClose(handle));
}

}  // extern "C"

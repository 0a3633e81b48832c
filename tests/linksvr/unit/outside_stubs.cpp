/*
 * Stands in for the camera network library and the P2P session library, so the command kit runs in
 * one process. Most calls succeed without doing anything, and reads from a session return
 * VR_P2P_ERR_CLOSED. GetConfig and SetConfig count every call for stubs::ConfigCalls, and
 * GetConfig zero-fills its buffer, giving the extended video record 25, 1280 and 720 at words 3, 7
 * and 8. Cmd_Response keeps a copy of each reply, and stubs::Reset empties that list along with
 * the counter.
 */
#include "outside_stubs.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "libdevnet.h"
#include "libp2papi.h"

namespace stubs {
namespace {

// Once 16 replies are held, each new one drops the oldest.
constexpr size_t kKeptResponses = 16;

std::mutex g_mu;
std::vector<Response> g_responses;
// Atomic because the config calls increment it without taking g_mu.
std::atomic<size_t> g_configCalls{0};

}  // namespace

const std::vector<Response> &Responses()
{
    return g_responses;
}
size_t ConfigCalls()
{
    return g_configCalls.load();
}

void Reset()
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_responses.clear();
    g_configCalls = 0;
}

}  // namespace stubs

extern "C" {

int VR_NET_DEV_Init(void)
{
    return 0;
}
int VR_NET_DEV_DeInit(void)
{
    return 0;
}
int VR_NET_DEV_Login(int *handle, const char *, const char *, const char *, uint16_t)
{
    // Hands out 1, 2, 3 and so on, one handle per login in the process.
    static int next = 1;
    *handle = next++;
    return 0;
}
int VR_NET_DEV_Logout(int)
{
    return 0;
}
int VR_NET_DEV_SetEventCallBack(int, VR_NET_DEV_EVENT_CB, void *)
{
    return 0;
}
int VR_NET_DEV_SetStreamCallBack(int, VR_NET_DEV_STREAM_CB, void *)
{
    return 0;
}
int VR_NET_DEV_SetDataCallBack(int, VR_NET_DEV_DATA_CB, void *, int)
{
    return 0;
}
int VR_NET_DEV_StartStreamExt(int, const VR_NET_DEV_STREAM_START_S *)
{
    return 0;
}
int VR_NET_DEV_StopStream(int)
{
    return 0;
}
int VR_NET_DEV_MakeKeyFrame(int, int)
{
    return 0;
}
int VR_NET_DEV_GetConfig(int, int cmd, void *buf, int size)
{
    ++stubs::g_configCalls;
    // Refused before the memset, so a null buffer or negative size is never written.
    if (buf == nullptr || size < 0) {
        return VR_NET_DEV_ERR_PARAM;
    }
    std::memset(buf, 0, static_cast<size_t>(size));
    // 36 bytes is the smallest buffer that holds word 8, which occupies bytes 32 to 35.
    if (cmd == VR_NET_DEV_CMD_VIDEO_PARAM_EXT && size >= 36) {
        auto *w = static_cast<uint32_t *>(buf);
        w[3] = 25;
        w[7] = 1280;
        w[8] = 720;
    }
    return 0;
}
int VR_NET_DEV_SetConfig(int, int, const void *, int)
{
    ++stubs::g_configCalls;
    return 0;
}
int VR_NET_DEV_SnapJpeg(int, unsigned char *buf, int capacity, int *size)
{
    static const unsigned char kJpeg[] = {0xff, 0xd8, 0xff, 0xd9};
    // The buffer must hold all four bytes; otherwise it is left untouched and an error is
    // returned.
    if (buf == nullptr || size == nullptr || capacity < static_cast<int>(sizeof(kJpeg))) {
        return VR_NET_DEV_ERR_BUFFER;
    }
    std::memcpy(buf, kJpeg, sizeof(kJpeg));
    *size = sizeof(kJpeg);
    return 0;
}
int VR_NET_DEV_SnapJpeg_QQVGA(int h, unsigned char *buf, int capacity, int *size)
{
    return VR_NET_DEV_SnapJpeg(h, buf, capacity, size);
}
int VR_NET_DEV_StartVoice(int, int)
{
    return 0;
}
int VR_NET_DEV_StopVoice(int)
{
    return 0;
}
int VR_NET_DEV_SendVoiceData(int, const unsigned char *, int, int, int, int)
{
    return 0;
}
int VR_NET_DEV_PTZ_Ctrl_Standard(int, int, int)
{
    return 0;
}
int VR_NET_DEV_PTZ_Ctrl_StandardEx(int, int)
{
    return 0;
}
int VR_NET_DEV_PTZ_Ctrl_Preset(int, int, int, int)
{
    return 0;
}
int VR_NET_DEV_PTZ_Ctrl_Extend(int, int)
{
    return 0;
}
int VR_NET_DEV_AutoUpgrade(int, int)
{
    return 0;
}

int VR_P2P_GetSDKInfo(VR_P2P_SDK_INFO_S *info)
{
    std::memset(info, 0, sizeof(*info));
    return 0;
}
int VR_P2P_Init(const VR_P2P_INIT_PARAM_S *)
{
    return 0;
}
int VR_P2P_DeInit(void)
{
    return 0;
}
int VR_P2P_SetSessionCallBack(VR_P2P_SESSION_CB, void *)
{
    return 0;
}
int VR_P2P_SessionListenStart(const VR_P2P_LISTEN_PARAM_S *, int)
{
    return 0;
}
int VR_P2P_SessionListenStop(void)
{
    return 0;
}
int VR_P2P_Cmd_ReadRequest(int, int, void *)
{
    return VR_P2P_ERR_CLOSED;
}
int VR_P2P_Cmd_Response(int, int, uint32_t cmd, const void *body, uint32_t len, int status)
{
    // Copies every byte of the reply, so that a length beyond the reply buffer is caught.
    const auto *bytes = static_cast<const uint8_t *>(body);
    // A null body is recorded as empty, whatever len says.
    stubs::Response r{cmd, status,
                      body != nullptr ? std::vector<uint8_t>(bytes, bytes + len) : std::vector<uint8_t>()};
    std::lock_guard<std::mutex> lock(stubs::g_mu);
    if (stubs::g_responses.size() >= stubs::kKeptResponses) {
        stubs::g_responses.erase(stubs::g_responses.begin());
    }
    stubs::g_responses.push_back(std::move(r));
    return 0;
}
int VR_P2P_StartChannel(int, int, void *, uint32_t)
{
    return 0;
}
int VR_P2P_StopChannel(int, int)
{
    return 0;
}
int VR_P2P_WriteFrame(int, int, const void *, uint32_t)
{
    return 0;
}
int VR_P2P_WriteFrameExt(uint32_t, int, const void *, uint32_t, uint32_t)
{
    return 0;
}
int VR_P2P_UploadStream(int, int, const void *, uint32_t, uint32_t *backlog)
{
    if (backlog != nullptr) {
        *backlog = 0;
    }
    return 0;
}
int VR_P2P_ReadFrame(int, int, void *, uint32_t, int)
{
    return VR_P2P_ERR_CLOSED;
}
int VR_P2P_CloseSession(int, int)
{
    return 0;
}
int VR_P2P_ShareSwitch(int)
{
    return 0;
}

}  // extern "C"

#include "session/session.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/vr_base64.h"
#include "base/vr_le.h"
#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "core/platform.h"
#include "libp2papi.h"
#include "playback/playback.h"
#include "registry/client_registry.h"
#include "talk/talk.h"

namespace {

std::atomic<int> g_sessionThreads{0};
// Each start's watch thread ends once a newer one has been started.
std::atomic<unsigned> g_watchGeneration{0};

// Counts a running session thread for the final stop.
class SessionThreadCount {
public:
    SessionThreadCount() { ++g_sessionThreads; }
    ~SessionThreadCount() { --g_sessionThreads; }
    SessionThreadCount(const SessionThreadCount &) = delete;
    SessionThreadCount &operator=(const SessionThreadCount &) = delete;
};

void RunSession(int handle)
{
    if (g_sPlatformExitFlag != 0) {
        puts("Restart has not been completed");
        VR_P2P_CloseSession(handle, 0);
        printf("VR_P2P_CmdProcess handle=%d chn=%d exit\n", handle, 0);
        return;
    }
    if (VR_Platform_Register_client(handle) != 0) {
        puts("VR_Platform_Register_client failed");
        VR_P2P_CloseSession(handle, 0);
        printf("VR_P2P_CmdProcess handle=%d chn=%d exit\n", handle, 0);
        return;
    }
    if (all_info.s32TotalOnlineNum == 1) {
        VR_P2P_ShareSwitch(0);
    }

    alignas(4) unsigned char buf[VR_P2P_REQ_BUF_SIZE];
    bool loggedIn = false;
    while (g_sPlatformExitFlag == 0) {
        std::memset(buf, 0, sizeof(buf));
        const int ret = VR_P2P_Cmd_ReadRequest(handle, 0, buf);
        if (ret == VR_P2P_ERR_NO_DATA) {
            usleep(1000);
            continue;
        }
        if (ret != 0) {
            printf("VR_P2P_Cmd_ReadRequest failed(%d)\n", ret);
            break;
        }
        VR_P2P_REQ_HEAD_S head;
        std::memcpy(&head, buf, sizeof(head));
        printf("Debug............u32Handle=%d type=0X%x len=%d............\n", handle, head.u32Type, head.u32Len);
        // The body can never extend past the request buffer.
        const uint32_t bodyLen = head.u32Len > VR_P2P_REQ_BODY_MAX ? VR_P2P_REQ_BODY_MAX : head.u32Len;
        if (!loggedIn) {
            printf("sP2PReq.sHead.u32Type = %d\n", head.u32Type);
            if (head.u32Type != VR_P2P_LOGIN) {
                puts("first cmd is not VR_P2P_LOGIN");
                continue;
            }
            loggedIn = VR_Platform_UserPasswd_Check(buf + VR_P2P_REQ_HEAD_SIZE, bodyLen) == 0;
        }
        VR_P2P_Cmd_Dispatch(handle, 0, head.u32Type, buf + VR_P2P_REQ_HEAD_SIZE, bodyLen);
        usleep(1);
    }
    printf("g_sPlatformExitFlag = %d\n", g_sPlatformExitFlag.load());

    VR_Device_PB_Ctrl(handle, 2);
    VR_Device_RecUpload_Ctrl(handle, VR_P2P_STOP_REC_UPLOAD);
    VR_Platform_UnRegister_Audio(handle);
    VR_Platform_UnRegister_Live(handle);
    VR_Platform_UnRegisterSpecker(handle);
    VR_Platform_UnRegister_client(handle);
    if (all_info.s32TotalOnlineNum == 0) {
        VR_P2P_ShareSwitch(1);
    }
    VR_P2P_CloseSession(handle, 0);
    printf("VR_P2P_CmdProcess handle=%d chn=%d exit\n", handle, 0);
}

void thread_check_passwd(unsigned generation)
{
    tzset();
    time_t lastCheck = time(nullptr);
    while (g_sPlatformExitFlag == 0 && generation == g_watchGeneration) {
        const time_t now = time(nullptr);
        const uint32_t last = all_info.u32LastFrameTime;
        bool watched = false;
        for (const VR_LOGIN_ENTRY_S &e : all_info.sLoginEntry) {
            watched = watched || e.u32OnlineNum != 0;
        }
        if (last != 0 && now > static_cast<time_t>(last) + 3 && watched) {
            puts("stream is off, close all session");
            std::this_thread::sleep_for(std::chrono::seconds(4));
            s32SvrRestartFlag = 1;
            return;
        }
        if (now - lastCheck > 9) {
            VR_USER_INFO_S user{};
            if (VR_Get_INI_InitUserInfo(&user) != 0) {
                puts("obj: VR_Get_INI_InitUserInfo failed!");
            } else if (user.UserLevel == sUserInfo[0].UserLevel &&
                       (std::strncmp(user.strUsernm, sUserInfo[0].strUsernm, sizeof(user.strUsernm)) != 0 ||
                        std::strncmp(user.strPasswd, sUserInfo[0].strPasswd, sizeof(user.strPasswd)) != 0)) {
                std::memcpy(sUserInfo[0].strUsernm, user.strUsernm, sizeof(user.strUsernm));
                std::memcpy(sUserInfo[0].strPasswd, user.strPasswd, sizeof(user.strPasswd));
                s32SvrRestartFlag = 1;
                return;
            }
            lastCheck = now;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

extern "C" int VR_P2P_OnSessCallback(int handle, void * /*user*/)
{
    printf("\n\nVR_P2P_OnSessCallback........u32Handle=%d\n", handle);
    int *block = static_cast<int *>(std::malloc(sizeof(int)));
    if (block == nullptr) {
        puts("VR_P2P_OnSessCallback: p32Handle malloc failed");
        return -1;
    }
    *block = handle;
    try {
        std::thread(VR_P2P_CmdProcess, block).detach();
    } catch (const std::system_error &e) {
        printf("VR_P2P_OnSessCallback: create VR_P2P_CmdProcess(ret=0x%X) failed!\n",
               static_cast<unsigned>(e.code().value()));
        std::free(block);
        return -1;
    }
    return 0;
}

extern "C" void *VR_P2P_CmdProcess(void *arg)
{
    SessionThreadCount counted;
    if (arg == nullptr) {
        return nullptr;
    }
    const int handle = *static_cast<int *>(arg);
    std::free(arg);
    RunSession(handle);
    return nullptr;
}

int VR_Platform_UserPasswd_Check(const unsigned char *body, uint32_t len)
{
    if (body == nullptr) {
        puts("pRespond is null");
        return -1;
    }
    if (len < 4) {
        return -1;
    }
    const uint32_t index = vr::GetLe32(body);
    if (index > 2) {
        return -1;
    }
    char joined[128];
    (void)std::snprintf(joined, sizeof(joined), "%.*s:%.*s", static_cast<int>(sizeof(sUserInfo[index].strUsernm)),
                  sUserInfo[index].strUsernm, static_cast<int>(sizeof(sUserInfo[index].strPasswd)),
                  sUserInfo[index].strPasswd);
    char encoded[128];
    if (base64Encode(joined, static_cast<int>(std::strlen(joined)), encoded, sizeof(encoded)) < 0) {
        return -1;
    }
    // The client's text ends at its terminator or at the end of the body.
    const char *text = reinterpret_cast<const char *>(body + 4);
    const size_t textLen = strnlen(text, len - 4);
    const size_t encLen = std::strlen(encoded);
    return (textLen == encLen && std::memcmp(text, encoded, encLen) == 0) ? 0 : -1;
}

extern "C" int VR_Platform_CheckUser_Phtread(void)
{
    g_sPlatformExitFlag = 0;
    const unsigned generation = ++g_watchGeneration;
    try {
        std::thread([generation] {
            SessionThreadCount counted;
            thread_check_passwd(generation);
        }).detach();
    } catch (const std::system_error &) {
        return -1;
    }
    return 0;
}

bool VR_Session_WaitAllThreads(int maxWaitMs)
{
    for (int waited = 0; g_sessionThreads > 0 && waited < maxWaitMs; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return g_sessionThreads == 0;
}

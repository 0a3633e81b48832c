/*
 * Runs each P2P client session on its own detached command thread, and watches the camera stream
 * and the administrator account on a separate watch thread. The session callback spawns a
 * ClientSession. Its Run admits the client into a slot, reads requests until g_sPlatformExitFlag
 * becomes nonzero, releases every area the client used and closes the handle. The watch thread
 * only asks for a restart through s32SvrRestartFlag, and VR_Platform_CheckUser_Phtread must run
 * before any session is admitted.
 */
#include "session/session.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/vr_base64.h"
#include "base/vr_le.h"
#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "device/device_state.h"
#include "libp2papi.h"
#include "live/live_view.h"
#include "playback/playback.h"
#include "registry/client_login.h"
#include "registry/client_registry.h"
#include "talk/talk.h"
#include "thread/worker_group.h"

// Starts at 1, so every session is refused until VR_Platform_CheckUser_Phtread first clears it.
std::atomic<int> g_sPlatformExitFlag{1};

namespace {

// The session command threads and the watch thread: detached, waited for at
// the final stop. Never destroyed: a thread that outlives the final wait may
// still leave the group while the process ends.
vr::WorkerGroup &g_sessionThreads = *new vr::WorkerGroup;
// Each start's watch thread ends once a newer one has been started.
std::atomic<unsigned> g_watchGeneration{0};

// One client session, run on its command thread from admission to close.
class ClientSession {
public:
    explicit ClientSession(int handle) : handle_(handle) {}

    void Run();

private:
    // Takes a client slot; false when the session is refused.
    bool Admit();
    void CommandLoop();
    void TearDown();

    int handle_;
    bool loggedIn_ = false;  // a login request of this session has succeeded
};

bool ClientSession::Admit()
{
    if (g_sPlatformExitFlag != 0) {
        puts("Restart has not been completed");
        return false;
    }
    if (VR_Platform_Register_client(handle_) != 0) {
        puts("VR_Platform_Register_client failed");
        return false;
    }
    // The first client online turns sharing off, and TearDown turns it back on when the count
    // falls to 0.
    if (all_info.s32TotalOnlineNum == 1) {
        VR_P2P_ShareSwitch(0);
    }
    return true;
}

void ClientSession::CommandLoop()
{
    alignas(4) unsigned char buf[VR_P2P_REQ_BUF_SIZE];
    // The flag is checked only between requests, so a stop takes effect at the next read; with no
    // data the loop polls every millisecond.
    while (g_sPlatformExitFlag == 0) {
        std::memset(buf, 0, sizeof(buf));
        const int ret = VR_P2P_Cmd_ReadRequest(handle_, 0, buf);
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
        printf("Debug............u32Handle=%d type=0X%x len=%d............\n", handle_, head.u32Type, head.u32Len);
        // The body can never extend past the request buffer.
        const uint32_t bodyLen = head.u32Len > VR_P2P_REQ_BODY_MAX ? VR_P2P_REQ_BODY_MAX : head.u32Len;
        if (!loggedIn_) {
            printf("sP2PReq.sHead.u32Type = %d\n", head.u32Type);
            if (head.u32Type != VR_P2P_LOGIN) {
                puts("first cmd is not VR_P2P_LOGIN");
                continue;
            }
            // The login request is dispatched whatever the check returns. On failure loggedIn_
            // stays false, so later requests other than a login keep being dropped.
            loggedIn_ = VR_Platform_UserPasswd_Check(buf + VR_P2P_REQ_HEAD_SIZE, bodyLen) == 0;
        }
        VR_P2P_Cmd_Dispatch(handle_, 0, head.u32Type, buf + VR_P2P_REQ_HEAD_SIZE, bodyLen);
        usleep(1);
    }
    printf("g_sPlatformExitFlag = %d\n", g_sPlatformExitFlag.load());
}

// Every area lets go of the client before its slot is freed.
void ClientSession::TearDown()
{
    // Playback, upload, audio, live view and the speaker are released before the client's slot,
    // since VR_Platform_UnRegisterSpecker, for one, finds the client through that slot.
    VR_Device_PB_Ctrl(handle_, VR_PB_CMD_STOP);
    VR_Device_RecUpload_Ctrl(handle_, VR_P2P_STOP_REC_UPLOAD);
    VR_Platform_UnRegister_Audio(handle_);
    VR_Platform_UnRegister_Live(handle_);
    VR_Platform_UnRegisterSpecker(handle_);
    VR_Platform_UnRegister_client(handle_);
    if (all_info.s32TotalOnlineNum == 0) {
        VR_P2P_ShareSwitch(1);
    }
}

void ClientSession::Run()
{
    if (Admit()) {
        CommandLoop();
        TearDown();
    }
    // Reached whether or not Admit succeeded, so a refused session is closed too.
    VR_P2P_CloseSession(handle_, 0);
    printf("VR_P2P_CmdProcess handle=%d chn=%d exit\n", handle_, 0);
}

// Polls once a second and ends when the server stops, when a newer watch thread has been started,
// or after asking for a restart.
void thread_check_passwd(unsigned generation)
{
    tzset();
    time_t lastCheck = time(nullptr);
    while (g_sPlatformExitFlag == 0 && generation == g_watchGeneration) {
        const time_t now = time(nullptr);
        const uint32_t last = g_sDevInfo.u32LastFrameTime;
        bool watched = false;
        for (const VR_LOGIN_ENTRY_S &e : g_sDevInfo.sLoginEntry) {
            watched = watched || e.u32OnlineNum != 0;
        }
        // With a last frame at time 1000 and some login entry online, a now of 1004 exceeds 1003,
        // so a restart is requested after a 4 s pause; a last frame time of 0 never triggers it.
        if (last != 0 && now > static_cast<time_t>(last) + 3 && watched) {
            puts("stream is off, close all session");
            std::this_thread::sleep_for(std::chrono::seconds(4));
            s32SvrRestartFlag = 1;
            return;
        }
        // The account is reread only once more than 9 s have passed, so at most every 10 s. A
        // changed name or password of user 0 at the same level is copied into the table and
        // triggers a restart.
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
    // The command thread gets the handle by value.
    const int err = g_sessionThreads.Spawn([handle] { ClientSession(handle).Run(); });
    if (err != 0) {
        printf("VR_P2P_OnSessCallback: create VR_P2P_CmdProcess(ret=0x%X) failed!\n", static_cast<unsigned>(err));
        return -1;
    }
    return 0;
}

extern "C" void *VR_P2P_CmdProcess(void *arg)
{
    if (arg == nullptr) {
        return nullptr;
    }
    // The handle is read before the block is freed; a null arg ends the thread without closing any
    // session.
    const int handle = *static_cast<int *>(arg);
    std::free(arg);
    ClientSession(handle).Run();
    return nullptr;
}

int VR_Platform_CheckUser_Phtread(void)
{
    g_sPlatformExitFlag = 0;
    // Raising the generation makes the previous watch thread end at its next loop check, after at
    // most one second of sleep. The flag is cleared even when the spawn fails.
    const unsigned generation = ++g_watchGeneration;
    return g_sessionThreads.Spawn([generation] { thread_check_passwd(generation); }) == 0 ? 0 : -1;
}

bool VR_Session_WaitAllThreads(int maxWaitMs)
{
    return g_sessionThreads.WaitIdle(std::chrono::milliseconds(maxWaitMs));
}

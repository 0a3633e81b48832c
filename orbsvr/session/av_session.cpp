/*
 * Serves one phone session. thread_AVSessionServe starts AV channel 0 as its server, checking the
 * client with AuthCallBack, and takes a client slot for the new AV index. It then hands each
 * io-control message to handle_ioctrl_cmd until a receive error or the exit flag. Teardown then
 * releases the speaker, the video and the slot before stopping the AV index and closing the
 * session.
 */
#include <cstdio>
#include <cstring>

#include "core/orb_flags.h"
#include "core/platform.h"
#include "device/devif.h"
#include "ioctrl/ioctrl.h"
#include "media/talk.h"
#include "orbav.h"
#include "registry/client_registry.h"
#include "session/sessions.h"

namespace {

constexpr int kServStartSec = 10;
// A one-second receive wait means the loop rechecks s32ExitFlag at least once a second.
constexpr uint32_t kRecvMs = 1000;
constexpr uint8_t kMainChannel = 0;

// A client's text for the log: control bytes would forge log lines.
void Printable(char *text)
{
    // Replaces every byte below 0x20 and DEL with '?', up to the terminating NUL.
    for (char *p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
            *p = '?';
        }
    }
}

}  // namespace

// The name is never compared. Any administrator whose password is empty or equal to the given one
// accepts the client.
extern "C" int AuthCallBack(const char *pszName, const char *pszPassword)
{
    if (pszName == nullptr || pszPassword == nullptr) {
        return 0;
    }
    VR_USER_INFO_S users[VR_USER_NUM];
    VR_ORB_Users_Get(users);
    for (const VR_USER_INFO_S &u : users) {
        if (u.UserLevel == VR_USER_LEVEL_ADMIN &&
            (u.strPasswd[0] == '\0' || std::strcmp(u.strPasswd, pszPassword) == 0)) {
            return 1;
        }
    }
    // Bounded copies of at most 63 characters are sanitized, so the caller's strings stay
    // untouched.
    char name[64];
    char password[64];
    std::snprintf(name, sizeof(name), "%s", pszName);
    std::snprintf(password, sizeof(password), "%s", pszPassword);
    Printable(name);
    Printable(password);
    printf("orb: AuthCallBack: failed(usrname=%s,passwd=%s)!\n", name, password);
    return 0;
}

void thread_AVSessionServe(int s32SID)
{
    printf("thread_AVSessionServe g_ulSvrType=0X%x\n", g_ulSvrType);
    int32_t resend = 0;
    const int av = ORBAV_ServStart(s32SID, AuthCallBack, kServStartSec, g_ulSvrType, kMainChannel, &resend);
    if (av < 0) {
        printf("orb: thread_AVSessionServe: ORBAV_ServStart failed(SID=%d avIndex<0, avIndex=%d)!!!\n",
               s32SID, av);
        ORB_CloseSession(s32SID);
        return;
    }
    // When all slots are taken, the started index is stopped and the session closed.
    if (register_to_client(av) != 0) {
        printf("orb: thread_AVSessionServe: register_to_client failed(SID=%d avIndex<0, avIndex=%d)!!!\n",
               s32SID, av);
        ORBAV_ServStop(av);
        ORB_CloseSession(s32SID);
        return;
    }
    printf("orb: thread_AVSessionServe: SID=%d avIndex=%d cntIndex=%d\n", s32SID, av, VR_ORB_FindSlot(av));
    char buf[kOrbIoCtrlBuffer];
    while (s32ExitFlag == 0) {
        // Zeroed each round so no bytes of an earlier message remain after a shorter one.
        std::memset(buf, 0, sizeof(buf));
        uint32_t type = 0;
        const int ret = ORBAV_RecvIOCtrl(av, &type, buf, sizeof(buf), kRecvMs);
        if (ret > 0) {
            handle_ioctrl_cmd(s32SID, av, buf, ret, type);
        } else if (ret != ORBAV_ER_TIMEOUT) {
            printf("orb: thread_AVSessionServe: ORBAV_RecvIOCtrl error, code=%d\n", ret);
            break;
        }
    }
    // Everything the client held goes before its AV index is given back.
    unregister_client_from_speaker(av);
    unregister_client_from_video(av);
    unregister_to_client(av);
    ORBAV_ServStop(av);
    ORB_CloseSession(s32SID);
    printf("orb: thread_AVSessionServe: exit(avIndex=%d)...\r\n\r\n", av);
}

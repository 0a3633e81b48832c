/*
 * Holds the camera-service state: the stream table, the alarm login, the start-up device info and
 * the user table. Init clears the tables and initialises libdevnet. Login then opens one login per
 * AV channel with the admin entry of the user table, so Users_Load must come first. After those it
 * opens an alarm login whose data callback passes four alarm types to the hook. GetDevInfo and the
 * config wrappers go through the channel logins, so they fail with -1 until Login has stored them.
 * Logout swaps each handle to 0, so a repeated Logout does nothing.
 */
#include "device/devif.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/orb_flags.h"
#include "libdevnet.h"

VR_ORB_STREAM_S stStreamTable[VR_ORB_AVCHN_NUM];
std::atomic<int> s32AlarmHandle{0};
VR_ORB_DEVINFO_S g_stOrbDevInfo;
uint16_t u16OrbWebPort = 80;

namespace {

// Pause between failed channel logins; each pause ends early when a stop is requested.
constexpr unsigned kLoginRetryMs = 1000;
constexpr const char *kHost = "127.0.0.1";

std::mutex g_userLock;
VR_USER_INFO_S g_users[VR_USER_NUM];
// Atomic because the alarm callback runs on a libdevnet thread while SetAlarmHook may replace the
// hook.
std::atomic<VR_ORB_AlarmHook> g_alarmHook{nullptr};

bool ValidChn(uint32_t chn)
{
    return chn < VR_ORB_AVCHN_NUM;
}

int IgnoreEvent(int /*handle*/, int /*event*/, void * /*user*/)
{
    return 0;
}

void Banner()
{
    puts("orb: !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
}

// The login handle of a stream entry, or 0 (logged) when it has none.
int HandleOf(uint32_t chn)
{
    // The atomic is loaded once, so the value tested and the value returned are the same.
    const int handle = stStreamTable[chn].s32LoginHandle;
    if (handle == 0) {
        printf("orb: login handle[%d] is null!\n", static_cast<int>(chn));
    }
    return handle;
}

}  // namespace

uint32_t VR_ORB_CameraStreamOf(int avChn)
{
    static constexpr uint32_t kStream[VR_ORB_AVCHN_NUM] = {1, 0, 2};
    // An out-of-range channel gets stream 1, the stream of channel 0; for example channel 1 gives
    // stream 0.
    return avChn >= 0 && avChn < VR_ORB_AVCHN_NUM ? kStream[avChn] : 1;
}

int VR_ORB_Users_Load(const char *path)
{
    // The file is read into a local table first. A failed read leaves the current table untouched,
    // and the lock is held only for the copy.
    VR_USER_INFO_S users[VR_USER_NUM] = {};
    if (VR_INI_ReadUserInfo(path, users) != 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lk(g_userLock);
    std::memcpy(g_users, users, sizeof(users));
    return 0;
}

void VR_ORB_Users_Get(VR_USER_INFO_S out[VR_USER_NUM])
{
    std::lock_guard<std::mutex> lk(g_userLock);
    std::memcpy(out, g_users, sizeof(g_users));
}

bool VR_ORB_Users_Admin(VR_USER_INFO_S *out)
{
    std::lock_guard<std::mutex> lk(g_userLock);
    // Table order decides: the first admin-level entry wins when there are several.
    for (const VR_USER_INFO_S &u : g_users) {
        if (u.UserLevel == VR_USER_LEVEL_ADMIN) {
            *out = u;
            return true;
        }
    }
    return false;
}

void VR_ORB_SetAlarmHook(VR_ORB_AlarmHook hook)
{
    g_alarmHook = hook;
}

extern "C" int VR_ORB_OnAlarmData(int /*handle*/, int type, void * /*user*/)
{
    if (type == VR_NET_DEV_ALARM_MOTION || type == VR_NET_DEV_ALARM_INPUT || type == VR_NET_DEV_ALARM_SOUND ||
        type == VR_NET_DEV_ALARM_OTHER) {
        // The hook is loaded once, so the pointer that is checked is the one that is called even
        // if it is replaced meanwhile. Other alarm types are dropped, and the result is 0 in every
        // case.
        const VR_ORB_AlarmHook hook = g_alarmHook;
        if (hook != nullptr) {
            hook(type);
        }
    }
    return 0;
}

extern "C" int VR_ORB_Devif_SDK_Init(void)
{
    // The fields are set one by one because an entry holds std::atomic members and cannot be
    // copy-assigned as a whole.
    for (VR_ORB_STREAM_S &s : stStreamTable) {
        s.bStarted = 0;
        s.s32LoginHandle = 0;
        s.s32FrameRate = 0;
        s.s32Users = 0;
    }
    s32AlarmHandle = 0;
    std::memset(&g_stOrbDevInfo, 0, sizeof(g_stOrbDevInfo));
    return VR_NET_DEV_Init();
}

extern "C" int VR_ORB_Devif_SDK_Login(void)
{
    VR_USER_INFO_S admin{};
    // Without an admin entry no login is tried at all.
    if (!VR_ORB_Users_Admin(&admin)) {
        puts("orb: get pwd(admin) failed!");
        return -1;
    }
    for (int c = 0; c < VR_ORB_AVCHN_NUM; ++c) {
        int handle = 0;
        // The camera service may still be starting: retried until it answers,
        // or until the server is told to stop.
        while (VR_NET_DEV_Login(&handle, admin.strUsernm, admin.strPasswd, kHost, u16OrbWebPort) != 0) {
            printf("orb: login dev failed! handle[%d]=%d\n", c, handle);
            // Cleared so that the value of a failed attempt is never stored.
            handle = 0;
            // A stop request returns -1. Channels logged in before this one keep their handles in
            // the table, so Logout still closes them.
            if (!VR_ORB_SleepUnlessStopping(kLoginRetryMs)) {
                return -1;
            }
        }
        stStreamTable[c].s32LoginHandle = handle;
        VR_NET_DEV_SetEventCallBack(handle, IgnoreEvent, nullptr);
        printf("orb: login dev success! handle[%d]=%d\n", c, handle);
    }

    int alarm = 0;
    // The alarm login is tried once, with no retry. When it fails, the channel logins stay open
    // and its result is returned.
    const int ret = VR_NET_DEV_Login(&alarm, admin.strUsernm, admin.strPasswd, kHost, u16OrbWebPort);
    if (ret != 0) {
        printf("orb: login dev failed! handle[alarm]=%d\n", alarm);
        return ret;
    }
    printf("orb: login dev success! handle[alarm]=%d\n", alarm);
    s32AlarmHandle = alarm;
    VR_NET_DEV_SetEventCallBack(alarm, IgnoreEvent, nullptr);
    // The data callback is set before the stream is started, so alarm data from the first moment
    // reaches VR_ORB_OnAlarmData.
    VR_NET_DEV_SetDataCallBack(alarm, VR_ORB_OnAlarmData, nullptr, VR_NET_DEV_CONTENT_ALARM);
    VR_NET_DEV_STREAM_START_S start{};
    start.u32One = 1;
    start.u32Stream = 0;
    start.u32Mode = 0;
    start.u8Content = VR_NET_DEV_CONTENT_ALARM;
    // A nonzero result is only logged and returned. The alarm handle is already stored, so Logout
    // still stops and logs it out.
    const int started = VR_NET_DEV_StartStreamExt(alarm, &start);
    if (started != 0) {
        Banner();
        printf("orb: start stream failed(ret=0x%X)! handle(alarm)=%d\n", static_cast<unsigned>(started),
               alarm);
        Banner();
    } else {
        printf("orb: start stream succeed(ret=0x%X)! handle(alarm)=%d\n", static_cast<unsigned>(started),
               alarm);
    }
    return started;
}

extern "C" int VR_ORB_Devif_SDK_Logout(void)
{
    for (int c = 0; c < VR_ORB_AVCHN_NUM; ++c) {
        // exchange(0) makes each handle logged out at most once. Afterwards GetConfig and
        // SetConfig see 0 and return -1 without calling libdevnet.
        const int handle = stStreamTable[c].s32LoginHandle.exchange(0);
        if (handle == 0) {
            continue;
        }
        VR_NET_DEV_StopStream(handle);
        printf("orb: stop av stream,handle(%d)=%d\n", c, handle);
        VR_NET_DEV_Logout(handle);
        stStreamTable[c].bStarted = 0;
    }
    const int alarm = s32AlarmHandle.exchange(0);
    if (alarm != 0) {
        VR_NET_DEV_StopStream(alarm);
        printf("orb: stop av stream,handle(alarm)=%d\n", alarm);
        VR_NET_DEV_Logout(alarm);
    }
    return 0;
}

extern "C" int VR_ORB_Devif_SDK_GetDevInfo(void)
{
    for (int c = 0; c < VR_ORB_AVCHN_NUM; ++c) {
        // Word 1 of the request names the camera stream; for example channel 0 asks for stream 1.
        // Words 3, 7 and 8 of the reply are read. A failure on any channel returns -1 before the
        // later channels, the custom config and the vendor record are read.
        uint32_t video[VR_NET_DEV_VIDEO_PARAM_EXT_SIZE / 4] = {};
        video[1] = VR_ORB_CameraStreamOf(c);
        if (VR_ORB_Devif_SDK_GetConfig(static_cast<uint32_t>(c), VR_NET_DEV_CMD_VIDEO_PARAM_EXT, video,
                                       sizeof(video)) != 0) {
            printf("orb: sdk get videoinfo(%d) failed!\n", c);
            return -1;
        }
        stStreamTable[c].s32FrameRate = static_cast<int>(video[3]);
        g_stOrbDevInfo.au32PicWords[c][0] = video[7];
        g_stOrbDevInfo.au32PicWords[c][1] = video[8];
    }
    // From here on, failures are only logged: GetDevInfo still returns 0 and keeps whatever the
    // failed read left in the buffer.
    int ret = VR_INI_GetCustomCfg(&g_stOrbDevInfo.stCustom);
    if (ret != 0) {
        printf("orb: getconfig(VR_NET_DEV_GET_PRODUCT_VENDOR[ini]) failed(nRet=0x%x)!\n",
               static_cast<unsigned>(ret));
    }
    ret = VR_ORB_Devif_SDK_GetConfig(1, VR_NET_DEV_GET_PRODUCT_VENDOR, g_stOrbDevInfo.szProductVendor,
                                     sizeof(g_stOrbDevInfo.szProductVendor));
    if (ret != 0) {
        printf("orb: getconfig(VR_NET_DEV_GET_PRODUCT_VENDOR[sdk]) failed(nRet=0x%x)!\n",
               static_cast<unsigned>(ret));
    }
    // The record is two NUL-padded fields; kept as one terminated text for the model tests.
    g_stOrbDevInfo.szProductVendor[sizeof(g_stOrbDevInfo.szProductVendor) - 1] = '\0';
    ret = VR_ORB_Devif_SDK_GetConfig(1, VR_NET_DEV_CMD_SYSTEM_INFO, g_stOrbDevInfo.au8SystemInfo,
                                     sizeof(g_stOrbDevInfo.au8SystemInfo));
    if (ret != 0) {
        printf("orb: getconfig(VR_NET_DEV_CMD_SYSTEM_INFO) failed(nRet=0x%x)!\n", static_cast<unsigned>(ret));
    }
    return 0;
}

extern "C" int VR_ORB_Devif_SDK_GetConfig(uint32_t u32Chn, int cmd, void *buf, int size)
{
    if (!ValidChn(u32Chn)) {
        puts("VR_ORB_Devif_SDK_GetConfig u32Chn >= MAX_AVCHN_NUM");
        return -1;
    }
    const int handle = HandleOf(u32Chn);
    // With no login the result is -1 and libdevnet is not called.
    return handle != 0 ? VR_NET_DEV_GetConfig(handle, cmd, buf, size) : -1;
}

extern "C" int VR_ORB_Devif_SDK_SetConfig(uint32_t u32Chn, int cmd, const void *buf, int size)
{
    if (!ValidChn(u32Chn)) {
        return -1;
    }
    const int handle = HandleOf(u32Chn);
    return handle != 0 ? VR_NET_DEV_SetConfig(handle, cmd, buf, size) : -1;
}

extern "C" int VR_ORB_Devif_SDK_AVStop(int s32Chn)
{
    if (s32Chn < 0 || s32Chn >= VR_ORB_AVCHN_NUM) {
        return -1;
    }
    VR_ORB_STREAM_S &s = stStreamTable[s32Chn];
    const int handle = s.s32LoginHandle;
    // A stream that is not running, or a channel without a login, needs nothing stopped and gives
    // 0. bStarted is not changed here.
    if (s.bStarted == 0 || handle == 0) {
        return 0;
    }
    const int ret = VR_NET_DEV_StopStream(handle);
    printf("orb: stop av stream,handle=%d(%d)\n", handle, s32Chn);
    return ret;
}

#include "device/device_sdk.h"

#include <cstdio>
#include <cstring>

#include <ctime>

#include "config/vr_config.h"
#include "device/device_state.h"
#include "libdevnet.h"

VR_DEVICE_INFO_S g_sDevInfo;

namespace {

// Atomic because the SDK's callback threads read these while the server core may install them.
std::atomic<VR_FrameSink> g_frameSink{nullptr};
std::atomic<VR_AlarmEventHook> g_alarmHook{nullptr};

}  // namespace

void VR_Device_ResetInfo()
{
    g_sDevInfo.u32LastFrameTime = 0;
    for (VR_LOGIN_ENTRY_S &e : g_sDevInfo.sLoginEntry) {
        e.bMediaOnline = 0;
        // A handle of 0 marks the entry as not logged in; Logout skips such entries and the
        // wrappers refuse them.
        e.s32LoginHandle = 0;
        e.s32CtrlHandle = -1;
        e.u32OnlineNum = 0;
        e.u32StreamFlag = 0;
    }
    std::memset(g_sDevInfo.sDevParamCache, 0, sizeof(g_sDevInfo.sDevParamCache));
    g_sDevInfo.s32AlarmHandle = 0;
}

void VR_Device_SetFrameSink(VR_FrameSink sink) { g_frameSink.store(sink); }

void VR_Device_SetAlarmHook(VR_AlarmEventHook hook) { g_alarmHook.store(hook); }

int VR_Device_SDK_Login(void)
{
    int admin = -1;
    // Only the first three user records are searched; the first with level 15 supplies the
    // credentials.
    for (int i = 0; i < 3; ++i) {
        if (sUserInfo[i].UserLevel == 15) {
            admin = i;
            break;
        }
    }
    if (admin < 0) {
        puts(": get pwd(admin) failed!");
        return -1;
    }
    const char *user = sUserInfo[admin].strUsernm;
    const char *pass = sUserInfo[admin].strPasswd;

    for (int i = 0; i < VR_MAX_LOGIN_ENTRY; ++i) {
        int handle = 0;
        const int ret = VR_NET_DEV_Login(&handle, user, pass, "127.0.0.1", u16WebPort);
        // Returns at once on failure, but the handles of earlier entries are already stored, so a
        // later Logout still releases them.
        if (ret != 0) {
            printf("login dev failed! handle[%d]=%d\n", i, handle);
            return ret;
        }
        g_sDevInfo.sLoginEntry[i].s32LoginHandle = handle;
        VR_NET_DEV_SetEventCallBack(handle, VR_Device_EventCallBack, nullptr);
        printf("login dev success! handle[%d]=%d\n", i, handle);
    }

    // A failed alarm login is not fatal by itself: its handle is stored as 0, which Logout skips.
    int alarm = 0;
    if (VR_NET_DEV_Login(&alarm, user, pass, "127.0.0.1", u16WebPort) == 0) {
        printf("login dev success! handle[alarm]=%d\n", alarm);
    } else {
        printf(" login dev failed! handle[alarm]=%d\n", alarm);
        alarm = 0;
    }
    g_sDevInfo.s32AlarmHandle = alarm;

    VR_NET_DEV_SetEventCallBack(alarm, VR_Device_EventCallBack, nullptr);
    VR_NET_DEV_SetDataCallBack(alarm, VR_Device_DataCallBack, nullptr, 0);
    VR_NET_DEV_STREAM_START_S start{};
    start.u32One = 1;
    start.u32Stream = 0;
    start.u8Content = VR_NET_DEV_CONTENT_ALARM;
    // This result is the function's result, so a failed alarm stream start fails the whole start
    // sequence.
    const int ret = VR_NET_DEV_StartStreamExt(alarm, &start);
    if (ret == 0) {
        printf(" start stream succeed(ret=0x%X)! handle(alarm)=%d\n", ret, alarm);
    } else {
        puts("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
        printf("start stream failed(ret=0x%X)! handle(alarm)=%d\n", ret, alarm);
        puts(" !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    }
    return ret;
}

int VR_Device_SDK_GetDevData(void)
{
    for (int i = 0; i < VR_MAX_LOGIN_ENTRY; ++i) {
        const int handle = g_sDevInfo.sLoginEntry[i].s32LoginHandle;
        // Word 1 of the request selects the SDK stream: entry 0 asks for SDK stream 1, entry 1 for
        // stream 0 and entry 2 for stream 2. The reply's words 2, 3, 4, 7 and 8 are cached below.
        uint32_t video[9] = {};
        video[1] = VR_SdkStreamOfEntry(i);
        int ret = VR_NET_DEV_GetConfig(handle, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, video, sizeof(video));
        if (ret != 0) {
            printf("sdk get videoinfo(%d) failed!\n", i);
            return ret;
        }
        uint32_t audio[4] = {};
        audio[1] = VR_SdkStreamOfEntry(i);
        ret = VR_NET_DEV_GetConfig(handle, VR_NET_DEV_CMD_AUDIO_PARAM_EXT, audio, sizeof(audio));
        if (ret != 0) {
            printf("sdk get audioinfo(%d) failed!\n", i);
            return ret;
        }
        VR_DEV_PARAM_CACHE_S &c = g_sDevInfo.sDevParamCache[i];
        c.u32BitRate = video[2];
        c.u32FrameRate = video[3];
        c.u32IFrameInterval = video[4];
        c.u32Width = video[7];
        c.u32Height = video[8];
        c.u32AudioType = audio[3];
    }
    return 0;
}

int VR_Device_SDK_Logout(void)
{
    for (int i = 0; i < VR_MAX_LOGIN_ENTRY; ++i) {
        const int handle = g_sDevInfo.sLoginEntry[i].s32LoginHandle;
        // Skips entries that were never logged in, including those left by a Login that stopped
        // early.
        if (handle == 0) {
            continue;
        }
        VR_NET_DEV_StopStream(handle);
        printf(": stop av stream,handle(%d)=%d\n", i, handle);
        VR_NET_DEV_Logout(handle);
        g_sDevInfo.sLoginEntry[i].s32LoginHandle = 0;
    }
    const int alarm = g_sDevInfo.s32AlarmHandle;
    if (alarm != 0) {
        VR_NET_DEV_StopStream(alarm);
        printf(": stop av stream,handle(alarm)=%d\n", alarm);
        VR_NET_DEV_Logout(alarm);
        g_sDevInfo.s32AlarmHandle = 0;
    }
    return 0;
}

int VR_Device_SDK_AVStart(int i)
{
    // A valid index is not enough on its own: handle 0 means the entry has no login.
    if (!VR_ValidEntry(i) || g_sDevInfo.sLoginEntry[i].s32LoginHandle == 0) {
        printf("VR_Device_SDK_AVStart failed %d\n ", i);
        return -1;
    }
    VR_LOGIN_ENTRY_S &entry = g_sDevInfo.sLoginEntry[i];
    // When the stream already runs it is not restarted; a key frame is requested instead so
    // decoding can begin at once.
    if (entry.bMediaOnline == 1) {
        printf("VR_Device_SDK_AVStart success had bMediaOnline\n ");
        VR_Device_SDK_EnforceIframe(i);
        return 0;
    }
    const int handle = entry.s32LoginHandle;
    // The stream callback is registered before the start so the first frames have somewhere to go.
    VR_NET_DEV_SetStreamCallBack(handle, VR_Device_StreamCallBack, nullptr);
    VR_NET_DEV_STREAM_START_S start{};
    start.u32One = 1;
    start.u32Stream = VR_SdkStreamOfEntry(i);
    start.u8Content = VR_NET_DEV_CONTENT_AV;
    const int ret = VR_NET_DEV_StartStreamExt(handle, &start);
    if (ret == 0) {
        printf("start stream succeed(ret=0x%X)! handle(%d)=%d\n", ret, i, handle);
    } else {
        puts(": !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
        printf(": start stream failed(ret=0x%X)! handle(%d)=%d\n", ret, i, handle);
        puts("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    }
    return ret;
}

int VR_Device_SDK_AVStop(int i)
{
    printf("VR_Device_SDK_AVStop ");
    if (!VR_ValidEntry(i)) {
        return -1;
    }
    VR_LOGIN_ENTRY_S &entry = g_sDevInfo.sLoginEntry[i];
    const int handle = entry.s32LoginHandle;
    // Returns 0 without calling the SDK when the stream is not marked online or the entry has no
    // login; bMediaOnline is not changed here.
    if (entry.bMediaOnline == 0 || handle == 0) {
        return 0;
    }
    const int ret = VR_NET_DEV_StopStream(handle);
    printf(" stop av stream,handle=%d(%d)\n", handle, i);
    return ret;
}

int VR_Device_SDK_EnforceIframe(int i)
{
    if (!VR_ValidEntry(i)) {
        return -1;
    }
    const int handle = g_sDevInfo.sLoginEntry[i].s32LoginHandle;
    if (handle == 0) {
        printf("VR_Device_SDK_EnforceIframe: login handle[%d] is null!\n", i);
        return -1;
    }
    // The key-frame channel is 11 plus the SDK stream number, so entries 0, 1 and 2 give channels
    // 12, 11 and 13.
    printf("VR_Device_SDK_EnforceIframe channle=%d\n", VR_KeyFrameChnOfEntry(i));
    VR_NET_DEV_MakeKeyFrame(handle, VR_KeyFrameChnOfEntry(i));
    return 0;
}

int VR_Device_SDK_GetConfig(int i, int cmd, void *buf, int size)
{
    if (!VR_ValidEntry(i)) {
        return -1;
    }
    const int handle = g_sDevInfo.sLoginEntry[i].s32LoginHandle;
    if (handle == 0) {
        printf("VR_Device_SDK_GetConfig: login handle[%d] is null!\n", i);
        return -1;
    }
    return VR_NET_DEV_GetConfig(handle, cmd, buf, size);
}

int VR_Device_SDK_SetConfig(int i, int cmd, const void *buf, int size)
{
    if (!VR_ValidEntry(i)) {
        return -1;
    }
    const int handle = g_sDevInfo.sLoginEntry[i].s32LoginHandle;
    if (handle == 0) {
        printf("VR_Device_SDK_SetConfig: login handle[%d] is null!\n", i);
        return -1;
    }
    return VR_NET_DEV_SetConfig(handle, cmd, buf, size);
}

int VR_Device_AutoUpGrade(int i)
{
    if (!VR_ValidEntry(i)) {
        return -1;
    }
    const int handle = g_sDevInfo.sLoginEntry[i].s32LoginHandle;
    if (handle == 0) {
        return -1;
    }
    // Passes i * 3 as the SDK's second argument: 0, 3 or 6.
    return VR_NET_DEV_AutoUpgrade(handle, i * 3);
}

extern "C" int VR_Device_StreamCallBack(int handle, int type, unsigned char *data, int len, void * /*user*/)
{
    // Non-frame types, null data and negative lengths are dropped.
    if (type != VR_NET_DEV_STREAM_FRAME || data == nullptr || len < 0) {
        return 0;
    }
    for (int i = 0; i < VR_MAX_LOGIN_ENTRY; ++i) {
        // The SDK identifies the source only by login handle; a frame whose handle matches no
        // entry is ignored.
        if (g_sDevInfo.sLoginEntry[i].s32LoginHandle != handle) {
            continue;
        }
        // The watch thread reads this to notice a camera that stopped sending.
        if (static_cast<uint32_t>(len) > sizeof(VR_FRAME_HEAD_S)) {
            g_sDevInfo.u32LastFrameTime = static_cast<uint32_t>(time(nullptr));
        }
        // The sink is loaded once per frame, so a newly installed sink takes effect with the next
        // frame.
        const VR_FrameSink sink = g_frameSink.load();
        if (sink != nullptr) {
            sink(i, data, static_cast<uint32_t>(len));
        }
        return 0;
    }
    return 0;
}

extern "C" int VR_Device_DataCallBack(int /*handle*/, int type, void * /*user*/)
{
    // Only these four types are forwarded; every other type is ignored.
    if (type == 0 || type == 1 || type == 4 || type == 5) {
        const VR_AlarmEventHook hook = g_alarmHook.load();
        if (hook != nullptr) {
            hook(type);
        }
    }
    return 0;
}

// Registered on every login but ignores every event.
extern "C" int VR_Device_EventCallBack(int /*handle*/, int /*event*/, void * /*user*/) { return 0; }

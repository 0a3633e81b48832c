#include "core/platform.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "core/orb_config.h"
#include "core/orb_flags.h"
#include "core/orb_workers.h"
#include "device/devif.h"
#include "libdevnet.h"
#include "media/talk.h"
#include "orbav.h"
#include "registry/client_registry.h"
#include "session/sessions.h"

uint32_t g_ulSvrType = 0;
uint16_t u16UdpPort = 0;

namespace {

constexpr uint16_t kUdpPortBase = 20000;
constexpr int kUdpPortSpread = 1007;
constexpr int kAvIndexes = 30;
constexpr uint32_t kAvBufferKB = 512;
constexpr uint32_t kSvrType = 0x1800;
constexpr uint32_t kSvrTypeReduced = 0x1D8;
constexpr unsigned kGraceMs = 3000;
// After the grace period: a detach may still wait 5 s for the stream callback,
// a session thread notices the stop within its 1 s receive.
constexpr auto kSessionWait = std::chrono::seconds(8);
// The listener notices the de-initialised layer at once, the device login within its sleep step.
constexpr auto kServiceWait = std::chrono::seconds(2);

void PrintVersion(const char *layer, uint32_t v)
{
    printf("orb: VR_ORB_Platform_Init: %s V%d.%d.%d.%d\n", layer, static_cast<int>(v >> 24),
           static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff));
}

}  // namespace

int VR_ORB_Platform_Init()
{
    VR_ORB_Talk_Init();
    VR_ORB_Registry_Init();
    PrintVersion("ORBAPIs  ", ORB_Version());
    PrintVersion("ORBAVAPIs", ORBAV_Version());
    // One session more than there are client slots: a client beyond the ten
    // reaches its AV start and is refused by the registry, which tells it
    // which AV index it had, instead of being dropped by the transport unseen.
    ORB_SetSessionLimit(VR_ORB_CLIENT_NUM + 1);
    u16UdpPort = static_cast<uint16_t>(kUdpPortBase + getpid() % kUdpPortSpread);
    if (ORB_Initialize(u16UdpPort, stOrbCfg.aszSvrAddr[0], stOrbCfg.aszSvrAddr[1], stOrbCfg.aszSvrAddr[2],
                       stOrbCfg.aszSvrAddr[3]) != 0) {
        printf("orb: VR_ORB_Platform_Init: ORB_Initialize failed(udpport=%d), exit...!!\n", u16UdpPort);
        return -1;
    }
    ORBAV_Initialize(kAvIndexes);
    ORBAV_SetBufferLimit(kAvBufferKB);
    g_ulSvrType = kSvrType | (stOrbCfg.s32FullFunc == 0 ? kSvrTypeReduced : 0);
    return 0;
}

int VR_ORB_Platform_Start()
{
    return VR_ORB_ServiceWorkers().Spawn(thread_ORBListen) == 0 ? 0 : -1;
}

void VR_ORB_Platform_DeInit()
{
    ORBAV_DeInitialize();
    ORB_DeInitialize();
}

void VR_ORB_Platform_Stop()
{
    s32ExitFlag = -1;
    VR_ORB_SleepMs(kGraceMs);
    // The grace period alone does not cover a detach that waits for the stream
    // callback: the layers go only after the session threads, or after a bound.
    if (!VR_ORB_SessionWorkers().WaitIdle(kSessionWait)) {
        printf("orb: VR_ORB_Platform_Stop: %d session threads still running\n",
               VR_ORB_SessionWorkers().Running());
    }
    VR_ORB_Platform_DeInit();
    VR_ORB_ServiceWorkers().WaitIdle(kServiceWait);
    VR_ORB_Devif_SDK_Logout();
    VR_NET_DEV_DeInit();
}

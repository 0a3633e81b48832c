// Feeds arbitrary request sequences through the dispatcher of one logged-in
// session. Input: repeated [u8 selector][u32 command][u16 body length][body];
// most selectors pick a command of the protocol's list (or the alarm notice
// code), the rest send the raw code.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cmd/p2p_cmd.h"
#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "core/platform.h"
#include "device/device_sdk.h"
#include "registry/client_registry.h"

namespace {

constexpr int kHandle = 7;

// Commands that hand their work to threads (live senders, talk, searches,
// playback, uploads, workers) or wait on one are left out: the fuzzer
// exercises request parsing and the handlers' own checks, one request after
// another.
bool StartsThreads(uint32_t cmd)
{
    switch (cmd) {
    case VR_P2P_PB_LIST_STOP:  // waits 100 ms for a search to notice
    case VR_P2P_LIVE_START:
    case VR_P2P_TALK_START:
    case VR_P2P_PB_LIST:
    case VR_P2P_PB_CTRL:
    case VR_P2P_PB_LIST_EXT:
    case VR_P2P_START_REC_UPLOAD:
    case VR_P2P_START_REC_UPLOAD_EXT:
    case VR_P2P_PB_POS_SET:
    case VR_P2P_GET_WIFI_LIST:
    case VR_P2P_GET_SYSLOG:
    case VR_P2P_DOWNLOAD_UPGRADE:
    case VR_P2P_SET_FORMAT_SD:
    case VR_P2P_SET_USER_PARAM:
    case VR_P2P_SET_USER_PARAM_EXT: return true;
    default: return false;
    }
}

void SetUpOnce()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    setenv("IPC_ROOT", "/nonexistent-fuzz-root", 1);
    std::snprintf(sUserInfo[0].strUsernm, sizeof(sUserInfo[0].strUsernm), "admin");
    std::snprintf(sUserInfo[0].strPasswd, sizeof(sUserInfo[0].strPasswd), "admin123");
    sUserInfo[0].UserLevel = 15;
    VR_Platform_InitShareData();
    VR_Device_SDK_Login();
    VR_Device_SDK_GetDevData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SetUpOnce();
    if (VR_Platform_Register_client(kHandle) != 0) {
        std::abort();
    }
    alignas(4) unsigned char body[1000];
    size_t pos = 0;
    for (int requests = 0; requests < 64 && pos + 7 <= size; ++requests) {
        const uint8_t selector = data[pos];
        uint32_t cmd;
        uint16_t len;
        std::memcpy(&cmd, data + pos + 1, 4);
        std::memcpy(&len, data + pos + 5, 2);
        pos += 7;
        if (selector < 224) {
            const size_t pick = cmd % (std::size(vr::cmd::kCommands) + 1);
            cmd = pick < std::size(vr::cmd::kCommands) ? vr::cmd::kCommands[pick].code : VR_P2P_ALARM_NOTICE;
        }
        len = static_cast<uint16_t>(len % (sizeof(body) + 1));
        const size_t avail = size - pos < len ? size - pos : len;
        std::memset(body, 0, sizeof(body));
        std::memcpy(body, data + pos, avail);
        pos += avail;
        if (StartsThreads(cmd)) {
            continue;
        }
        VR_P2P_Cmd_Dispatch(kHandle, 0, cmd, body, static_cast<uint32_t>(avail));
    }
    VR_Platform_UnRegister_client(kHandle);
    return 0;
}

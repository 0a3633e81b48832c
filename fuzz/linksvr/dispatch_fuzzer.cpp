// Feeds arbitrary request sequences through the dispatcher of one logged-in
// session. Input: repeated [u32 command][u16 body length][body].
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "core/platform.h"
#include "device/device_sdk.h"
#include "registry/client_registry.h"

namespace {

constexpr int kHandle = 7;

// Commands that hand their work to threads (live senders, talk, searches,
// playback, uploads, workers) are left out: the fuzzer exercises request
// parsing and the handlers' own checks, one request after another.
bool StartsThreads(uint32_t cmd)
{
    switch (cmd) {
    case 0x1001: case 0x1011: case 0x2001: case 0x2003: case 0x412D: case 0x4122: case 0x4131:
    case 0x4125: case 0x4105: case 0x4116: case 0x4801: case 0x7113: case 0x7106: case 0x413B:
        return true;
    default:
        return false;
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
    for (int requests = 0; requests < 64 && pos + 6 <= size; ++requests) {
        uint32_t cmd;
        uint16_t len;
        std::memcpy(&cmd, data + pos, 4);
        std::memcpy(&len, data + pos + 4, 2);
        pos += 6;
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

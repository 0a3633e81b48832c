// Library set-up: version, initialisation on the listen address, the session
// callback and the listener thread that hands every new session to it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "libp2papi.h"
#include "p2pt.h"
#include "result_map.h"

namespace {

constexpr uint32_t kLibraryVersion = 0x01000000;  // 1.0.0
constexpr int kListenSliceMs = 500;               // the listener re-checks its stop flag this often

// lifeMu guards initialized, listener and listening across the lifecycle calls, while cbMu alone
// guards cb and user. Deliver, which runs on the listener thread, therefore never needs lifeMu,
// and StopListener holds lifeMu while it joins that thread.
struct Library {
    std::mutex lifeMu;  // Init, DeInit, ListenStart, ListenStop
    bool initialized = false;
    std::thread listener;
    // Atomic because ListenLoop reads it on the listener thread while StopListener writes it from
    // the caller's thread.
    std::atomic<bool> stopListening{false};
    bool listening = false;

    std::mutex cbMu;
    VR_P2P_SESSION_CB cb = nullptr;
    void *user = nullptr;
};

Library &Lib()
{
    // Allocated once and never deleted, so the object is not destroyed during static destruction
    // and a call made while the process exits still finds it.
    static Library *lib = new Library();
    return *lib;
}

// Gives a new session to the callback; a session that nobody takes is closed.
void Deliver(int sid)
{
    Library &lib = Lib();
    VR_P2P_SESSION_CB cb;
    void *user;
    {
        // The callback is copied under cbMu and called outside the lock, so a callback that calls
        // VR_P2P_SetSessionCallBack itself does not deadlock on the non-recursive mutex.
        std::lock_guard<std::mutex> lk(lib.cbMu);
        cb = lib.cb;
        user = lib.user;
    }
    int rc = -1;
    if (cb != nullptr) {
        try {
            rc = cb(sid, user);
        } catch (...) {
            rc = -1;
        }
    }
    if (rc != 0) {
        P2PT_ForceClose(sid);
    }
}

// uid and key arrive by value, so the thread owns its copies after VR_P2P_SessionListenStart
// returns.
void ListenLoop(std::string uid, std::string key)
{
    Library &lib = Lib();
    while (!lib.stopListening) {
        // Each listen call waits at most kListenSliceMs, so the stop flag is re-checked about
        // twice a second even if a break is missed.
        const int sid = P2PT_Listen(uid.c_str(), key.c_str(), kListenSliceMs);
        if (sid > 0) {
            Deliver(sid);
        } else if (sid != P2PT_ERR_TIMEOUT && sid != P2PT_ERR_BREAK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // A listen call that raced with the stop may have registered the identity again.
    P2PT_Listen_Break();
}

void StopListener(Library &lib)
{
    if (!lib.listening) {
        return;
    }
    // The flag is set before the break, so after its interrupted listen the loop sees the flag and
    // exits instead of listening again; join then waits for that exit.
    lib.stopListening = true;
    P2PT_Listen_Break();
    lib.listener.join();
    lib.listening = false;
}

}  // namespace

extern "C" {

int VR_P2P_GetSDKInfo(VR_P2P_SDK_INFO_S *info)
{
    if (info == nullptr) {
        return VR_P2P_ERR_PARAM;
    }
    const uint32_t t = P2PT_GetAPIVersion();
    info->u32Version = kLibraryVersion;
    // The high 16 bits of t are printed as the major number and the low 16 as the minor, so
    // 0x00020003 prints "P2PT 2.3".
    std::snprintf(info->szVersion, sizeof(info->szVersion), "p2papi 1.0.0 (P2PT %u.%u)", t >> 16, t & 0xffff);
    return VR_P2P_OK;
}

int VR_P2P_Init(const VR_P2P_INIT_PARAM_S *param)
{
    if (param == nullptr) {
        return VR_P2P_ERR_PARAM;
    }
    Library &lib = Lib();
    std::lock_guard<std::mutex> lk(lib.lifeMu);
    // A second Init without DeInit is refused as a parameter error and leaves the first set-up in
    // place.
    if (lib.initialized) {
        return VR_P2P_ERR_PARAM;
    }
    // strnlen keeps the read inside the array even when the address fills it without a terminating
    // zero.
    const std::string addr(param->szSvrAddr, strnlen(param->szSvrAddr, sizeof(param->szSvrAddr)));
    P2PT_INIT_S init{};
    init.pszAddr = addr.c_str();
    const int rc = P2PT_Initialize(&init);
    if (rc != P2PT_OK) {
        return p2papi::FromTransport(rc);
    }
    lib.initialized = true;
    return VR_P2P_OK;
}

int VR_P2P_DeInit(void)
{
    Library &lib = Lib();
    std::lock_guard<std::mutex> lk(lib.lifeMu);
    if (!lib.initialized) {
        return VR_P2P_ERR_NOT_INIT;
    }
    // The listener is stopped before the transport is de-initialised, so no listen call runs while
    // the transport is being torn down.
    StopListener(lib);
    P2PT_DeInitialize();
    lib.initialized = false;
    // cbMu is taken while lifeMu is still held; this is the only place that holds both, and it
    // always takes lifeMu first.
    std::lock_guard<std::mutex> cbLock(lib.cbMu);
    lib.cb = nullptr;
    lib.user = nullptr;
    return VR_P2P_OK;
}

int VR_P2P_SetSessionCallBack(VR_P2P_SESSION_CB cb, void *user)
{
    if (cb == nullptr) {
        return VR_P2P_ERR_PARAM;
    }
    Library &lib = Lib();
    std::lock_guard<std::mutex> lk(lib.cbMu);
    lib.cb = cb;
    lib.user = user;
    return VR_P2P_OK;
}

int VR_P2P_SessionListenStart(const VR_P2P_LISTEN_PARAM_S *param, int mode)
{
    (void)mode;  // one listening mode here: direct TCP
    if (param == nullptr) {
        return VR_P2P_ERR_PARAM;
    }
    Library &lib = Lib();
    std::lock_guard<std::mutex> lk(lib.lifeMu);
    if (!lib.initialized) {
        return VR_P2P_ERR_NOT_INIT;
    }
    if (lib.listening) {
        return VR_P2P_ERR_PARAM;
    }
    const std::string uid(param->szUID, strnlen(param->szUID, sizeof(param->szUID)));
    const std::string key(param->szCrcKey, strnlen(param->szCrcKey, sizeof(param->szCrcKey)));
    // Register the identity before returning, so that a client may connect at once.
    const int rc = P2PT_Listen(uid.c_str(), key.c_str(), 0);
    // A time-out result here counts as success. A positive result is a session that is handed to
    // the callback at once, on the caller's thread.
    if (rc > 0) {
        Deliver(rc);
    } else if (rc != P2PT_ERR_TIMEOUT) {
        return p2papi::FromTransport(rc);
    }
    // Reset so that a restart after an earlier stop does not make the new thread exit at once.
    lib.stopListening = false;
    try {
        lib.listener = std::thread(ListenLoop, uid, key);
    } catch (const std::exception &) {
        // When the thread cannot be created, the identity registered above is withdrawn before the
        // call fails.
        P2PT_Listen_Break();
        return VR_P2P_ERR_SYSTEM;
    }
    lib.listening = true;
    return VR_P2P_OK;
}

int VR_P2P_SessionListenStop(void)
{
    Library &lib = Lib();
    std::lock_guard<std::mutex> lk(lib.lifeMu);
    if (!lib.initialized) {
        return VR_P2P_ERR_NOT_INIT;
    }
    StopListener(lib);
    return VR_P2P_OK;
}

int VR_P2P_ShareSwitch(int on)
{
    if (on != 0 && on != 1) {
        return VR_P2P_ERR_PARAM;
    }
    const int rc = P2PT_Share_Bandwidth(on);
    const int rcLocal = P2PL_Share_Bandwidth(on);
    // Both switches are always attempted; the transport's error, if any, is reported in preference
    // to P2PL's.
    return p2papi::FromTransport(rc != P2PT_OK ? rc : rcLocal);
}

}  // extern "C"

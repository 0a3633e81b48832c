// The ORB layer: master servers, the device's registration, the session
// listener and the table of open sessions. It runs on the P2PT transport: the
// device registers by binding the transport's listener at a master server
// address, and every admitted P2PT session is an ORB session.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lan_search.h"
#include "link.h"
#include "orb_sessions.h"
#include "orbav.h"
#include "p2pt.h"
#include "p2pt/handshake.h"
#include "p2pt/wire.h"

namespace {

using orbav::Clock;
using orbav::OrbSession;

constexpr uint32_t kVersion = 0x03010400;  // 3.1.4.0
constexpr unsigned kSessionLimitMax = P2PT_MAX_SESSIONS;
// Pause before another listen after an unexpected transport error, cut short by the deadline.
constexpr std::chrono::milliseconds kRetryPause{100};

// Every field except lifeMu is guarded by mu. Link calls are made with mu released, so a slow
// transport call never blocks lookups.
struct Layer {
    std::mutex lifeMu;  // Initialize, DeInitialize and Device_Login one at a time
    std::mutex mu;
    std::condition_variable cv;  // the login happened or the layer ended
    bool init = false;
    // Set by a login, cleared by initialise and deinitialise; ListenLoop waits for it.
    bool registered = false;
    std::vector<std::string> masters;
    std::string uid;
    std::string key;
    // Checked only when a session is admitted; lowering it closes no open session.
    unsigned limit = kSessionLimitMax;
    // Keyed by the transport session id, which is also the ORB session id handed to callers.
    std::map<int, std::shared_ptr<OrbSession>> sessions;
    std::deque<int> arrived;  // sessions the login's registration call returned
    std::unique_ptr<orbav::LanSearch> search;
};

// Never destroyed, so that calls of late threads at process exit stay safe.
Layer &L()
{
    static Layer *layer = new Layer();
    return *layer;
}

template <typename Fn>
int Guard(Fn fn)
{
    try {
        return fn();
    } catch (const std::exception &) {
        return ORB_ER_SYSTEM;
    }
}

// Closes a session taken out of the table: its indexes go, its waiting calls end.
void CloseTaken(const std::shared_ptr<OrbSession> &s)
{
    // Order: the session's indexes are released first, then its waiting calls are woken with
    // ORB_ER_SESSION_CLOSED, then the transport connection is closed.
    orbav::ReleaseIndexesOf(*s);
    s->CloseLocal(ORB_ER_SESSION_CLOSED);
    orbav::link::Close(s->sid());
}

// Waits until the device has logged in, then hands out sessions: first those queued at login, then
// those the transport admits. It returns a positive sid entered in the table, ORB_ER_TIMEOUT or
// ORB_ER_NOT_INITIALIZED.
int ListenLoop(Clock::time_point deadline)
{
    Layer &l = L();
    std::string uid;
    std::string key;
    {
        std::unique_lock<std::mutex> lk(l.mu);
        l.cv.wait_until(lk, deadline, [&] { return !l.init || l.registered; });
        if (!l.init) {
            return ORB_ER_NOT_INITIALIZED;
        }
        if (!l.registered) {
            return ORB_ER_TIMEOUT;
        }
        // Copies are taken so the transport listen below can run without mu.
        uid = l.uid;
        key = l.key;
    }
    for (;;) {
        int sid = 0;
        {
            std::lock_guard<std::mutex> lk(l.mu);
            if (!l.arrived.empty()) {
                sid = l.arrived.front();
                l.arrived.pop_front();
            }
        }
        if (sid == 0) {
            // Rounded up, so 0.3 ms left becomes 1 ms rather than 0; a deadline already 5 ms past
            // gives -5, which is clamped to 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            sid = orbav::link::Listen(uid, key, static_cast<int>(std::max<int64_t>(left, 0)));
        }
        if (sid == P2PT_ERR_TIMEOUT) {
            return ORB_ER_TIMEOUT;
        }
        // init is checked again because ORB_DeInitialize may have run during the listen; a session
        // obtained then is closed here rather than entered in a table that is gone.
        std::unique_lock<std::mutex> lk(l.mu);
        if (!l.init) {
            lk.unlock();
            if (sid > 0) {
                orbav::link::Close(sid);
            }
            return ORB_ER_NOT_INITIALIZED;
        }
        // For example, with limit 2 and two sessions open, a third admitted session is closed at
        // once and the loop listens again.
        if (sid > 0 && l.sessions.size() < l.limit) {
            l.sessions[sid] = std::make_shared<OrbSession>(sid);
            return sid;
        }
        lk.unlock();
        if (sid > 0) {
            // Beyond the session limit: the session ends at once.
            orbav::link::Close(sid);
        } else if (sid != P2PT_ERR_BREAK) {
            // Not expected while the layer is up; retried after a pause rather
            // than handed to a caller that would call again at once.
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - Clock::now(), kRetryPause));
        }
        // The deadline is checked after every round, so a rejected session or an error cannot loop
        // past it.
        if (Clock::now() >= deadline) {
            return ORB_ER_TIMEOUT;
        }
    }
}

}  // namespace

namespace orbav {

// Returns shared ownership, so the session outlives its removal from the table while the caller
// still uses it; *rc is 0 on success.
std::shared_ptr<OrbSession> FindSession(int sid, int *rc)
{
    Layer &l = L();
    std::lock_guard<std::mutex> lk(l.mu);
    if (!l.init) {
        *rc = ORB_ER_NOT_INITIALIZED;
        return nullptr;
    }
    const auto it = l.sessions.find(sid);
    if (it == l.sessions.end()) {
        *rc = ORB_ER_INVALID_SID;
        return nullptr;
    }
    *rc = 0;
    return it->second;
}

}  // namespace orbav

extern "C" {

uint32_t ORB_Version(void)
{
    return kVersion;
}

int ORB_SetSessionLimit(unsigned int u32Max)
{
    // Accepts 1 to P2PT_MAX_SESSIONS.
    if (u32Max < 1 || u32Max > kSessionLimitMax) {
        return ORB_ER_INVALID_ARG;
    }
    Layer &l = L();
    std::lock_guard<std::mutex> lk(l.mu);
    l.limit = u32Max;
    return ORB_ER_NoERROR;
}

int ORB_Initialize(uint16_t u16UdpPort, const char *pszSvr1, const char *pszSvr2, const char *pszSvr3,
                   const char *pszSvr4)
{
    return Guard([&] {
        Layer &l = L();
        // lifeMu is held for the whole call, so two concurrent initialisations cannot both pass
        // the check below.
        std::lock_guard<std::mutex> life(l.lifeMu);
        {
            std::lock_guard<std::mutex> lk(l.mu);
            if (l.init) {
                return ORB_ER_ALREADY_INITIALIZED;
            }
        }
        std::vector<std::string> masters;
        for (const char *svr : {pszSvr1, pszSvr2, pszSvr3, pszSvr4}) {
            p2pt::wire::Address addr;
            std::string why;
            // Null, empty and unparsable server addresses are skipped silently; the call fails
            // only when none of the four is usable.
            if (svr != nullptr && svr[0] != '\0' && p2pt::wire::ParseAddress(svr, true, &addr, &why) == 0) {
                masters.emplace_back(svr);
            }
        }
        if (masters.empty()) {
            return ORB_ER_NO_MASTER_SERVER;
        }
        // The UDP port is opened before any state changes, so a failure leaves the layer
        // uninitialised.
        std::unique_ptr<orbav::LanSearch> search = orbav::LanSearch::Open(u16UdpPort);
        if (!search) {
            return ORB_ER_SYSTEM;
        }
        std::lock_guard<std::mutex> lk(l.mu);
        l.masters = std::move(masters);
        l.search = std::move(search);
        // Each initialisation starts unregistered, so ORB_Listen waits for a new login.
        l.registered = false;
        l.uid.clear();
        l.key.clear();
        l.init = true;
        return ORB_ER_NoERROR;
    });
}

int ORB_DeInitialize(void)
{
    return Guard([] {
        Layer &l = L();
        std::lock_guard<std::mutex> life(l.lifeMu);
        // Everything is swapped out under mu and closed afterwards, so no link call runs while mu
        // is held.
        std::map<int, std::shared_ptr<OrbSession>> gone;
        std::deque<int> arrived;
        std::unique_ptr<orbav::LanSearch> search;
        bool registered = false;
        {
            std::lock_guard<std::mutex> lk(l.mu);
            if (!l.init) {
                return ORB_ER_NOT_INITIALIZED;
            }
            l.init = false;
            registered = l.registered;
            l.registered = false;
            gone.swap(l.sessions);
            arrived.swap(l.arrived);
            search = std::move(l.search);
            // Wakes listeners blocked in ListenLoop, which then return ORB_ER_NOT_INITIALIZED.
            l.cv.notify_all();
        }
        for (auto &item : gone) {
            CloseTaken(item.second);
        }
        for (const int sid : arrived) {
            orbav::link::Close(sid);
        }
        // The transport is shut down only if a login brought it up.
        if (registered) {
            orbav::link::DeInitialize();
        }
        search.reset();
        return ORB_ER_NoERROR;
    });
}

int ORB_Device_Login(const char *pszUID, const char *pszName, const char *pszPassword)
{
    (void)pszName;
    // The UID must leave room for a terminator in kUidField, and the key may be up to kKeyMax
    // characters. A null password counts as an empty key.
    if (pszUID == nullptr || pszUID[0] == '\0' || std::strlen(pszUID) >= p2pt::wire::kUidField ||
        (pszPassword != nullptr && std::strlen(pszPassword) > p2pt::wire::kKeyMax)) {
        return ORB_ER_INVALID_ARG;
    }
    return Guard([&] {
        Layer &l = L();
        std::lock_guard<std::mutex> life(l.lifeMu);
        std::vector<std::string> masters;
        {
            std::lock_guard<std::mutex> lk(l.mu);
            if (!l.init) {
                return ORB_ER_NOT_INITIALIZED;
            }
            if (!l.registered) {
                // Masters are copied only for the first login. Later logins reuse the bound
                // listener and only register the identity again.
                masters = l.masters;
            }
        }
        uint16_t port = 0;
        if (!masters.empty()) {
            // The first master server that takes the device is where it stays.
            bool bound = false;
            for (const std::string &m : masters) {
                // Masters are tried in the order given to ORB_Initialize.
                if (orbav::link::Initialize(m) == P2PT_OK) {
                    bound = true;
                    break;
                }
            }
            if (!bound) {
                return ORB_ER_MASTER_UNREACHABLE;
            }
        }
        // Read on every login, so LAN search answers carry the bound port.
        port = orbav::link::Port();
        const std::string uid = pszUID;
        const std::string key = pszPassword != nullptr ? pszPassword : "";
        // The identity is registered with the listener now, not at the next
        // ORB_Listen: phones are admitted from the login on.
        const int sid = orbav::link::Listen(uid, key, 0);
        std::lock_guard<std::mutex> lk(l.mu);
        if (sid > 0) {
            l.arrived.push_back(sid);
        }
        l.registered = true;
        l.uid = uid;
        l.key = key;
        // search is non-null here, because init was true above and lifeMu keeps ORB_DeInitialize
        // out.
        l.search->SetIdentity(l.uid, port);
        l.cv.notify_all();
        return ORB_ER_NoERROR;
    });
}

int ORB_Listen(uint32_t u32TimeoutMs)
{
    // The deadline is taken once, so the retries inside ListenLoop share one time budget.
    return Guard([&] { return ListenLoop(Clock::now() + std::chrono::milliseconds(u32TimeoutMs)); });
}

int ORB_CloseSession(int s32SID)
{
    return Guard([&] {
        Layer &l = L();
        std::shared_ptr<OrbSession> s;
        {
            std::lock_guard<std::mutex> lk(l.mu);
            if (!l.init) {
                return ORB_ER_NOT_INITIALIZED;
            }
            const auto it = l.sessions.find(s32SID);
            if (it == l.sessions.end()) {
                return ORB_ER_INVALID_SID;
            }
            s = it->second;
            // The session is erased before it is closed, so a concurrent FindSession can no longer
            // return it.
            l.sessions.erase(it);
        }
        CloseTaken(s);
        return ORB_ER_NoERROR;
    });
}

int ORB_FreeChannel(int s32SID)
{
    return Guard([&] {
        int rc = 0;
        const std::shared_ptr<OrbSession> s = orbav::FindSession(s32SID, &rc);
        // Gives a channel number above 0, or an error code.
        return s ? s->ReserveChannel() : rc;
    });
}

}  // extern "C"

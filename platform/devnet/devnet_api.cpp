// The exported VR_NET_DEV_* calls: argument checks, the table of logins and
// the hand-over to each login's session.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#pragma GCC visibility push(default)
#include "libdevnet.h"
#pragma GCC visibility pop

#include "devnet_wire.h"
#include "session.h"

using devnet::Session;

namespace {

// Process-wide login table. Every exported call checks initialised under mutex first. Sessions are
// held by shared_ptr, so a call that has already fetched one keeps it alive after Logout or DeInit
// removes it from the map.
struct Registry {
    std::mutex mutex;
    bool initialised = false;
    int lastHandle = 0;
    std::map<int, std::shared_ptr<Session>> sessions;
};

// Never destroyed: callbacks of detached reader threads may outlive static destruction.
Registry &Reg()
{
    static auto *registry = new Registry;
    return *registry;
}

// The session of a handle, or an SDK code in *rc.
std::shared_ptr<Session> Find(int handle, int *rc)
{
    // Looks up under the registry lock and returns a copy of the shared_ptr, so the caller works
    // on the session after the lock is released. NOINIT takes precedence over an unknown handle.
    Registry &r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised) {
        *rc = VR_NET_DEV_ERR_NOINIT;
        return nullptr;
    }
    const auto it = r.sessions.find(handle);
    if (it == r.sessions.end()) {
        *rc = VR_NET_DEV_ERR_HANDLE;
        return nullptr;
    }
    *rc = VR_NET_DEV_OK;
    return it->second;
}

// A handle not in use; handles are positive and counted upwards, so a closed
// login's handle does not come back soon.
int NextHandle(Registry &r)
{
    // Must run with the registry lock held. Counting wraps from 0x7FFFFFFF to 1, never to 0 or a
    // negative value, and skips handles still in the map: with lastHandle at 0x7FFFFFFF and handle
    // 1 still open, the result is 2.
    do {
        r.lastHandle = r.lastHandle >= 0x7FFFFFFF ? 1 : r.lastHandle + 1;
    } while (r.sessions.count(r.lastHandle) != 0);
    return r.lastHandle;
}

// Runs fn on the handle's session outside the registry lock and returns fn's result. When the
// lookup fails, fn is not called and the lookup's code is returned.
template <typename Fn>
int WithSession(int handle, Fn fn)
{
    int rc = VR_NET_DEV_OK;
    const std::shared_ptr<Session> s = Find(handle, &rc);
    return s ? fn(*s) : rc;
}

// Every PTZ variant sends the same 16-byte body of four 32-bit values: kind, command, then two
// arguments, with unused ones zero. Negative ints go out in two's complement, e.g. -1 as
// 0xFFFFFFFF.
int Ptz(int handle, uint32_t kind, int cmd, int arg1, int arg2)
{
    uint8_t body[16];
    devnet::PutU32(body, kind);
    devnet::PutU32(body + 4, static_cast<uint32_t>(cmd));
    devnet::PutU32(body + 8, static_cast<uint32_t>(arg1));
    devnet::PutU32(body + 12, static_cast<uint32_t>(arg2));
    return WithSession(handle, [&](Session &s) { return s.Call(devnet::kPtz, body, sizeof(body)); });
}

// The capacity travels in the request and also bounds the reader's copy into buf. A reply of zero
// bytes or one longer than capacity yields ERR_BUFFER with *size left at 0, and buf is not written
// for a longer one.
int Snap(int handle, uint32_t kind, unsigned char *buf, int capacity, int *size)
{
    if (buf == nullptr || capacity <= 0 || size == nullptr) {
        return VR_NET_DEV_ERR_PARAM;
    }
    *size = 0;
    uint8_t body[8];
    devnet::PutU32(body, kind);
    devnet::PutU32(body + 4, static_cast<uint32_t>(capacity));
    devnet::ResponseSink sink;
    sink.data = buf;
    sink.capacity = static_cast<uint32_t>(capacity);
    const int rc = WithSession(
        handle, [&](Session &s) { return s.Call(devnet::kSnap, body, sizeof(body), nullptr, 0, &sink); });
    if (rc != VR_NET_DEV_OK) {
        return rc;
    }
    if (sink.length == 0 || sink.length > sink.capacity) {
        return VR_NET_DEV_ERR_BUFFER;
    }
    *size = static_cast<int>(sink.length);
    return VR_NET_DEV_OK;
}

}  // namespace

extern "C" {

// Only sets the flag, so calling it twice is harmless. lastHandle is kept, so handles issued after
// a DeInit and a new Init do not repeat earlier ones.
int VR_NET_DEV_Init(void)
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.initialised = true;
    return VR_NET_DEV_OK;
}

// Empties the table under the lock but closes the sessions after releasing it. Close joins each
// reader thread, and a callback on that thread that enters a VR_NET_DEV_* call would otherwise
// block on the registry lock forever.
int VR_NET_DEV_DeInit(void)
{
    Registry &r = Reg();
    std::map<int, std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.initialised) {
            return VR_NET_DEV_ERR_NOINIT;
        }
        r.initialised = false;
        sessions.swap(r.sessions);
    }
    for (auto &[handle, s] : sessions) {
        s->Close();
    }
    return VR_NET_DEV_OK;
}

// The handle is reserved under the lock, but the connect and login, which can take seconds, run
// without it. A null password is sent as an empty one.
int VR_NET_DEV_Login(int *handle, const char *user, const char *password, const char *host, uint16_t port)
{
    if (handle == nullptr || user == nullptr || host == nullptr) {
        return VR_NET_DEV_ERR_PARAM;
    }
    *handle = 0;
    Registry &r = Reg();
    int h = 0;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.initialised) {
            return VR_NET_DEV_ERR_NOINIT;
        }
        h = NextHandle(r);
    }
    std::shared_ptr<Session> s;
    const int rc = Session::Open(h, user, password == nullptr ? "" : password, host, port, &s);
    if (rc != VR_NET_DEV_OK) {
        return rc;
    }
    {
        // Registers the session only if the library is still initialised and the handle is still
        // free. Otherwise the new session is closed and *handle stays 0.
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.initialised && r.sessions.count(h) == 0) {
            r.sessions.emplace(h, s);
            *handle = h;
            return VR_NET_DEV_OK;
        }
    }
    s->Close();  // DeInit ran meanwhile
    return VR_NET_DEV_ERR_NOINIT;
}

// Removes the handle before closing, so concurrent calls on it get ERR_HANDLE from then on. Close
// runs outside the lock for the same reason as in DeInit.
int VR_NET_DEV_Logout(int handle)
{
    Registry &r = Reg();
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.initialised) {
            return VR_NET_DEV_ERR_NOINIT;
        }
        const auto it = r.sessions.find(handle);
        if (it == r.sessions.end()) {
            return VR_NET_DEV_ERR_HANDLE;
        }
        s = std::move(it->second);
        r.sessions.erase(it);
    }
    s->Close();
    return VR_NET_DEV_OK;
}

// A null cb turns events off. The reader copies the pointer before calling it, so a callback
// fetched just before this change may still run once with the old pair.
int VR_NET_DEV_SetEventCallBack(int handle, VR_NET_DEV_EVENT_CB cb, void *user)
{
    return WithSession(handle, [&](Session &s) {
        s.SetEventCallback(cb, user);
        return VR_NET_DEV_OK;
    });
}

int VR_NET_DEV_SetStreamCallBack(int handle, VR_NET_DEV_STREAM_CB cb, void *user)
{
    return WithSession(handle, [&](Session &s) {
        s.SetStreamCallback(cb, user);
        return VR_NET_DEV_OK;
    });
}

// flags is ignored. Alarms reach this callback only while a stream is running.
int VR_NET_DEV_SetDataCallBack(int handle, VR_NET_DEV_DATA_CB cb, void *user, int /*flags*/)
{
    return WithSession(handle, [&](Session &s) {
        s.SetDataCallback(cb, user);
        return VR_NET_DEV_OK;
    });
}

// Only streams 0 to 2 are accepted. The session counts as streaming once the service answers this
// request with success.
int VR_NET_DEV_StartStreamExt(int handle, const VR_NET_DEV_STREAM_START_S *start)
{
    if (start == nullptr || start->u32Stream > 2) {
        return VR_NET_DEV_ERR_PARAM;
    }
    return WithSession(handle, [&](Session &s) { return s.StartStream(*start); });
}

int VR_NET_DEV_StopStream(int handle)
{
    return WithSession(handle, [](Session &s) { return s.StopStream(); });
}

// Only channels 11 to 13 are accepted. From inside a callback the request is sent without waiting,
// so the result then only says whether it was sent.
int VR_NET_DEV_MakeKeyFrame(int handle, int channel)
{
    if (channel < 11 || channel > 13) {
        return VR_NET_DEV_ERR_PARAM;
    }
    return WithSession(handle, [&](Session &s) { return s.MakeKeyFrame(static_cast<uint32_t>(channel)); });
}

// size must lie between 0 and kMaxRecordSize, and buf may be null only when size is 0. The
// caller's record is also sent as the request body, and the answer must be exactly size bytes,
// otherwise ERR_SIZE.
int VR_NET_DEV_GetConfig(int handle, int cmd, void *buf, int size)
{
    if (size < 0 || static_cast<uint32_t>(size) > devnet::kMaxRecordSize) {
        return VR_NET_DEV_ERR_SIZE;
    }
    if (size > 0 && buf == nullptr) {
        return VR_NET_DEV_ERR_PARAM;
    }
    uint8_t head[8];
    devnet::PutU32(head, static_cast<uint32_t>(cmd));
    devnet::PutU32(head + 4, static_cast<uint32_t>(size));
    // The service answers into a copy, so the caller's record is left alone on failure.
    std::vector<uint8_t> answer(static_cast<size_t>(size));
    devnet::ResponseSink sink;
    sink.data = answer.data();
    sink.capacity = static_cast<uint32_t>(size);
    const int rc = WithSession(handle, [&](Session &s) {
        return s.Call(devnet::kGetConfig, head, sizeof(head), buf, static_cast<size_t>(size), &sink);
    });
    if (rc != VR_NET_DEV_OK) {
        return rc;
    }
    if (sink.length != static_cast<uint32_t>(size)) {
        return VR_NET_DEV_ERR_SIZE;
    }
    if (size > 0) {
        std::memcpy(buf, answer.data(), answer.size());
    }
    return VR_NET_DEV_OK;
}

int VR_NET_DEV_SetConfig(int handle, int cmd, const void *buf, int size)
{
    if (size < 0 || static_cast<uint32_t>(size) > devnet::kMaxRecordSize) {
        return VR_NET_DEV_ERR_SIZE;
    }
    if (size > 0 && buf == nullptr) {
        return VR_NET_DEV_ERR_PARAM;
    }
    uint8_t head[8];
    devnet::PutU32(head, static_cast<uint32_t>(cmd));
    devnet::PutU32(head + 4, static_cast<uint32_t>(size));
    return WithSession(handle, [&](Session &s) {
        return s.Call(devnet::kSetConfig, head, sizeof(head), buf, static_cast<size_t>(size));
    });
}

int VR_NET_DEV_SnapJpeg(int handle, unsigned char *buf, int capacity, int *size)
{
    return Snap(handle, devnet::kSnapMain, buf, capacity, size);
}

int VR_NET_DEV_SnapJpeg_QQVGA(int handle, unsigned char *buf, int capacity, int *size)
{
    return Snap(handle, devnet::kSnapQqvga, buf, capacity, size);
}

int VR_NET_DEV_StartVoice(int handle, int codec)
{
    uint8_t body[4];
    devnet::PutU32(body, static_cast<uint32_t>(codec));
    return WithSession(handle, [&](Session &s) { return s.Call(devnet::kVoiceStart, body, sizeof(body)); });
}

int VR_NET_DEV_StopVoice(int handle)
{
    return WithSession(handle, [](Session &s) { return s.Call(devnet::kVoiceStop, nullptr, 0); });
}

// len must be from 4 up to kMaxVoicePacket. Each packet goes out unchanged and waits for its own
// answer; the last three arguments are ignored.
int VR_NET_DEV_SendVoiceData(int handle, const unsigned char *packet, int len, int /*r1*/, int /*r2*/,
                             int /*r3*/)
{
    if (packet == nullptr || len < 4 || static_cast<uint32_t>(len) > devnet::kMaxVoicePacket) {
        return VR_NET_DEV_ERR_PARAM;
    }
    return WithSession(
        handle, [&](Session &s) { return s.Call(devnet::kVoiceData, packet, static_cast<size_t>(len)); });
}

int VR_NET_DEV_PTZ_Ctrl_Standard(int handle, int cmd, int speed)
{
    return Ptz(handle, devnet::kPtzStandard, cmd, speed, 0);
}

int VR_NET_DEV_PTZ_Ctrl_StandardEx(int handle, int cmd)
{
    return Ptz(handle, devnet::kPtzStandardEx, cmd, 0, 0);
}

int VR_NET_DEV_PTZ_Ctrl_Preset(int handle, int cmd, int preset, int mode)
{
    return Ptz(handle, devnet::kPtzPreset, cmd, preset, mode);
}

int VR_NET_DEV_PTZ_Ctrl_Extend(int handle, int cmd)
{
    return Ptz(handle, devnet::kPtzExtend, cmd, 0, 0);
}

int VR_NET_DEV_AutoUpgrade(int handle, int param)
{
    uint8_t body[4];
    devnet::PutU32(body, static_cast<uint32_t>(param));
    return WithSession(handle, [&](Session &s) { return s.Call(devnet::kUpgrade, body, sizeof(body)); });
}

}  // extern "C"

// The AV layer: the table of AV indexes and the calls on them. Each index
// names one AV channel of one ORB session in the role this side plays there;
// the session carries the messages (orb_session.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "orb_sessions.h"
#include "orbav.h"

namespace {

using orbav::Clock;
using orbav::OrbSession;
using orbav::Role;

constexpr uint32_t kVersion = 0x03000200;  // 3.0.2.0
// Upper bound for ORBAV_Initialize; the table has exactly the number of entries asked for.
constexpr int kIndexesMax = 256;
// Used by Deadline when the caller's timeout is zero or negative.
constexpr int kDefaultWaitSec = 10;
// Accepted range of ORBAV_SetBufferLimit in KB, stored as bytes: 64 gives 65536.
constexpr uint32_t kBufferLimitMinKB = 64;
constexpr uint32_t kBufferLimitMaxKB = 512;

// One AV index. The shared_ptr keeps the session alive while the index is in use, even after the
// session is gone from the session list.
struct Entry {
    bool used = false;
    std::shared_ptr<OrbSession> session;
    uint8_t chn = 0;
    Role role = Role::kNone;
};

struct Table {
    // Innermost lock: taken while a session's lock is held, never the reverse.
    std::mutex mu;
    bool init = false;
    std::vector<Entry> entries;
    int next = 0;  // indexes are handed out in turn, so that a stopped one is not reused at once
    // Atomic because SendFrame reads it without holding the table lock.
    std::atomic<uint32_t> limitBytes{kBufferLimitMaxKB * 1024};
};

// Never destroyed, so that calls of late threads at process exit stay safe.
Table &T()
{
    static Table *table = new Table();
    return *table;
}

// Turns any std::exception, such as std::bad_alloc, into ORBAV_ER_INVALID_ARG, so that no
// exception crosses the C interface.
template <typename Fn>
int Guard(Fn fn)
{
    try {
        return fn();
    } catch (const std::exception &) {
        return ORBAV_ER_INVALID_ARG;
    }
}

// Scans in a ring from next. For example, with 4 entries, next 3 and entries 3 and 0 in use, it
// tries 3, 0, 1, returns 1 and sets next to 2.
int Alloc(const std::shared_ptr<OrbSession> &s, uint8_t chn, Role role)
{
    Table &t = T();
    std::lock_guard<std::mutex> lk(t.mu);
    if (!t.init) {
        return ORBAV_ER_NOT_INITIALIZED;
    }
    const int n = static_cast<int>(t.entries.size());
    for (int k = 0; k < n; ++k) {
        const int i = (t.next + k) % n;
        if (!t.entries[static_cast<size_t>(i)].used) {
            t.entries[static_cast<size_t>(i)] = Entry{true, s, chn, role};
            t.next = (i + 1) % n;
            return i;
        }
    }
    return ORBAV_ER_NO_FREE_INDEX;
}

// Frees index when it still names (session, chn).
void Free(int index, const OrbSession *s, uint8_t chn)
{
    Table &t = T();
    std::lock_guard<std::mutex> lk(t.mu);
    if (index >= 0 && static_cast<size_t>(index) < t.entries.size()) {
        Entry &e = t.entries[static_cast<size_t>(index)];
        // The owner is compared as well, so a stale caller cannot free an index that has since
        // been handed to another session or channel.
        if (e.used && e.session.get() == s && e.chn == chn) {
            e = Entry{};
        }
    }
}

// A copy of the entry of a used index, or an error.
int Lookup(int index, Entry *out)
{
    Table &t = T();
    std::lock_guard<std::mutex> lk(t.mu);
    if (!t.init) {
        return ORBAV_ER_NOT_INITIALIZED;
    }
    if (index < 0 || static_cast<size_t>(index) >= t.entries.size() ||
        !t.entries[static_cast<size_t>(index)].used) {
        return ORBAV_ER_INVALID_INDEX;
    }
    *out = t.entries[static_cast<size_t>(index)];
    return 0;
}

// fn(entry) for a used index, or the lookup's error.
template <typename Fn>
int OnIndex(int index, Fn fn)
{
    // fn runs after Lookup has released the table lock. Session calls in fn may take the session's
    // lock, which must come before the table lock.
    return Guard([&] {
        Entry e;
        const int rc = Lookup(index, &e);
        return rc != 0 ? rc : fn(e);
    });
}

bool Initialized()
{
    Table &t = T();
    std::lock_guard<std::mutex> lk(t.mu);
    return t.init;
}

std::shared_ptr<OrbSession> Session(int sid, int *rc)
{
    std::shared_ptr<OrbSession> s = orbav::FindSession(sid, rc);
    // A null session is always reported as ORBAV_ER_INVALID_SID, whatever FindSession put in rc.
    if (!s) {
        *rc = ORBAV_ER_INVALID_SID;
    }
    return s;
}

Clock::time_point Deadline(int timeoutSec)
{
    // For example, 5 gives now plus 5 s, and 0 or -3 gives now plus 10 s.
    return Clock::now() + std::chrono::seconds(timeoutSec > 0 ? timeoutSec : kDefaultWaitSec);
}

int Stop(int index, Role role)
{
    return OnIndex(index, [&](const Entry &e) {
        // A server index cannot be stopped through ClientStop, or the reverse.
        if (e.role != role) {
            return ORBAV_ER_WRONG_ROLE;
        }
        // The index is freed before the channel is stopped, so concurrent calls on it get
        // ORBAV_ER_INVALID_INDEX while Stop runs.
        Free(index, e.session.get(), e.chn);
        e.session->Stop(e.chn, index, true);
        return 0;
    });
}

int SendFrame(int index, orbav::wire::Kind kind, const void *data, int size, const void *info,
              uint32_t infoSize)
{
    // The info block must have exactly ORBAV_FRAME_INFO_SIZE bytes; the frame size is then checked
    // against ORBAV_FRAME_MAX.
    if (data == nullptr || size <= 0 || info == nullptr || infoSize != ORBAV_FRAME_INFO_SIZE) {
        return ORBAV_ER_INVALID_ARG;
    }
    if (static_cast<uint32_t>(size) > ORBAV_FRAME_MAX) {
        return ORBAV_ER_EXCEED_MAX_SIZE;
    }
    return OnIndex(index, [&](const Entry &e) {
        // The buffer limit is read at each send, so a new SetBufferLimit applies to the next
        // frame.
        return e.session->SendFrame(e.chn, index, kind, info, data, static_cast<size_t>(size),
                                    T().limitBytes);
    });
}

}  // namespace

namespace orbav {

// Clears every index of the session in one pass under the table lock; the session's own state is
// not touched here.
void ReleaseIndexesOf(const OrbSession &s)
{
    Table &t = T();
    std::lock_guard<std::mutex> lk(t.mu);
    for (Entry &e : t.entries) {
        if (e.used && e.session.get() == &s) {
            e = Entry{};
        }
    }
}

}  // namespace orbav

extern "C" {

uint32_t ORBAV_Version(void)
{
    return kVersion;
}

int ORBAV_Initialize(int s32MaxIndexes)
{
    // Checked before the table is touched, so a bad count leaves an existing table as it is.
    if (s32MaxIndexes < 1 || s32MaxIndexes > kIndexesMax) {
        return ORBAV_ER_INVALID_ARG;
    }
    return Guard([&] {
        Table &t = T();
        std::lock_guard<std::mutex> lk(t.mu);
        if (t.init) {
            return ORBAV_ER_ALREADY_INITIALIZED;
        }
        t.entries.assign(static_cast<size_t>(s32MaxIndexes), Entry{});
        t.next = 0;
        t.init = true;
        return ORBAV_ER_NoERROR;
    });
}

int ORBAV_DeInitialize(void)
{
    return Guard([] {
        Table &t = T();
        // The used entries are copied and the table is cleared under the lock. The sessions are
        // stopped only after the lock is dropped, because Stop may take session locks, which must
        // not be taken under the table lock. The copies keep each session alive until its Stop
        // returns.
        std::vector<std::pair<int, Entry>> used;
        {
            std::lock_guard<std::mutex> lk(t.mu);
            if (!t.init) {
                return ORBAV_ER_NOT_INITIALIZED;
            }
            t.init = false;
            for (size_t i = 0; i < t.entries.size(); ++i) {
                if (t.entries[i].used) {
                    used.emplace_back(static_cast<int>(i), t.entries[i]);
                }
            }
            t.entries.clear();
        }
        for (auto &[index, e] : used) {
            e.session->Stop(e.chn, index, true);
        }
        return ORBAV_ER_NoERROR;
    });
}

int ORBAV_SetBufferLimit(uint32_t u32KBytes)
{
    if (u32KBytes < kBufferLimitMinKB || u32KBytes > kBufferLimitMaxKB) {
        return ORBAV_ER_INVALID_ARG;
    }
    // For example, 128 KB is stored as 131072 bytes.
    T().limitBytes = u32KBytes * 1024;
    return ORBAV_ER_NoERROR;
}

int ORBAV_ServStart(int s32SID, ORBAV_AUTH_CB pfnAuth, int s32TimeoutSec, uint32_t u32SvrType, uint8_t u8Chn,
                    int32_t *ps32Resend)
{
    if (pfnAuth == nullptr || u8Chn >= ORBAV_CHANNELS) {
        return ORBAV_ER_INVALID_ARG;
    }
    return Guard([&] {
        if (!Initialized()) {
            return ORBAV_ER_NOT_INITIALIZED;
        }
        int rc = 0;
        const std::shared_ptr<OrbSession> s = Session(s32SID, &rc);
        if (!s) {
            return rc;
        }
        orbav::wire::Start start;
        // Blocks until the peer's start message for this channel arrives or the deadline passes;
        // its name and password go to pfnAuth.
        rc = s->AwaitStart(u8Chn, Deadline(s32TimeoutSec), &start);
        if (rc != 0) {
            return rc;
        }
        // Only a result of exactly 1 admits the client. The peer is refused with the error, and no
        // index is taken.
        if (pfnAuth(start.name, start.password) != 1) {
            s->Refuse(u8Chn, ORBAV_ER_WRONG_PASSWORD);
            return ORBAV_ER_WRONG_PASSWORD;
        }
        // The index is taken only after authentication. When the table is full or not initialised,
        // the peer is refused with that same error code.
        const int index = Alloc(s, u8Chn, Role::kServer);
        if (index < 0) {
            s->Refuse(u8Chn, index);
            return index;
        }
        // If the accept message cannot be sent, the index is freed again and the error returned.
        rc = s->Accept(u8Chn, index, u32SvrType);
        if (rc != 0) {
            Free(index, s.get(), u8Chn);
            return rc;
        }
        if (ps32Resend != nullptr) {
            *ps32Resend = 0;
        }
        return index;
    });
}

int ORBAV_ServStop(int s32AVIndex)
{
    return Stop(s32AVIndex, Role::kServer);
}

int ORBAV_ClientStart(int s32SID, const char *pszName, const char *pszPassword, int s32TimeoutSec,
                      uint32_t *pu32SvrType, uint8_t u8Chn, int32_t *ps32Resend)
{
    if (u8Chn >= ORBAV_CHANNELS) {
        return ORBAV_ER_INVALID_ARG;
    }
    return Guard([&] {
        int rc = 0;
        const std::shared_ptr<OrbSession> s = Session(s32SID, &rc);
        if (!s) {
            // A missing session is reported as ORBAV_ER_NOT_INITIALIZED while the table is down,
            // and otherwise with the session lookup's error.
            return Initialized() ? rc : ORBAV_ER_NOT_INITIALIZED;
        }
        // The index is taken before Start and passed to it. It is freed again when Start fails or
        // times out.
        const int index = Alloc(s, u8Chn, Role::kClient);
        if (index < 0) {
            return index;
        }
        orbav::wire::Reply reply;
        rc = s->Start(u8Chn, index, pszName, pszPassword, Deadline(s32TimeoutSec), &reply);
        if (rc != 0) {
            Free(index, s.get(), u8Chn);
            return rc;
        }
        if (pu32SvrType != nullptr) {
            *pu32SvrType = reply.svrType;
        }
        if (ps32Resend != nullptr) {
            *ps32Resend = 0;
        }
        return index;
    });
}

int ORBAV_ClientStop(int s32AVIndex)
{
    return Stop(s32AVIndex, Role::kClient);
}

int ORBAV_SendIOCtrl(int s32AVIndex, uint32_t u32IOType, const void *pData, int s32Size)
{
    // A size of 0 may come with a null pointer; a larger size needs data.
    if (s32Size < 0 || static_cast<uint32_t>(s32Size) > ORBAV_IOCTRL_MAX ||
        (pData == nullptr && s32Size > 0)) {
        return ORBAV_ER_INVALID_ARG;
    }
    return OnIndex(s32AVIndex, [&](const Entry &e) {
        return e.session->SendIoCtrl(e.chn, s32AVIndex, u32IOType, pData, static_cast<size_t>(s32Size));
    });
}

int ORBAV_RecvIOCtrl(int s32AVIndex, uint32_t *pu32IOType, void *pBuf, int s32Size, uint32_t u32TimeoutMs)
{
    if (pu32IOType == nullptr || pBuf == nullptr || s32Size <= 0) {
        return ORBAV_ER_INVALID_ARG;
    }
    return OnIndex(s32AVIndex, [&](const Entry &e) {
        orbav::IoMsg msg;
        const int rc = e.session->RecvIoCtrl(e.chn, s32AVIndex,
                                             Clock::now() + std::chrono::milliseconds(u32TimeoutMs), &msg);
        if (rc != 0) {
            return rc;
        }
        // A message longer than the buffer is cut to s32Size bytes. The result is the number of
        // bytes copied, not the message's length.
        const size_t n = std::min(msg.payload.size(), static_cast<size_t>(s32Size));
        std::memcpy(pBuf, msg.payload.data(), n);
        *pu32IOType = msg.type;
        return static_cast<int>(n);
    });
}

int ORBAV_SendFrameData(int s32AVIndex, const void *pData, int s32Size, const void *pInfo,
                        uint32_t u32InfoSize)
{
    return Guard(
        [&] { return SendFrame(s32AVIndex, orbav::wire::kVideo, pData, s32Size, pInfo, u32InfoSize); });
}

int ORBAV_SendAudioData(int s32AVIndex, const void *pData, int s32Size, const void *pInfo,
                        uint32_t u32InfoSize)
{
    return Guard(
        [&] { return SendFrame(s32AVIndex, orbav::wire::kAudio, pData, s32Size, pInfo, u32InfoSize); });
}

int ORBAV_CheckAudioBuf(int s32AVIndex)
{
    return OnIndex(s32AVIndex, [&](const Entry &e) {
        // Only the client side of a channel receives audio.
        return e.role != Role::kClient ? ORBAV_ER_WRONG_ROLE : e.session->AudioWaiting(e.chn, s32AVIndex);
    });
}

int ORBAV_RecvAudioData(int s32AVIndex, void *pBuf, int s32Size, void *pInfo, uint32_t u32InfoSize,
                        uint32_t *pu32FrameNo)
{
    if (pBuf == nullptr || s32Size < 0 || (pInfo == nullptr && u32InfoSize > 0)) {
        return ORBAV_ER_INVALID_ARG;
    }
    return OnIndex(s32AVIndex, [&](const Entry &e) {
        orbav::AudioMsg msg;
        uint32_t lost = 0;
        const int rc = e.session->TakeAudio(e.chn, s32AVIndex, &msg, &lost);
        // On ORBAV_ER_AUDIO_LOST the frame-number slot gets the lost count and the error is
        // returned; no data is copied.
        if (rc == ORBAV_ER_AUDIO_LOST && pu32FrameNo != nullptr) {
            *pu32FrameNo = lost;
        }
        if (rc != 0) {
            return rc;
        }
        // Data and info are each cut to the smaller of the two sizes; the result is the number of
        // data bytes copied.
        const size_t n = std::min(msg.data.size(), static_cast<size_t>(s32Size));
        std::memcpy(pBuf, msg.data.data(), n);
        if (u32InfoSize > 0) {
            std::memcpy(pInfo, msg.info, std::min<size_t>(u32InfoSize, sizeof(msg.info)));
        }
        if (pu32FrameNo != nullptr) {
            *pu32FrameNo = msg.no;
        }
        return static_cast<int>(n);
    });
}

}  // extern "C"

// One ORB session on the device: the AV channels inside it and the messages
// that arrive for them.
//
// The session owns no thread. A call that waits for a message (a channel
// start, its answer, an io-control) reads the session's P2PT control channel
// itself while no other call does, and files every message it reads under
// its AV channel; the other waiting calls sleep until the message they wait
// for has been filed, or until it is their turn to read. Audio from the phone
// is read the same way, without waiting, when its receiver asks for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "orb/av_wire.h"

namespace orbav {

using Clock = std::chrono::steady_clock;

enum class Role : uint8_t { kNone, kServer, kClient };

struct IoMsg {
    uint32_t type = 0;
    std::vector<uint8_t> payload;
};

struct AudioMsg {
    uint32_t no = 0;
    uint8_t info[wire::kInfoSize] = {};
    std::vector<uint8_t> data;
};

// What an AV index is bound to; the index itself lives in the AV layer's table.
struct Binding {
    int index = -1;
    Role role = Role::kNone;
};

class OrbSession {
public:
    // Messages kept per AV channel until they are taken; beyond, new io-controls
    // are dropped and the oldest audio frame makes room (the receiver is told).
    static constexpr size_t kIoQueueMax = 32;
    static constexpr size_t kAudioQueueMax = 64;
    // A reading call hands the turn on at least this often, so that every
    // waiting call sees changes of its channel promptly.
    static constexpr int kReadSliceMs = 250;

    explicit OrbSession(int sid) : sid_(sid) {}
    OrbSession(const OrbSession &) = delete;
    OrbSession &operator=(const OrbSession &) = delete;

    int sid() const { return sid_; }

    // Reserves the lowest AV channel above 0 that is free: the channel or ORB_ER_NO_FREE_CHANNEL.
    int ReserveChannel();

    // Server side of a channel start: waits for the client's start message.
    // On 0, *start holds it and the channel is the caller's until Accept or Refuse.
    int AwaitStart(uint8_t chn, Clock::time_point deadline, wire::Start *start);
    // Answers a start taken with AwaitStart. Accept binds the channel to index.
    int Accept(uint8_t chn, int index, uint32_t svrType);
    void Refuse(uint8_t chn, int result);

    // Client side: sends the start and waits for the server's answer. On 0 the
    // channel is bound to index; otherwise the server's refusal or a wait error.
    int Start(uint8_t chn, int index, const char *name, const char *password, Clock::time_point deadline,
              wire::Reply *reply);

    // Releases the channel bound to index; tellPeer sends the stop message.
    void Stop(uint8_t chn, int index, bool tellPeer);

    // Calls on a bound channel (index must be the channel's binding).
    int SendIoCtrl(uint8_t chn, int index, uint32_t type, const void *data, size_t len);
    int RecvIoCtrl(uint8_t chn, int index, Clock::time_point deadline, IoMsg *msg);
    int SendFrame(uint8_t chn, int index, wire::Kind kind, const void *info, const void *data, size_t len,
                  size_t limitBytes);
    int AudioWaiting(uint8_t chn, int index);
    int TakeAudio(uint8_t chn, int index, AudioMsg *msg, uint32_t *lostFrom);

    // Ends the session on this side: every call on it fails from now on.
    void CloseLocal(int code);
    // The AV indexes bound in this session.
    std::vector<int> BoundIndexes();

    // Statistics: messages dropped (unknown channel, full queue, empty io-control).
    uint64_t Dropped();

private:
    struct Chan {
        Binding bound;
        bool reserved = false;       // ORB_FreeChannel handed it out
        bool serving = false;        // a server start waits on it
        bool awaitingReply = false;  // a client start waits on it
        bool remoteStopped = false;
        std::optional<wire::Start> start;
        std::optional<wire::Reply> reply;
        std::deque<IoMsg> io;
        std::deque<AudioMsg> audio;
        bool audioSeen = false;
        uint32_t audioNext = 0;
        uint32_t sentVideo = 0;
        uint32_t sentAudio = 0;
        bool overAlarm = false;
    };

    // Waits under lk until check() gives non-zero (> 0: done, < 0: that error),
    // the deadline passes or the session ends, reading the control channel
    // while no other call does.
    template <typename Check>
    int WaitCtrl(std::unique_lock<std::mutex> &lk, Clock::time_point deadline, Check check);
    void RouteCtrlLocked(const uint8_t *msg, size_t len);
    void RouteUplinkLocked(const uint8_t *msg, size_t len);
    void PullUplinkLocked(std::unique_lock<std::mutex> &lk);
    int SendCtrlLocked(uint8_t kind, uint8_t chn, uint32_t word, const void *body, size_t len);
    int UsableLocked(const Chan &c, int index) const;
    void EndLocked(int code);
    void ProtocolErrorLocked();
    static void ClearChan(Chan &c);
    // A start, a waiting server or a waiting client holds the channel.
    static bool Busy(const Chan &c);

    const int sid_;
    std::mutex mu_;
    std::condition_variable cv_;
    int gone_ = 0;  // 0 while usable, else the result every call gets
    bool ctrlReading_ = false;
    bool uplinkReading_ = false;
    uint64_t dropped_ = 0;
    Chan chans_[wire::kChannels];
};

}  // namespace orbav

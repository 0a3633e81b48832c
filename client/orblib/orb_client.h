// The phone side of the ORB platform: a session with a device named by its
// UID, AV channels in it as client (live view, playback) or as server (the
// speaker), io-control messages both ways, and the frames the device sends
// with their 16-byte information records. Results are the ORBAV_ER_* codes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orb/av_wire.h"
#include "p2pt/client_link.h"

namespace vr::orbclient {

using Ms = std::chrono::milliseconds;
using orbav::wire::FrameInfo;

struct IoCtrl {
    uint32_t type = 0;
    std::vector<uint8_t> payload;
};

struct Frame {
    bool video = false;
    uint32_t no = 0;  // the device's count of frames of this kind on the channel
    FrameInfo info;
    std::vector<uint8_t> payload;
};

// A device that answered a search probe.
struct Found {
    std::string uid;
    uint16_t udpPort = 0;  // where it answered
    uint16_t port = 0;     // TCP port of its sessions
};

class OrbClient {
public:
    // Held per AV channel until taken; beyond, the oldest io-control goes and
    // frames are dropped (counted), so that an idle reader never stalls others.
    static constexpr size_t kIoQueueMax = 4096;
    static constexpr size_t kFrameQueueBytes = size_t{16} * 1024 * 1024;

    // Opens a session with device uid at the master server "host:port"; the
    // key, when the device has one. *why (if given) tells why it failed.
    static int Connect(const std::string &address, const std::string &uid, std::unique_ptr<OrbClient> *out,
                       std::string *why = nullptr, Ms timeout = Ms(5000), const std::string &key = "",
                       int recvBuffer = 0);
    // Asks the UDP ports first..last of host for the device uid (empty: any
    // device) and collects the answers that come within the time-out.
    static std::vector<Found> Search(const std::string &host, uint16_t first, uint16_t last,
                                     const std::string &uid, Ms timeout = Ms(1000));

    ~OrbClient();
    OrbClient(const OrbClient &) = delete;
    OrbClient &operator=(const OrbClient &) = delete;

    uint32_t session() const { return link_.session(); }
    bool connected() const;

    // Starts AV channel chn as its client: 0 once the device accepted
    // (*svrType its server type), the device's refusal (e.g.
    // ORBAV_ER_WRONG_PASSWORD), ORBAV_ER_TIMEOUT, or a session error.
    int StartClient(uint8_t chn, const std::string &user, const std::string &password,
                    uint32_t *svrType = nullptr, Ms timeout = Ms(10000));
    // Serves AV channel chn: waits for the device's start and accepts it.
    int Serve(uint8_t chn, uint32_t svrType, Ms timeout);
    // Ends this side of the channel; the device is told.
    int Stop(uint8_t chn);
    // Waits until the device has stopped chn: 0, ORBAV_ER_TIMEOUT, or a session error.
    int WaitStopped(uint8_t chn, Ms timeout);

    int SendIoCtrl(uint8_t chn, uint32_t type, const void *data, size_t len);
    // The oldest io-control of this type on chn, waiting up to timeout.
    int WaitIoCtrl(uint8_t chn, uint32_t type, IoCtrl *out, Ms timeout);
    // The oldest io-control of any type on chn.
    int NextIoCtrl(uint8_t chn, IoCtrl *out, Ms timeout);
    // The next frame (video or audio) of chn in arrival order.
    int ReadFrame(uint8_t chn, Frame *out, Ms timeout);
    uint64_t Dropped(uint8_t chn) const;
    // Sends an audio frame on a channel this side serves (the speaker).
    int SendAudio(uint8_t chn, const FrameInfo &info, const void *data, size_t len);
    // Sends raw bytes as one message of P2PT channel p2ptChn (tests of bad input).
    bool SendRaw(uint8_t p2ptChn, const void *data, size_t len);
    // Stops (or resumes) reading the socket, as a stalled phone would: the
    // device's send buffers fill up behind it.
    void PauseReceiving(bool paused) { receivePaused_ = paused; }

    void Close();

private:
    struct Chan {
        std::optional<orbav::wire::Reply> reply;
        bool startSeen = false;  // the device started the channel as client
        bool stopped = false;    // the device stopped the channel
        uint32_t audioNo = 0;
        std::deque<IoCtrl> io;
        std::deque<Frame> frames;
        size_t frameBytes = 0;
        uint64_t dropped = 0;
    };

    explicit OrbClient(p2pt::client::Link link);
    void ReadLoop();
    bool Route(uint8_t p2ptChn, const std::vector<uint8_t> &msg);
    int SendAv(uint8_t p2ptChn, uint8_t kind, uint8_t chn, uint32_t word, const void *a, size_t alen,
               const void *b = nullptr, size_t blen = 0);
    int ClosedResult() const;
    template <typename Ready>
    int Wait(std::unique_lock<std::mutex> &lk, Ms timeout, Ready ready);

    p2pt::client::Link link_;
    std::atomic<bool> receivePaused_{false};
    std::thread reader_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = true;
    bool closedLocally_ = false;
    Chan chans_[orbav::wire::kChannels];
};

}  // namespace vr::orbclient

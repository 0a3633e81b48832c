// One login to the camera service: its connection, the requests waiting for
// their answers and the thread that reads the connection and runs the
// callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "libdevnet.h"

namespace devnet {

// Where a response's data goes: the caller's buffer and its capacity.
struct ResponseSink {
    void *data = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;  // data bytes the service sent (may exceed capacity)
};

class Session : public std::enable_shared_from_this<Session> {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};
    static constexpr std::chrono::milliseconds kCallTimeout{5000};

    // Connects and logs in; on success *out is a running session. Returns an SDK code.
    static int Open(int handle, const char *user, const char *password, const char *host, uint16_t port,
                    std::shared_ptr<Session> *out);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int handle() const { return handle_; }

    void SetEventCallback(VR_NET_DEV_EVENT_CB cb, void *user);
    void SetStreamCallback(VR_NET_DEV_STREAM_CB cb, void *user);
    void SetDataCallback(VR_NET_DEV_DATA_CB cb, void *user);

    // Sends one request and waits for its response. Returns the service's
    // status or an SDK code (lost connection, time-out, misuse in a callback).
    int Call(uint16_t type, const void *body1, size_t len1, const void *body2 = nullptr, size_t len2 = 0,
             ResponseSink *sink = nullptr);

    int StartStream(const VR_NET_DEV_STREAM_START_S &start);
    // Callbacks have ended when this returns (unless called from a callback).
    int StopStream();
    int MakeKeyFrame(uint32_t channel);
    // Ends the login; the session is unusable afterwards.
    void Close();

private:
    struct Pending {
        bool done = false;
        int status = 0;
        ResponseSink *sink = nullptr;
    };

    Session(int handle, int fd);
    void Start();
    void ReaderLoop();
    void OnResponse(uint16_t type, uint32_t seq, const uint8_t *body, uint32_t len);
    void OnFrame(uint8_t *body, uint32_t len);
    void OnAlarm(const uint8_t *body, uint32_t len);
    void OnLost();
    bool OnReaderThread() const { return std::this_thread::get_id() == readerId_; }
    // Sends a request whose answer nobody waits for (used from callbacks).
    int SendOnly(uint16_t type, const void *body, size_t len);
    // Waits until no callback runs any more; callers have cleared streaming_.
    void WaitCallbacksDone();

    const int handle_;
    const int fd_;
    std::thread reader_;
    std::thread::id readerId_;

    std::mutex sendMutex_;  // one writer on the socket at a time

    std::mutex mutex_;  // everything below
    std::condition_variable answered_;
    std::map<uint32_t, Pending *> pending_;
    uint32_t nextSeq_ = 1;
    bool lost_ = false;
    bool closed_ = false;
    bool streaming_ = false;
    VR_NET_DEV_EVENT_CB eventCb_ = nullptr;
    void *eventUser_ = nullptr;
    VR_NET_DEV_STREAM_CB streamCb_ = nullptr;
    void *streamUser_ = nullptr;
    VR_NET_DEV_DATA_CB dataCb_ = nullptr;
    void *dataUser_ = nullptr;

    // Held by the reader while it runs a callback.
    std::mutex callbackMutex_;
};

}  // namespace devnet

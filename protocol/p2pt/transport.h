// The device side of the P2PT transport, as an engine any program can host:
// the listening socket, the I/O thread (epoll) that accepts connections, runs
// handshakes and moves bytes, and the registry of sessions. What each channel
// carries, in which direction and with which bounds, is the host's choice
// (Config); the engine knows nothing about the messages themselves. Results
// are the P2PT_* codes of p2pt.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "p2pt.h"
#include "p2pt/transport_config.h"
#include "p2pt/transport_session.h"

namespace p2pt {

class Transport {
public:
    // config must outlive the transport.
    explicit Transport(const Config &config);
    ~Transport();
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    const Config &config() const { return config_; }

    int Initialize(const P2PT_INIT_S *init);
    int DeInitialize();
    int NetworkDetect(P2PT_NETWORK_S *info);
    int Listen(const char *uid, const char *key, int timeoutMs);
    int ListenBreak();
    int LoginStatus();
    int Share(bool local, int on);

    // An admitted session (P2PT_OK), P2PT_ERR_NOT_INIT or P2PT_ERR_SESSION.
    int Find(int sid, std::shared_ptr<Session> *out);
    // fn(session) for an admitted session, or Find's error; an exception on the
    // way (out of memory) becomes P2PT_ERR_SYSTEM.
    template <typename Fn>
    int WithSession(int sid, Fn fn)
    {
        try {
            std::shared_ptr<Session> s;
            const int rc = Find(sid, &s);
            return rc != P2PT_OK ? rc : fn(*s);
        } catch (const std::exception &) {
            return P2PT_ERR_SYSTEM;
        }
    }
    int ForceClose(int sid);

private:
    struct Entry {
        std::shared_ptr<Session> session;
        bool admitted = false;
        std::chrono::steady_clock::time_point deadline;  // handshake
    };
    using Registry = std::unordered_map<int, Entry>;

    // Finds the admitted session sid: P2PT_OK, P2PT_ERR_NOT_INIT or P2PT_ERR_SESSION.
    int AdmittedLocked(int sid, Registry::iterator *it);
    void Run();
    void AcceptAll();
    void Handshake(const std::shared_ptr<Session> &s);
    void ExpireHandshakes();
    void Remove(int sid);
    int NextSidLocked();

    const Config &config_;
    std::mutex lifeMu_;  // serialises Initialize and DeInitialize

    // Lock order: a session's lock may be held while mu_ is taken, never the reverse.
    std::mutex mu_;
    std::condition_variable listenCv_;
    bool running_ = false;
    Registry sessions_;
    std::deque<int> acceptQueue_;
    int admitted_ = 0;
    int handshaking_ = 0;
    int lastSid_ = 0;
    bool listening_ = false;
    std::string uid_;
    std::string key_;
    uint64_t breakGen_ = 0;
    bool shareBandwidth_ = true;
    bool shareLocal_ = true;
    std::string listenAddr_;
    uint16_t listenPort_ = 0;

    // I/O thread resources, set up before the thread starts and released after it ends.
    int listenFd_ = -1;
    int epfd_ = -1;
    int wakeFd_ = -1;
    std::chrono::milliseconds handshakeTime_{5000};
    std::atomic<bool> stop_{false};
    std::thread io_;
};

}  // namespace p2pt

// Test harness for the P2P session stack: a device hosted by the test program
// (libp2papi on the P2PT transport, as linksvr hosts it) and raw peers that
// speak the wire protocol byte by byte, for the cases a well-behaved client
// never produces.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libp2papi.h"
#include "p2p_client.h"

namespace p2ptest {

using namespace std::chrono_literals;
using vr::client::Ms;
using vr::client::P2PClient;

constexpr char kUid[] = "VRCAM-000123";
constexpr char kKey[] = "crc-key-5f1d";

// libp2papi initialised on a free loopback port, listening with kUid/kKey.
// Sessions given to the callback are queued for the test to take.
class Device {
public:
    Device();
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    const std::string &address() const { return address_; }
    // The next session handed to the callback; -1 if none comes in time.
    int NextSession(Ms timeout = 5s);
    size_t callbacks() const;

    // A client connected with the device's identity; fails the test otherwise.
    std::unique_ptr<P2PClient> Connect();
    // Connects a client and takes its device-side handle.
    std::pair<std::unique_ptr<P2PClient>, int> ConnectPair();

private:
    static int OnSession(int handle, void *user);

    std::string address_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<int> sessions_;
    size_t callbacks_ = 0;
};

// Answers every request of the session with its own body and status = command
// code, until the session is over; then closes it, as linksvr's command loop does.
class EchoServer {
public:
    explicit EchoServer(int handle);
    ~EchoServer();
    int requests() const { return requests_.load(); }

private:
    int handle_;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A peer that has done the handshake by hand and then sends whatever the test wants.
class RawPeer {
public:
    // rcvbuf > 0 shrinks the socket's receive buffer (a peer that will stop reading).
    static std::unique_ptr<RawPeer> Connect(const std::string &address, int rcvbuf = 0);
    ~RawPeer();

    int fd() const { return fd_; }
    uint32_t session() const { return session_; }
    void Send(const std::vector<uint8_t> &bytes);
    void SendFrame(uint8_t chn, const std::vector<uint8_t> &payload);
    // True when the device closes the connection within the time (input is discarded).
    bool WaitClosed(Ms timeout = 5s);
    // Reads and discards everything the device sends, until the time is up.
    uint64_t Drain(Ms duration);
    void Shutdown();

private:
    RawPeer(int fd, uint32_t session) : fd_(fd), session_(session) {}
    int fd_;
    uint32_t session_;
};

// Frame head + payload as the wire carries it.
std::vector<uint8_t> Frame(uint8_t chn, const std::vector<uint8_t> &payload);
std::vector<uint8_t> Pattern(size_t len, uint32_t seed);

}  // namespace p2ptest

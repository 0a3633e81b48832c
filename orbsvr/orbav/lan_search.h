// The device's UDP port: answers search probes of phones on the local network
// (records in av_wire.h) on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace orbav {

class LanSearch {
public:
    // Binds the UDP port on every interface and starts answering; null when
    // the port cannot be bound or the thread not started.
    static std::unique_ptr<LanSearch> Open(uint16_t port);
    ~LanSearch();
    LanSearch(const LanSearch &) = delete;
    LanSearch &operator=(const LanSearch &) = delete;

    // What the answers carry; an empty UID answers nothing.
    void SetIdentity(const std::string &uid, uint16_t sessionPort);

private:
    LanSearch(vr::UniqueFd sock, vr::UniqueFd wake) : sock_(std::move(sock)), wake_(std::move(wake)) {}
    void Run();

    vr::UniqueFd sock_;
    vr::UniqueFd wake_;
    std::thread thread_;
    std::mutex mu_;
    std::string uid_;
    uint16_t sessionPort_ = 0;
};

}  // namespace orbav

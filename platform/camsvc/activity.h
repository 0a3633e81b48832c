// What clients made the camera do (reboot, PTZ moves, relay, ...): a count and
// the last arguments per action, and the recent PTZ commands with their times,
// shown by the control interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace camsvc {

class Activity {
public:
    static constexpr size_t kPtzHistory = 32;

    void Note(const std::string &action, const std::string &last);
    // A PTZ command; kept with its time in milliseconds since the service started.
    void NotePtz(const std::string &command);
    uint64_t Count(const std::string &action);
    // "action <name> <count> <last>" lines, then "ptz <ms> <command>" lines.
    std::string Describe();

private:
    struct Entry {
        uint64_t count = 0;
        std::string last;
    };
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::map<std::string, Entry> actions_;
    std::deque<std::string> ptz_;
};

}  // namespace camsvc

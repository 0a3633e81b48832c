/*
 * Records client actions under one mutex: per-action counts with their last arguments, and a
 * rolling list of the last 32 timestamped PTZ commands. Describe renders both as text lines.
 */
#include "activity.h"

namespace camsvc {

void Activity::Note(const std::string &action, const std::string &last)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] creates the entry with count 0 on an action's first note.
    Entry &e = actions_[action];
    ++e.count;
    // An empty argument is stored as "-", so each Describe line keeps four space-separated fields.
    e.last = last.empty() ? "-" : last;
}

void Activity::NotePtz(const std::string &command)
{
    // The elapsed time is taken before the lock, so a wait for the lock does not inflate it.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
            .count();
    std::lock_guard<std::mutex> lock(mutex_);
    ptz_.push_back(std::to_string(ms) + " " + command);
    // After the 33rd push the oldest command is dropped, keeping 32.
    if (ptz_.size() > kPtzHistory) {
        ptz_.pop_front();
    }
}

uint64_t Activity::Count(const std::string &action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = actions_.find(action);
    return it == actions_.end() ? 0 : it->second.count;
}

std::string Activity::Describe()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // The map gives the action lines in name order.
    for (const auto &[name, e] : actions_) {
        out += "action " + name + " " + std::to_string(e.count) + " " + e.last + "\n";
    }
    for (const std::string &p : ptz_) {
        out += "ptz " + p + "\n";
    }
    return out;
}

}  // namespace camsvc

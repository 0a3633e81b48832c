// A group of detached threads that nobody joins (session threads, list
// searches) but whose end the final stop must wait for. Each thread receives
// its work by value; the group only counts the threads and lets a waiter
// sleep until the count reaches zero.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vr {

class WorkerGroup {
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup &) = delete;
    WorkerGroup &operator=(const WorkerGroup &) = delete;

    // Runs work on a new detached thread counted in the group. 0, or the error
    // number of the failed thread creation (work is not run then).
    int Spawn(std::function<void()> work);

    // Waits until no thread of the group is left, at most timeout. True when
    // none is left.
    bool WaitIdle(std::chrono::milliseconds timeout);

    int Running() const;

private:
    void Leave();

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace vr

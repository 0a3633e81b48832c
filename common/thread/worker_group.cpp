#include "thread/worker_group.h"

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace vr {

int WorkerGroup::Spawn(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }
    try {
        std::thread([this, job = std::move(work)]() mutable {
            job();
            job = nullptr;  // whatever the work holds goes before the group hears of the end
            Leave();
        }).detach();
    } catch (const std::system_error &e) {
        Leave();
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    return 0;
}

void WorkerGroup::Leave()
{
    // Notified under the lock: once the waiter sees zero, no leaving thread
    // touches the group again.
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    if (running_ == 0) {
        idle_.notify_all();
    }
}

bool WorkerGroup::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

int WorkerGroup::Running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

}  // namespace vr

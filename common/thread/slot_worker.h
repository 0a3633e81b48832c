// One worker thread per owner slot (a client's sender, playback, upload, the
// talk thread): started by its owner, asked to stop through its stop token,
// joined by its owner before the resources it uses go away.
//
// The thread object is moved out under the worker's own lock and joined outside
// it, so a stop never holds a lock the worker may take on its way out, and two
// owners stopping at the same time never join one thread twice. Stop() must not
// be called from the worker's own thread.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace vr {

class SlotWorker {
public:
    using Body = std::function<void(std::stop_token)>;

    SlotWorker() = default;
    ~SlotWorker() { Stop(); }
    SlotWorker(const SlotWorker &) = delete;
    SlotWorker &operator=(const SlotWorker &) = delete;

    // Starts body on a new thread after stopping and joining the one held (if
    // any). 0, or the error number of the failed thread creation.
    int Start(Body body)
    {
        Stop();
        std::jthread started;
        try {
            started = std::jthread(std::move(body));
        } catch (const std::system_error &e) {
            return e.code().value() != 0 ? e.code().value() : EAGAIN;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        thread_ = std::move(started);
        return 0;
    }

    // Asks the thread held (if any) to stop, without waiting for it.
    void RequestStop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread_.request_stop();
    }

    // Asks the thread held (if any) to stop and waits until it has ended.
    void Stop()
    {
        std::jthread ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending = std::move(thread_);
        }
        if (ending.joinable()) {
            ending.request_stop();
            ending.join();
        }
    }

    // True while a thread is held: running, or ended but not yet joined.
    bool Held() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_.joinable();
    }

private:
    mutable std::mutex mutex_;
    std::jthread thread_;
};

// Sleeps for the duration unless a stop is asked first. True when it slept the
// whole time, false when the stop cut it short.
inline bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration)
{
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(m);
    // The predicate never holds: the wait ends by the time or by the stop.
    (void)cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace vr

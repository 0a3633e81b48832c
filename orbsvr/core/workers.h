// A group of detached worker threads that the stop sequence can wait for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class VR_ORB_Workers {
public:
    // Runs fn on a new detached thread of the group; false when no thread
    // could be created (fn is not run then).
    bool Spawn(std::function<void()> fn);
    // Waits until every thread of the group has ended; false on time-out.
    bool WaitAll(std::chrono::milliseconds timeout);
    int Running();

private:
    std::mutex mu_;
    std::condition_variable done_;
    int running_ = 0;
};

// Session threads and the threads they start (senders, playback, talk).
VR_ORB_Workers &VR_ORB_SessionWorkers();
// The listener, the device login and the watch thread.
VR_ORB_Workers &VR_ORB_ServiceWorkers();

/*
 * Counts the live threads of each worker group under one mutex. Spawn raises the count before the
 * thread exists, and the thread lowers it and notifies when fn has returned or thrown a
 * std::exception. WaitAll sleeps on that notification until the count reaches zero or the time
 * runs out. The two groups are heap singletons.
 */
#include "core/workers.h"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

bool VR_ORB_Workers::Spawn(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Counted before the thread starts, so a WaitAll that races this Spawn cannot see zero
        // while the thread is still being created.
        ++running_;
    }
    try {
        std::thread([this, fn = std::move(fn)] {
            try {
                fn();
            } catch (const std::exception &e) {
                std::printf("orb: worker ended by an exception: %s\n", e.what());
            }
            std::lock_guard<std::mutex> lk(mu_);
            --running_;
            done_.notify_all();
        }).detach();
        return true;
    } catch (const std::exception &) {
        std::lock_guard<std::mutex> lk(mu_);
        --running_;
        done_.notify_all();
        return false;
    }
}

bool VR_ORB_Workers::WaitAll(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lk(mu_);
    return done_.wait_for(lk, timeout, [&] { return running_ == 0; });
}

int VR_ORB_Workers::Running()
{
    std::lock_guard<std::mutex> lk(mu_);
    return running_;
}

// Never destroyed: a thread that outlived the bounded wait may still end while the process exits.
VR_ORB_Workers &VR_ORB_SessionWorkers()
{
    static auto *group = new VR_ORB_Workers();
    return *group;
}

VR_ORB_Workers &VR_ORB_ServiceWorkers()
{
    static auto *group = new VR_ORB_Workers();
    return *group;
}

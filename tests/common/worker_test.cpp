// The owned worker of a slot and the group of detached threads: stop, join
// and wait behave as the owners rely on, whichever way the threads end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "thread/slot_worker.h"
#include "thread/worker_group.h"

namespace {

using namespace std::chrono_literals;

TEST(SlotWorkerTest, StopEndsAndJoinsTheThreadItHolds)
{
    vr::SlotWorker worker;
    EXPECT_FALSE(worker.Held());
    // Stop on a worker that holds no thread must simply return, since owners may call it
    // unconditionally.
    worker.Stop();  // nothing held: nothing to do

    std::atomic<int> ended{0};
    std::promise<void> running;
    ASSERT_EQ(worker.Start([&](std::stop_token stop) {
        running.set_value();
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        ++ended;
    }),
              0);
    // Waiting until the body runs makes sure Held is checked and the stop lands while the loop is
    // polling, not before the thread started.
    running.get_future().wait();
    EXPECT_TRUE(worker.Held());
    worker.Stop();
    // The body bumps ended only after its loop exits, so this holds only if Stop joins the thread
    // rather than just requesting the stop.
    EXPECT_EQ(ended.load(), 1) << "Stop returned before the thread ended";
    EXPECT_FALSE(worker.Held());
}

TEST(SlotWorkerTest, AThreadThatEndedByItselfStaysHeldUntilJoined)
{
    vr::SlotWorker worker;
    std::atomic<bool> done{false};
    ASSERT_EQ(worker.Start([&](std::stop_token) { done = true; }), 0);
    // Spins until the body has returned; the thread has finished its work, yet the worker keeps it
    // held because nobody has joined it.
    while (!done) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(worker.Held()) << "the owner still has to join it";
    worker.Stop();
    EXPECT_FALSE(worker.Held());
}

TEST(SlotWorkerTest, StartStopsThePreviousThreadFirst)
{
    vr::SlotWorker worker;
    std::atomic<int> active{0};
    std::atomic<int> overlap{0};
    auto body = [&](std::stop_token stop) {
        // active counts bodies running at once, so a Start that left the previous body looping
        // would push it to 2 and record an overlap.
        if (++active > 1) {
            ++overlap;
        }
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        --active;
    };
    // Five Starts in a row: each must stop and join the body the previous one started, leaving
    // only the last running until Stop.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(worker.Start(body), 0);
    }
    worker.Stop();
    EXPECT_EQ(overlap.load(), 0) << "two threads of one slot ran at once";
    EXPECT_EQ(active.load(), 0);
}

TEST(SlotWorkerTest, OwnersStoppingAtOnceJoinOnce)
{
    // Repeated because a race between the four stopping owners may not show in a single round.
    for (int round = 0; round < 20; ++round) {
        vr::SlotWorker worker;
        ASSERT_EQ(worker.Start([](std::stop_token stop) {
            // The 10 s sleep ends early only through the stop token, so each round finishes
            // quickly only if Stop wakes the sleeper.
            vr::SleepUnlessStopped(stop, 10s);
        }),
                  0);
        std::vector<std::thread> owners;
        for (int i = 0; i < 4; ++i) {
            // Four owners call Stop together; the thread must still be joined once, and the worker
            // must end up empty.
            owners.emplace_back([&] { worker.Stop(); });
        }
        for (std::thread &t : owners) {
            t.join();
        }
        EXPECT_FALSE(worker.Held());
    }
}

TEST(SlotWorkerTest, SleepEndsEarlyOnlyWhenStopped)
{
    std::stop_source source;
    // With no stop requested the sleep runs its full 5 ms and reports true.
    EXPECT_TRUE(vr::SleepUnlessStopped(source.get_token(), 5ms)) << "no stop: the whole time";
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        source.request_stop();
    });
    // The stopper fires after about 20 ms, so returning false well before 60 s shows the sleep
    // woke on the stop.
    EXPECT_FALSE(vr::SleepUnlessStopped(source.get_token(), 60s));
    stopper.join();
    EXPECT_FALSE(vr::SleepUnlessStopped(source.get_token(), 60s)) << "already stopped";
}

TEST(WorkerGroupTest, EachThreadGetsItsWorkByValueAndTheWaitSeesThemEnd)
{
    vr::WorkerGroup group;
    // An empty group reports idle even with a zero timeout.
    EXPECT_TRUE(group.WaitIdle(0ms)) << "an empty group is idle";
    std::atomic<int> sum{0};
    for (int i = 1; i <= 16; ++i) {
        // i is captured by value, so each thread adds its own number: 1 through 16 sum to 136.
        ASSERT_EQ(group.Spawn([i, &sum] {
            // Sleeps of 0 to 3 ms make the threads end in a different order from the one they were
            // spawned in.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
            sum += i;
        }),
                  0);
    }
    ASSERT_TRUE(group.WaitIdle(30s));
    EXPECT_EQ(sum.load(), 16 * 17 / 2);
    EXPECT_EQ(group.Running(), 0);
}

TEST(WorkerGroupTest, WaitGivesUpOnAThreadThatDoesNotEnd)
{
    vr::WorkerGroup group;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_EQ(group.Spawn([released] { released.wait(); }), 0);
    // The thread blocks on the shared future, so a 20 ms wait must fail and still count it as
    // running.
    EXPECT_FALSE(group.WaitIdle(20ms));
    EXPECT_EQ(group.Running(), 1);
    release.set_value();
    EXPECT_TRUE(group.WaitIdle(30s));
}

TEST(WorkerGroupTest, WorkIsReleasedBeforeTheWaitReturns)
{
    // What a thread's work holds (a session's buffers, a search's reader) is
    // gone by the time the final stop has seen the thread end.
    vr::WorkerGroup group;
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    // The moved-in pointer is the only owner left, so watch expires only when the group destroys
    // this closure.
    ASSERT_EQ(group.Spawn([held = std::move(token)] { (void)*held; }), 0);
    ASSERT_TRUE(group.WaitIdle(30s));
    EXPECT_TRUE(watch.expired());
}

}  // namespace

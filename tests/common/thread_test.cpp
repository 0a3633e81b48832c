#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "thread/vr_thread.h"

namespace {

using namespace std::chrono_literals;

// A routine that stays running until the test lets it go, so that an end
// procedure can be registered while its thread is still in the running list.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> routineDone{false};
    std::atomic<int> endProcCalls{0};
    std::atomic<bool> endProcSawRoutineDone{false};
    bool exitEarly = false;  // leave through VR_PthreadExit instead of returning
};

void *GatedRoutine(void *arg)
{
    auto *gate = static_cast<Gate *>(arg);
    while (!gate->open.load()) {
        VR_SleepMs(1);
    }
    gate->routineDone.store(true);
    if (gate->exitEarly) {
        VR_PthreadExit(nullptr);
    }
    return nullptr;
}

void CountingEndProc(void *arg)
{
    auto *gate = static_cast<Gate *>(arg);
    gate->endProcSawRoutineDone.store(gate->routineDone.load());
    gate->endProcCalls.fetch_add(1);
}

void *CountingRoutine(void *arg)
{
    static_cast<std::atomic<int> *>(arg)->fetch_add(1);
    return nullptr;
}

// Every test starts with the manager open; closing it and waiting at the end reaps
// whatever a test left behind, so no thread or record outlives its test.
class ThreadManager : public ::testing::Test {
protected:
    void SetUp() override { VR_PthreadMNG_Init(); }
    void TearDown() override
    {
        VR_PthreadMNG_Deinit();
        VR_PthreadMNG_Wait();
    }
};

TEST_F(ThreadManager, CreateRefusesBadArgumentsAndAClosedManager)
{
    std::atomic<int> runs{0};
    pthread_attr_t detached;
    ASSERT_EQ(VR_PthreadAttrInit(&detached), 0);
    ASSERT_EQ(VR_PthreadAttrSetdetachstate(&detached, PTHREAD_CREATE_DETACHED), 0);

    const pthread_t untouched = pthread_self();
    pthread_t out = untouched;
    struct Case {
        const char *what;
        const char *name;
        pthread_t *out;
        const pthread_attr_t *attr;
        void *(*routine)(void *);
        int expected;
    } cases[] = {
        {"missing name", nullptr, &out, nullptr, CountingRoutine, VR_PTHREADMNG_EINVAL},
        {"missing out pointer", "t", nullptr, nullptr, CountingRoutine, VR_PTHREADMNG_EINVAL},
        {"missing routine", "t", &out, nullptr, nullptr, VR_PTHREADMNG_EINVAL},
        {"detached thread cannot be reaped", "t", &out, &detached, CountingRoutine,
         VR_PTHREADMNG_EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VR_PthreadMNG_Create(c.name, c.out, c.attr, c.routine, &runs), c.expected);
        EXPECT_TRUE(pthread_equal(out, untouched));
    }
    VR_PthreadAttrDestroy(&detached);

    VR_PthreadMNG_Deinit();
    EXPECT_EQ(VR_PthreadMNG_Create("closed", &out, nullptr, CountingRoutine, &runs), -1);
    EXPECT_TRUE(pthread_equal(out, untouched));
    VR_SleepMs(20);
    EXPECT_EQ(runs.load(), 0);  // nothing was started
}

TEST_F(ThreadManager, ReturnedThreadIsReapedByWaitAndItsEndProcRunsOnce)
{
    Gate gate;
    pthread_t thread;
    ASSERT_EQ(VR_PthreadMNG_Create("gated", &thread, nullptr, GatedRoutine, &gate), 0);
    ASSERT_EQ(VR_PthreadMNG_RegisterEndProc(thread, CountingEndProc, &gate), 0);
    EXPECT_EQ(gate.endProcCalls.load(), 0);  // stored, not called, while running

    gate.open.store(true);
    VR_PthreadMNG_Deinit();
    EXPECT_EQ(VR_PthreadMNG_Wait(), 0);  // returns only once the thread is reaped
    EXPECT_EQ(gate.endProcCalls.load(), 1);
    EXPECT_TRUE(gate.endProcSawRoutineDone.load());
    // Reaped means gone from both lists.
    EXPECT_EQ(VR_PthreadMNG_Join(thread), -1);
    EXPECT_EQ(VR_PthreadMNG_Del(thread), -1);
}

TEST_F(ThreadManager, ThreadLeavingThroughPthreadExitIsReapedToo)
{
    Gate gate;
    gate.exitEarly = true;
    pthread_t thread;
    ASSERT_EQ(VR_PthreadMNG_Create("exits", &thread, nullptr, GatedRoutine, &gate), 0);
    ASSERT_EQ(VR_PthreadMNG_RegisterEndProc(thread, CountingEndProc, &gate), 0);
    gate.open.store(true);
    VR_PthreadMNG_Deinit();
    EXPECT_EQ(VR_PthreadMNG_Wait(), 0);
    EXPECT_EQ(gate.endProcCalls.load(), 1);
}

// Threads that end before pthread_create has even returned in their creator must
// still be recorded with their handle, and be reaped exactly once by a Wait that
// runs alongside the creation.
TEST_F(ThreadManager, ShortLivedThreadsAreReapedWhileOthersAreCreated)
{
    constexpr int kThreads = 64;
    std::atomic<int> runs{0};
    std::thread reaper([] { VR_PthreadMNG_Wait(); });
    int created = 0;
    for (; created < kThreads; ++created) {
        pthread_t thread;
        const int ret = VR_PthreadMNG_Create("short", &thread, nullptr, CountingRoutine, &runs);
        if (ret != 0) {
            ADD_FAILURE() << "create returned " << ret;
            break;
        }
    }
    VR_PthreadMNG_Deinit();
    reaper.join();  // Wait returns once every thread has been reaped
    EXPECT_EQ(runs.load(), created);
    EXPECT_EQ(created, kThreads);
}

TEST_F(ThreadManager, JoinTakesARunningThreadOutAndRunsItsEndProc)
{
    Gate gate;
    pthread_t thread;
    ASSERT_EQ(VR_PthreadMNG_Create("joined", &thread, nullptr, GatedRoutine, &gate), 0);
    ASSERT_EQ(VR_PthreadMNG_RegisterEndProc(thread, CountingEndProc, &gate), 0);

    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        gate.open.store(true);
    });
    EXPECT_EQ(VR_PthreadMNG_Join(thread), 0);  // waits for the routine to end
    opener.join();
    EXPECT_TRUE(gate.routineDone.load());
    EXPECT_EQ(gate.endProcCalls.load(), 1);
    EXPECT_EQ(VR_PthreadMNG_Join(thread), -1);
    // The record is gone: the end procedure now runs at once instead of being stored.
    EXPECT_EQ(VR_PthreadMNG_RegisterEndProc(thread, CountingEndProc, &gate), 0);
    EXPECT_EQ(gate.endProcCalls.load(), 2);
}

TEST_F(ThreadManager, AddedThreadMovesToTheEndedListOnDelAndIsJoinedByWait)
{
    Gate gate;
    pthread_t thread;
    ASSERT_EQ(VR_PthreadCreate(&thread, nullptr, GatedRoutine, &gate), 0);
    ASSERT_EQ(VR_PthreadMNG_Add(thread, "outside"), 0);
    ASSERT_EQ(VR_PthreadMNG_RegisterEndProc(thread, CountingEndProc, &gate), 0);

    EXPECT_EQ(VR_PthreadMNG_Del(thread), 0);
    EXPECT_EQ(VR_PthreadMNG_Del(thread), -1);  // no longer running
    gate.open.store(true);
    VR_PthreadMNG_Deinit();
    EXPECT_EQ(VR_PthreadMNG_Wait(), 0);  // joins the thread; a leak or double join shows here
    EXPECT_EQ(gate.endProcCalls.load(), 1);
}

// Del may move a managed thread to the ended list while its routine still runs; a
// concurrent Wait must leave it there until it has really ended instead of joining
// it under the lock that the ending thread still needs.
TEST_F(ThreadManager, WaitReapsAManagedThreadDeletedWhileRunningOnceItEnds)
{
    Gate gate;
    pthread_t thread;
    ASSERT_EQ(VR_PthreadMNG_Create("deleted", &thread, nullptr, GatedRoutine, &gate), 0);
    ASSERT_EQ(VR_PthreadMNG_RegisterEndProc(thread, CountingEndProc, &gate), 0);
    ASSERT_EQ(VR_PthreadMNG_Del(thread), 0);

    std::thread reaper([] { VR_PthreadMNG_Wait(); });
    std::this_thread::sleep_for(20ms);  // the reaper passes over the running thread
    EXPECT_EQ(gate.endProcCalls.load(), 0);
    gate.open.store(true);
    VR_PthreadMNG_Deinit();
    reaper.join();
    EXPECT_EQ(gate.endProcCalls.load(), 1);
    EXPECT_TRUE(gate.endProcSawRoutineDone.load());
}

TEST_F(ThreadManager, UnknownThreadsAndMissingProcedures)
{
    const pthread_t stranger = pthread_self();
    EXPECT_EQ(VR_PthreadMNG_Del(stranger), -1);
    EXPECT_EQ(VR_PthreadMNG_Join(stranger), -1);
    EXPECT_EQ(VR_PthreadMNG_RegisterEndProc(stranger, nullptr, nullptr), VR_PTHREADMNG_EINVAL);

    // For a thread that is not running the end procedure runs at once.
    Gate gate;
    EXPECT_EQ(VR_PthreadMNG_RegisterEndProc(stranger, CountingEndProc, &gate), 0);
    EXPECT_EQ(gate.endProcCalls.load(), 1);
}

TEST(OsWrappers, SleepMsSleepsAtLeastTheTimeAndErrnoIsPerThread)
{
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(VR_SleepMs(30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 30ms);

    VR_SetLastErr(EAGAIN);
    int otherThreadErr = -1;
    std::thread([&] {
        VR_SetLastErr(ENOENT);
        otherThreadErr = VR_GetLastErr();
    }).join();
    EXPECT_EQ(otherThreadErr, ENOENT);
    EXPECT_EQ(VR_GetLastErr(), EAGAIN);
}

}  // namespace

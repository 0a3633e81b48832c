// The watchdog parent around a stand-in child (watchdog_stub.cpp).
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vrtest.h"

namespace {

using namespace std::chrono_literals;

// Uses the same monotonic clock and millisecond arithmetic as the stub, so the times the stub
// prints can be subtracted from times taken here.
long long NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One parsed "stub: start PID MS" line: the pid of the child that printed it and the time it
// printed it.
struct ChildStart {
    pid_t pid = 0;
    long long ms = 0;
};

class WatchdogTest : public ::testing::Test {
protected:
    // Runs the watchdog stub with STUB_MODE set for the whole process tree, logging into the
    // fixture's temporary directory.
    void Start(const std::string &mode)
    {
        ASSERT_TRUE(proc_.Start({vrtest::BinPath("orb_watchdog_stub").string()}, {{"STUB_MODE", mode}},
                                dir_.Make("stub.log")));
    }

    // Parses the whole output again on each call, in printed order, so back() is the newest child;
    // lines that do not fill both fields, such as the watchdog's own, are skipped.
    std::vector<ChildStart> Starts() const
    {
        std::vector<ChildStart> out;
        std::istringstream in(proc_.Output());
        std::string line;
        while (std::getline(in, line)) {
            ChildStart s;
            if (std::sscanf(line.c_str(), "stub: start %d %lld", &s.pid, &s.ms) == 2) {
                out.push_back(s);
            }
        }
        return out;
    }

    // Counts every child since launch, not new ones, so callers pass the running total they
    // expect.
    bool WaitStarts(size_t n, std::chrono::milliseconds timeout)
    {
        return vrtest::WaitUntil([&] { return Starts().size() >= n; }, timeout);
    }

    pid_t LastChild() const
    {
        const auto s = Starts();
        // 0 stands for no child having printed a start line yet.
        return s.empty() ? 0 : s.back().pid;
    }

    void TearDown() override
    {
        // Stops the watchdog left running by any test, with a 5 s limit; the log is printed only
        // when the test failed.
        if (proc_.running()) {
            proc_.Stop(5s);
        }
        if (HasFailure()) {
            std::cerr << "---- watchdog log ----\n" << proc_.Output() << "\n";
        }
    }

    vrtest::TempDir dir_;
    vrtest::Process proc_;
};

TEST_F(WatchdogTest, FailedChildIsForkedAgainAfterHalfASecond)
{
    Start("fail");
    // Four starts give three gaps; each gap spans a child that failed at once plus the watchdog's
    // pause before forking the next one.
    ASSERT_TRUE(WaitStarts(4, 5s));
    const auto starts = Starts();
    for (size_t i = 1; i < starts.size(); ++i) {
        const long long gap = starts[i].ms - starts[i - 1].ms;
        EXPECT_GE(gap, 500) << "child " << i;
        EXPECT_LT(gap, 2000) << "child " << i;
        EXPECT_NE(starts[i].pid, starts[i - 1].pid);
    }
    // At least, not exactly: the newest child may have ended and logged its stop as well.
    EXPECT_GE(proc_.CountOutput("orb: stop: "), starts.size() - 1) << "one stop line per ended child";
}

TEST_F(WatchdogTest, ARestartRequestEndsTheChildAndANewOneFollows)
{
    Start("restart");
    // Three starts mean two children each ran 200 ms and asked for a restart, and the watchdog
    // stayed up for both.
    ASSERT_TRUE(WaitStarts(3, 5s));
    EXPECT_TRUE(proc_.running());
}

TEST_F(WatchdogTest, AStopSignalToEitherProcessEndsBoth)
{
    const struct {
        bool toChild;
        int sig;
        int childSees;  // the signal the child's stop reports
    } cases[] = {
        {false, SIGTERM, SIGTERM},
        {true, SIGTERM, SIGTERM},
        {false, SIGINT, SIGINT},
        {true, SIGQUIT, SIGQUIT},
        {false, SIGUSR1, SIGUSR1},
        // A fault signal sent to the parent is a stop request; the child is told with SIGTERM.
        {false, SIGSEGV, SIGTERM},
    };
    // Each case gets its own process and directory, so the fixture's proc_ is not used here.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.toChild ? "child " : "parent ") + strsignal(c.sig));
        vrtest::TempDir dir;
        vrtest::Process p;
        ASSERT_TRUE(p.Start({vrtest::BinPath("orb_watchdog_stub").string()}, {{"STUB_MODE", "serve"}},
                            dir.Make("stub.log")));
        ASSERT_TRUE(p.WaitForOutput("stub: start", 5s));
        pid_t child = 0;
        long long ms = 0;
        // sscanf matches from the start of the output, so this relies on the stub's start line
        // being the first line printed.
        ASSERT_EQ(std::sscanf(p.Output().c_str(), "stub: start %d %lld", &child, &ms), 2);
        ASSERT_EQ(kill(c.toChild ? child : p.pid(), c.sig), 0);
        EXPECT_EQ(p.Wait(10s), 0) << p.Output();
        EXPECT_EQ(p.CountOutput("stub: exit. signal " + std::to_string(c.childSees) + "\n"), 1u)
            << p.Output();
        // A single start line shows that no replacement child was forked after the stop.
        EXPECT_EQ(p.CountOutput("stub: start"), 1u) << p.Output();
        // Signal 0 only tests whether the pid still exists; -1 means the child is gone.
        EXPECT_EQ(kill(child, 0), -1) << "the child outlived its watchdog";
    }
}

TEST_F(WatchdogTest, AChildThatDiesIsReplacedWithinASecond)
{
    Start("serve");
    ASSERT_TRUE(WaitStarts(1, 5s));
    size_t expected = 1;
    // Each round kills the newest child, so the expected start count grows by one per signal.
    for (const int sig : {SIGKILL, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t before = LastChild();
        const long long killedAt = NowMs();
        ASSERT_EQ(kill(before, sig), 0);
        ++expected;
        ASSERT_TRUE(WaitStarts(expected, 3s));
        const ChildStart next = Starts().back();
        EXPECT_NE(next.pid, before);
        // The death is noticed within a 100 ms poll, then comes the 500 ms pause.
        EXPECT_GE(next.ms - killedAt, 500);
        EXPECT_LT(next.ms - killedAt, 1500);
    }
    EXPECT_TRUE(proc_.running());
    // The test expects each of these signals to kill the child outright, so no child reaches its
    // own stop line.
    EXPECT_EQ(proc_.CountOutput("stub: exit."), 0u);
}

TEST_F(WatchdogTest, AFaultingChildDiesAndIsReplaced)
{
    Start("fault");
    // Each child writes through a null pointer and dies; three starts show two replacements.
    ASSERT_TRUE(WaitStarts(3, 5s));
    EXPECT_TRUE(proc_.running());
    EXPECT_EQ(proc_.CountOutput("stub: exit."), 0u);
}

}  // namespace

// ddnsc as a real process: the update loop, its interval, the two address checks
// and how it copes with servers that fail or stall.
#include <gtest/gtest.h>

#include "ddnsc_harness.h"

namespace ddnsc_test {
namespace {

using namespace std::chrono_literals;

// Each case starts a fresh ddnsc whose run ends after maxChecks checks, one per planned address.
// The count of provider requests shows which checks led to an update: an update is sent only when
// the address differs from the last one registered. For "back and forth", the addresses 1, 2, 1
// each differ from the one before, so there are three updates. For "retry after a failure", the
// first update answers badauth and registers nothing, so check two sends the same address again
// and check three sends nothing.
TEST(DdnscLoop, OnlyAChangedAddressIsSent)
{
    struct Case {
        const char *name;
        std::vector<std::string> addresses;  // service A's answer at each check
        std::vector<std::string> answers;    // the provider's answer to each update
        size_t updates;
        const char *result;
    };
    const Case cases[] = {
        {"same address thrice", {"192.0.2.1", "192.0.2.1", "192.0.2.1"}, {"good"}, 1, "good"},
        {"changes at the third check", {"192.0.2.1", "192.0.2.1", "192.0.2.2"}, {"good"}, 2, "good"},
        {"back and forth", {"192.0.2.1", "192.0.2.2", "192.0.2.1"}, {"good"}, 3, "good"},
        // A failed update registers nothing, so the same address is sent again.
        {"retry after a failure", {"192.0.2.1", "192.0.2.1", "192.0.2.1"}, {"badauth", "good"}, 2, "good"},
        {"every update fails", {"192.0.2.1", "192.0.2.1"}, {"badauth"}, 2, "error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DdnscHarness h;
        std::vector<Reply> checkReplies;
        for (const auto &a : c.addresses) {
            checkReplies.push_back(Reply::Text(SvcAAnswer(a)));
        }
        std::vector<Reply> updateReplies;
        for (const auto &a : c.answers) {
            updateReplies.push_back(Reply::Text(a));
        }
        FakeHttpServer checkA(InTurn(checkReplies));
        FakeHttpServer provider(InTurn(updateReplies));
        Topology t;
        t.checkA = checkA.port();
        // The fifth program argument picks the provider entry, so "2" goes with provider[2] here,
        // as "0" and "1" go with entries 0 and 1 in the other tests.
        t.provider[2] = provider.port();
        // maxChecks bounds the run, which is why Run can wait for the process to end on its own.
        t.maxChecks = static_cast<long>(c.addresses.size());
        h.WriteOverrides(t);

        // The fourth argument is the interval in seconds and the sixth is the result file; the
        // interval of 60 is kept as is (see IntervalBelowAMinuteBecomesTenMinutes).
        const RunResult r = h.Run({"cam.example.net", "user", "pass", "60", "2", h.resultPath()});
        ASSERT_EQ(r.status, 0) << r.output;
        // Service A is asked exactly once per check, whether or not an update follows.
        EXPECT_EQ(checkA.Requests().size(), c.addresses.size());
        EXPECT_EQ(provider.Requests().size(), c.updates) << r.output;
        EXPECT_EQ(h.Result(), c.result);
    }
}

// The interval is announced before the sleep, so the test overwrites the file while ddnsc sleeps
// between check one and check two. If check two rewrote the file, it would read "good" again
// instead of "kept". The two "web ip" lines prove that the second check really ran.
TEST(DdnscLoop, UnchangedAddressLeavesTheResultFileAlone)
{
    DdnscHarness h;
    FakeHttpServer checkA(Always(Reply::Text(SvcAAnswer("192.0.2.1"))));
    FakeHttpServer provider(Always(Reply::Text("good")));
    Topology t;
    t.checkA = checkA.port();
    t.provider[0] = provider.port();
    t.maxChecks = 2;
    t.sleepStepMs = 25;  // 60 steps: 1.5 s between the checks to overwrite the file
    h.WriteOverrides(t);

    h.Start({"cam.example.net", "user", "pass", "60", "0", h.resultPath()});
    // After this line the first update has been judged, and the program is sleeping.
    ASSERT_TRUE(h.process().WaitForOutput("next check in 60 s"));
    EXPECT_EQ(h.Result(), "good");
    vrtest::WriteFile(h.resultPath(), "kept");
    ASSERT_EQ(h.process().Wait(10s), 0);
    EXPECT_EQ(h.Result(), "kept");
    EXPECT_EQ(provider.Requests().size(), 1u);
    EXPECT_EQ(Count(h.process().Output(), "web ip:192.0.2.1\n"), 2u);
}

// Interval arguments below 60, including 0, negative and non-numeric ones, are replaced by 600
// seconds; 60 and larger are kept. With sleepStepMs 1, a 600-second interval lasts about 600 ms,
// so the elapsed time in ms must reach the interval in seconds.
TEST(DdnscLoop, IntervalBelowAMinuteBecomesTenMinutes)
{
    struct Case {
        const char *arg;
        long seconds;
    };
    const Case cases[] = {{"30", 600}, {"59", 600}, {"0", 600}, {"-5", 600}, {"soon", 600}, {"60", 60}, {"150", 150}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        DdnscHarness h;
        FakeHttpServer checkA(Always(Reply::Text(SvcAAnswer("192.0.2.1"))));
        FakeHttpServer provider(Always(Reply::Text("good")));
        Topology t;
        t.checkA = checkA.port();
        t.provider[0] = provider.port();
        t.maxChecks = 2;
        t.sleepStepMs = 1;  // one "second" of the interval lasts 1 ms
        h.WriteOverrides(t);

        const RunResult r = h.Run({"cam.example.net", "user", "pass", c.arg, "0", h.resultPath()});
        ASSERT_EQ(r.status, 0) << r.output;
        // Two checks mean one sleep between them, so the interval is announced exactly once.
        EXPECT_EQ(Count(r.output, "next check in " + std::to_string(c.seconds) + " s\n"), 1u) << r.output;
        EXPECT_EQ(checkA.Requests().size(), 2u);
        // The loop really sleeps: the announced steps take at least that long.
        EXPECT_GE(r.elapsed.count(), c.seconds) << r.output;
    }
}

// Every kind of failure of service A leads to service B, which the provider-1 server answers at
// "/dyndns/getip". So providerOne sees exactly two requests: the address check and then the
// update, with the address from B. The timeout of 400 ms bounds the cases where A never answers.
TEST(DdnscLoop, ServiceBStandsInForServiceA)
{
    struct Case {
        const char *name;
        bool listening;
        Reply reply;
    };
    const Case cases[] = {
        {"A not reachable", false, {}},
        {"A answers without an address", true, Reply::Text("HTTP/1.1 200 OK\r\n\r\n<html>maintenance</html>")},
        {"A names no valid address", true, Reply::Text(SvcAAnswer("999.1.1.1"))},
        {"A answers garbage", true, Reply::Text(Bytes("\x00\xff\x01\x02" "Current IP\x00"))},
        {"A's address lies beyond 4096 bytes", true, Reply::Text(std::string(5000, 'x') + SvcAAnswer("192.0.2.9"))},
        {"A accepts and never answers", true, Reply::Silent()},
        {"A closes without answering", true, Reply::Text("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DdnscHarness h;
        FakeHttpServer checkA(Always(c.reply));
        FakeHttpServer providerOne(
            ProviderOneWithGetIp(Reply::Text(SvcBAnswer("198.51.100.4")), Always(Reply::Text("good"))));
        Topology t;
        // Port 0 in Topology means nothing listens there, so the connection to A is refused.
        t.checkA = c.listening ? checkA.port() : 0;
        t.provider[1] = providerOne.port();
        t.timeoutMs = 400;
        h.WriteOverrides(t);

        const RunResult r = h.Run({"cam.example.net", "user", "pass", "600", "1", h.resultPath()});
        ASSERT_EQ(r.status, 0) << r.output;
        const auto requests = providerOne.Requests();
        ASSERT_EQ(requests.size(), 2u) << r.output;
        EXPECT_EQ(requests[0], CheckRequest("/dyndns/getip", ProviderHostName(1)));
        EXPECT_EQ(requests[1].rfind("GET /dyndns/update?hostname=cam.example.net&", 0), 0u) << requests[1];
        EXPECT_NE(r.output.find("web ip:198.51.100.4\n"), std::string::npos) << r.output;
        EXPECT_EQ(h.Result(), "good");
    }
}

// When neither service yields an address, each check reports the failure and skips the update. No
// result file is created at all. Every case has two checks, so two failure lines are expected.
TEST(DdnscLoop, NoAddressFromEitherServiceSkipsTheUpdate)
{
    struct Case {
        const char *name;
        bool listening;
        Reply a;
        Reply b;
    };
    const Case cases[] = {
        {"both unreachable", false, {}, {}},
        {"neither names an address", true, Reply::Text("HTTP/1.1 502 Bad Gateway\r\n\r\n"),
         Reply::Text("HTTP/1.1 200 OK\r\n\r\n1.2.3\r\n1.2.3.4.5\r\n-1.2.3.4\r\na.b.c.d\r\n")},
        {"addresses out of range", true, Reply::Text(SvcAAnswer("256.0.0.1")), Reply::Text(SvcBAnswer("999.1.1.1"))},
        {"oversized answers", true, Reply::Text(std::string(9000, '<')),
         Reply::Text(std::string(4090, '\n') + "10.0.0.1\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DdnscHarness h;
        FakeHttpServer checkA(Always(c.a));
        FakeHttpServer providerOne(ProviderOneWithGetIp(c.b, Always(Reply::Text("good"))));
        Topology t;
        t.checkA = c.listening ? checkA.port() : 0;
        t.provider[1] = c.listening ? providerOne.port() : 0;
        t.maxChecks = 2;
        h.WriteOverrides(t);

        const RunResult r = h.Run({"cam.example.net", "user", "pass", "60", "1", h.resultPath()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Count(r.output, "get web ip fail!\n"), 2u) << r.output;
        // providerOne still receives B's getip checks, so only its update requests must be absent.
        EXPECT_TRUE(UpdatesOnly(providerOne.Requests()).empty());
        EXPECT_FALSE(h.ResultExists());
    }
}

// maxChecks 0 sets no limit on the checks. Even with every connection refused, ddnsc keeps looping
// and must be stopped from outside; its status shows that it ended by SIGTERM.
TEST(DdnscLoop, FailuresNeverEndTheProgram)
{
    DdnscHarness h;
    Topology t;  // nothing listens anywhere
    t.maxChecks = 0;
    h.WriteOverrides(t);

    h.Start({"cam.example.net", "user", "pass", "60", "0", h.resultPath()});
    ASSERT_TRUE(vrtest::WaitUntil([&] { return h.process().CountOutput("get web ip fail!") >= 3; }, 10s))
        << h.process().Output();
    EXPECT_TRUE(h.process().running());
    EXPECT_EQ(h.process().Stop(), 128 + SIGTERM);
}

// The provider accepts the update and never answers, so after the 300 ms timeout ddnsc gives it up
// and judges by the name instead. When "localhost" already resolves to the web address, the result
// is "good"; otherwise it is "error". The bounds on the elapsed time show that the timeout is
// waited out once and not repeated.
TEST(DdnscLoop, SilentUpdateServerIsGivenUpAfterTheTimeOut)
{
    struct Case {
        const char *webIp;
        const char *result;  // "localhost" resolves to 127.0.0.1 only
    };
    const Case cases[] = {{"127.0.0.1", "good"}, {"203.0.113.9", "error"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.webIp);
        DdnscHarness h;
        FakeHttpServer checkA(Always(Reply::Text(SvcAAnswer(c.webIp))));
        FakeHttpServer provider(Always(Reply::Silent()));
        Topology t;
        t.checkA = checkA.port();
        t.provider[0] = provider.port();
        t.timeoutMs = 300;
        h.WriteOverrides(t);

        const RunResult r = h.Run({"localhost", "user", "pass", "600", "0", h.resultPath()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(provider.Requests().size(), 1u);
        EXPECT_EQ(h.Result(), c.result);
        EXPECT_GE(r.elapsed.count(), 300);
        EXPECT_LT(r.elapsed.count(), 5000);
    }
}

// The file is pre-filled with "good" to show that it is emptied before the update is sent. It
// stays empty while the silent provider holds the request, and gets the verdict only after the
// 3000 ms timeout.
TEST(DdnscLoop, ResultFileIsEmptyWhileAnUpdateRuns)
{
    DdnscHarness h;
    FakeHttpServer checkA(Always(Reply::Text(SvcAAnswer("203.0.113.9"))));
    FakeHttpServer provider(Always(Reply::Silent()));
    Topology t;
    t.checkA = checkA.port();
    t.provider[0] = provider.port();
    t.timeoutMs = 3000;
    t.maxChecks = 1;
    h.WriteOverrides(t);
    vrtest::WriteFile(h.resultPath(), "good");

    h.Start({"cam.example.net", "user", "pass", "600", "0", h.resultPath()});
    // The provider holds the update open: the previous outcome is gone already.
    ASSERT_TRUE(vrtest::WaitUntil([&] { return provider.Requests().size() == 1; }, 10s)) << h.process().Output();
    EXPECT_TRUE(h.ResultExists());
    EXPECT_EQ(h.Result(), "");
    ASSERT_TRUE(vrtest::WaitUntil([&] { return !h.process().running(); }, 10s)) << h.process().Output();
    EXPECT_EQ(h.Result(), "error");
}

// The result path lies under directories that do not exist. Two different addresses force two
// updates, and each one reports the open failure.
TEST(DdnscLoop, UnopenableResultFileStillUpdates)
{
    DdnscHarness h;
    FakeHttpServer checkA(InTurn({Reply::Text(SvcAAnswer("192.0.2.1")), Reply::Text(SvcAAnswer("192.0.2.2"))}));
    FakeHttpServer provider(Always(Reply::Text("good")));
    Topology t;
    t.checkA = checkA.port();
    t.provider[0] = provider.port();
    t.maxChecks = 2;
    h.WriteOverrides(t);

    const std::string result = (h.root() / "no" / "such" / "dir" / "result").string();
    const RunResult r = h.Run({"cam.example.net", "user", "pass", "60", "0", result});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(provider.Requests().size(), 2u);
    EXPECT_EQ(Count(r.output, "cannot open result file"), 2u) << r.output;
    // Both updates are made and judged; only their record in the file is missing.
    EXPECT_EQ(Count(r.output, "good (ret=0)"), 2u) << r.output;
}

}  // namespace
}  // namespace ddnsc_test

// ddnsc as a real process against fake servers: the command line, the update
// request of each provider type, how answers are judged, and refused updates.
#include <gtest/gtest.h>

#include <memory>

#include "ddns_base64.h"
#include "ddnsc_harness.h"

namespace ddnsc_test {
namespace {

constexpr const char *kAgentLine = "User-Agent: vr-update-3.0 (by varo)\r\n";

TEST(DdnscCommandLine, MissingArgumentsPrintUsageAndEndWithZero)
{
    const std::string rule(62, '=');
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"cam.example.net", "user", "pass", "600", "0"},  // result file missing
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args.size());
        DdnscHarness h;
        const RunResult r = h.Run(args);
        EXPECT_EQ(r.status, 0);
        const std::string expectedStart = rule + "\nParameter: [host] [user] [pass] [interval] [type] [file path]\n";
        EXPECT_EQ(r.output.rfind(expectedStart, 0), 0u) << r.output;
        for (int type = 0; type < 4; ++type) {
            EXPECT_NE(r.output.find("type " + std::to_string(type) + ": "), std::string::npos) << r.output;
        }
        EXPECT_NE(r.output.find("\ninterval: second\n" + rule + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("web ip"), std::string::npos) << "no check without arguments";
    }
}

TEST(DdnscUpdate, EachProviderTypeSendsItsRequest)
{
    struct Case {
        int type;
        const char *requestLine;
    };
    const Case cases[] = {
        {0, "GET /nic/update?hostname=cam.example.net&wildcard=NOCHG&mx=NOCHG&backmx=NOCHG HTTP/1.0\r\n"},
        {1, "GET /dyndns/update?hostname=cam.example.net&wildcard=OFF&backmx=NO&offline=NO HTTP/1.1\r\n"},
        {2, "GET /nic/update?hostname=cam.example.net&wildcard=OFF& HTTP/1.0\r\n"},
        {3, "GET /nic/update?hostname=cam.example.net HTTP/1.0\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        DdnscHarness h;
        FakeHttpServer checkA(Always(Reply::Text(SvcAAnswer("203.0.113.7"))));
        std::array<std::unique_ptr<FakeHttpServer>, 4> providers;
        Topology t;
        t.checkA = checkA.port();
        for (int i = 0; i < 4; ++i) {
            providers[i] = std::make_unique<FakeHttpServer>(Always(Reply::Text("good 203.0.113.7")));
            t.provider[i] = providers[i]->port();
        }
        h.WriteOverrides(t);

        // "Aladdin:open sesame" is the Basic credential example of HTTP itself.
        const RunResult r = h.Run({"cam.example.net", "Aladdin", "open sesame", "600", std::to_string(c.type),
                                   h.resultPath()});
        ASSERT_EQ(r.status, 0) << r.output;

        EXPECT_EQ(checkA.Requests(), std::vector<std::string>{CheckRequest("/", kCheckAHostName)});
        for (int i = 0; i < 4; ++i) {
            const auto requests = providers[i]->Requests();
            if (i != c.type) {
                EXPECT_TRUE(requests.empty()) << "provider " << i << " was asked";
                continue;
            }
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0], std::string(c.requestLine) + "Host: " + ProviderHostName(c.type) + "\r\n" +
                                       "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n" + kAgentLine +
                                       "\r\n");
        }
        EXPECT_EQ(h.Result(), "good");
        EXPECT_NE(r.output.find("web ip:203.0.113.7\n"), std::string::npos) << r.output;
    }
}

TEST(DdnscUpdate, AnswerDecidesTheResultFile)
{
    struct Case {
        const char *name;
        std::string answer;
        std::string host;
        std::string webIp;
        const char *result;
        const char *logLine;
    };
    const Case cases[] = {
        {"good", "good 203.0.113.7", "cam.example.net", "203.0.113.7", "good", "(ret=0)"},
        {"nochg", "nochg 203.0.113.7", "cam.example.net", "203.0.113.7", "good", "(ret=0)"},
        {"word in a full HTTP answer", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nnochg", "cam.example.net",
         "203.0.113.7", "good", "(ret=0)"},
        {"refusal", "badauth", "cam.example.net", "203.0.113.7", "error", "(ret=-5)"},
        {"binary garbage", Bytes("\x00\x01\xfe\xff\x7fgoo"), "cam.example.net", "203.0.113.7", "error",
         "(ret=-5)"},
        // Closing without an answer counts when the name already resolves to the address.
        {"empty, name points at us", "", "localhost", "127.0.0.1", "good", "(ret=0)"},
        {"empty, name points elsewhere", "", "localhost", "203.0.113.7", "error", "(ret=-1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DdnscHarness h;
        FakeHttpServer checkA(Always(Reply::Text(SvcAAnswer(c.webIp))));
        FakeHttpServer provider(Always(Reply::Text(c.answer)));
        Topology t;
        t.checkA = checkA.port();
        t.provider[3] = provider.port();
        h.WriteOverrides(t);

        const RunResult r = h.Run({c.host, "user", "pass", "600", "3", h.resultPath()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(provider.Requests().size(), 1u);
        EXPECT_EQ(h.Result(), c.result);
        EXPECT_NE(r.output.find(c.logLine), std::string::npos) << r.output;
    }
}

TEST(DdnscUpdate, RefusedUpdatesSendNothingAndWriteError)
{
    struct Case {
        const char *name;
        std::string host;
        std::string user;
        std::string pass;
        std::string type;
    };
    const Case cases[] = {
        {"unknown type 7", "cam.example.net", "user", "pass", "7"},
        {"negative type", "cam.example.net", "user", "pass", "-1"},
        {"type not a number", "cam.example.net", "user", "pass", "x"},
        {"empty user", "cam.example.net", "", "pass", "0"},
        {"empty host", "", "user", "pass", "0"},
        {"header injection in host", "cam.example.net\r\nX-Evil: 1", "user", "pass", "0"},
        {"space in host", "cam example", "user", "pass", "0"},
        {"user:password over 255 characters", "cam.example.net", std::string(200, 'u'), std::string(56, 'p'), "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DdnscHarness h;
        // Two checks with the same address: a refused update registers nothing,
        // so the second check tries (and fails) again.
        FakeHttpServer checkA(Always(Reply::Text(SvcAAnswer("203.0.113.7"))));
        FakeHttpServer provider(Always(Reply::Text("good")));
        Topology t;
        t.checkA = checkA.port();
        t.provider = {provider.port(), provider.port(), provider.port(), provider.port()};
        t.maxChecks = 2;
        h.WriteOverrides(t);

        const RunResult r = h.Run({c.host, c.user, c.pass, "60", c.type, h.resultPath()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(UpdatesOnly(provider.Requests()).empty());
        EXPECT_EQ(h.Result(), "error");
        EXPECT_EQ(Count(r.output, "error (ret=-1)"), 2u) << r.output;
    }
}

TEST(DdnscUpdate, LongCredentialIsSentWhole)
{
    // 254 characters joined: far beyond what fits a 128-byte Base64 buffer.
    const std::string user(120, 'u');
    const std::string pass = std::string(132, 'p') + "!";
    char encoded[512];
    ASSERT_GT(ddns_base64_encode((user + ":" + pass).c_str(), encoded, sizeof(encoded)), 0);

    DdnscHarness h;
    FakeHttpServer checkA(Always(Reply::Text(SvcAAnswer("203.0.113.7"))));
    FakeHttpServer provider(Always(Reply::Text("good")));
    Topology t;
    t.checkA = checkA.port();
    t.provider[0] = provider.port();
    h.WriteOverrides(t);

    const RunResult r = h.Run({"cam.example.net", user, pass, "600", "0", h.resultPath()});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto requests = provider.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nAuthorization: Basic " + std::string(encoded) + "\r\n"), std::string::npos)
        << requests[0];
    EXPECT_EQ(h.Result(), "good");
}

}  // namespace
}  // namespace ddnsc_test

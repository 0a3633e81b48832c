// Base64 of the credential and the reading of the services' answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ddns_base64.h"
#include "ddns_parse.h"

namespace {

// A string literal with the NUL bytes inside it.
template <size_t N>
std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

// A refusal maps to "<refused>", which no expected encoding equals.
std::string Encode(const std::string &text)
{
    char out[256];
    return ddns_base64_encode(text.c_str(), out, sizeof(out)) >= 0 ? std::string(out) : std::string("<refused>");
}

// One leftover input byte gives two '=' signs of padding; two leftover bytes give one.
TEST(DdnsBase64, KnownVectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"\xff\xfe\xfd", "//79"},  // high bytes use the last two symbols
        {"?>", "Pz4="},
    };
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(Encode(in), out) << in;
    }
}

// The return value is the length without the NUL. A buffer of 8 lacks room for that NUL, so the
// call is refused; the refusal writes only out[0] = '\0'. A null input or output is refused too.
TEST(DdnsBase64, OutputBufferBoundIsKept)
{
    // "foobar" needs 8 symbols and the NUL.
    char exact[9];
    EXPECT_EQ(ddns_base64_encode("foobar", exact, sizeof(exact)), 8);
    EXPECT_STREQ(exact, "Zm9vYmFy");

    char small[8 + 4];
    std::memset(small, '#', sizeof(small));
    EXPECT_EQ(ddns_base64_encode("foobar", small, 8), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(small[1], '#') << "nothing written beyond the refusal";

    EXPECT_EQ(ddns_base64_encode(nullptr, exact, sizeof(exact)), -1);
    EXPECT_EQ(ddns_base64_encode("x", nullptr, 0), -1);
}

int Dotted(const std::string &text, std::string &ip)
{
    char buf[16];
    const int r = ddns_parse_dotted(text.data(), text.size(), buf, sizeof(buf));
    ip = buf;
    return r;
}

TEST(DdnsParse, DottedAddress)
{
    struct Case {
        std::string text;
        const char *ip;  // nullptr: refused
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"255.255.255.255", "255.255.255.255"},
        {"0.0.0.0", "0.0.0.0"},
        {" \t192.0.2.1\r\n", "192.0.2.1"},
        {"010.001.000.009", "10.1.0.9"},
        {"999.1.1.1", nullptr},
        {"256.0.0.1", nullptr},
        {"1.2.3.256", nullptr},
        {"0001.2.3.4", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1..2.3", nullptr},
        {"-1.2.3.4", nullptr},
        {"+1.2.3.4", nullptr},
        {"1.2.3.4x", nullptr},
        {"1.2.3.4 5", nullptr},
        {"a.b.c.d", nullptr},
        {"", nullptr},
        {Bytes("1.2\0.3.4"), nullptr},
    };
    for (const Case &c : cases) {
        std::string ip;
        const int r = Dotted(c.text, ip);
        if (c.ip == nullptr) {
            EXPECT_EQ(r, -1) << c.text;
            EXPECT_EQ(ip, "") << c.text;
        } else {
            EXPECT_EQ(r, 0) << c.text;
            EXPECT_EQ(ip, c.ip) << c.text;
        }
    }
    char tiny[8];
    // The 15 characters need 16 bytes with the NUL; 8 are given.
    EXPECT_EQ(ddns_parse_dotted("192.168.100.200", 15, tiny, sizeof(tiny)), -1) << "output too small";
}

struct AnswerCase {
    const char *name;
    std::string answer;
    const char *ip;  // nullptr: no address
};

// The 'x' fill proves that the parser writes the terminating NUL itself on refusal.
void CheckAnswers(int (*parse)(const char *, size_t, char *, size_t), const std::vector<AnswerCase> &cases)
{
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        char ip[16];
        std::memset(ip, 'x', sizeof(ip));
        const int r = parse(c.answer.data(), c.answer.size(), ip, sizeof(ip));
        if (c.ip == nullptr) {
            EXPECT_EQ(r, -1);
            EXPECT_STREQ(ip, "");
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(ip, c.ip);
        }
    }
}

// The marker needs its colon and space. Only its first occurrence counts, and it is found past NUL
// bytes because the search uses the length given. The text after the marker, up to '<' or the line
// end, must be one address and nothing else, so trailing junk and a 5000-digit run are refused.
TEST(DdnsParse, ServiceAAnswer)
{
    CheckAnswers(ddns_parse_svc_a,
                 {
                     {"page", "HTTP/1.1 200 OK\r\n\r\n<html><body>Current IP Address: 203.0.113.7</body></html>",
                      "203.0.113.7"},
                     {"no tag after it", "Current IP Address: 203.0.113.7\r\n", "203.0.113.7"},
                     {"several: the first counts",
                      "Current IP Address: 192.0.2.1<br>Current IP Address: 192.0.2.2<br>", "192.0.2.1"},
                     {"NUL before the marker", Bytes("\0\0Current IP Address: 192.0.2.3<"), "192.0.2.3"},
                     {"no marker", "<html>It works</html>", nullptr},
                     {"marker without colon space", "Current IP Address:192.0.2.1<", nullptr},
                     {"empty", "", nullptr},
                     {"marker at the very end", "Current IP Address: ", nullptr},
                     {"out of range", "Current IP Address: 999.1.1.1<", nullptr},
                     {"text, not an address", "Current IP Address: unknown<", nullptr},
                     {"long run before '<'", "Current IP Address: " + std::string(5000, '1') + "<", nullptr},
                     {"trailing junk", "Current IP Address: 192.0.2.1; proxy 10.0.0.1<", nullptr},
                 });
}

TEST(DdnsParse, ServiceBAnswer)
{
    CheckAnswers(ddns_parse_svc_b,
                 {
                     {"plain", "198.51.100.4", "198.51.100.4"},
                     {"after HTTP head",
                      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 14\r\n\r\n198.51.100.4\r\n",
                      "198.51.100.4"},
                     {"several: the first counts", "HTTP/1.1 200 OK\r\n\r\n192.0.2.1\r\n192.0.2.2\r\n", "192.0.2.1"},
                     {"bare newlines", "x\n\n192.0.2.7\n", "192.0.2.7"},
                     {"leading zeros re-formatted", "\r\n010.000.002.001\r\n", "10.0.2.1"},
                     {"skips a bad line", "999.1.1.1\r\n192.0.2.8\r\n", "192.0.2.8"},
                     {"address inside a header", "HTTP/1.1 200 OK\r\nX-Ip: 192.0.2.1\r\n\r\n", nullptr},
                     {"out of range only", "HTTP/1.1 200 OK\r\n\r\n999.1.1.1\r\n", nullptr},
                     {"binary", Bytes("\x00\xff\r\n\x01.\x02.\x03.\x04"), nullptr},
                     {"empty", "", nullptr},
                 });
}

// A 0 means "good" or "nochg" was found anywhere in the answer, even past NUL bytes. The match is
// case-sensitive, and "goo" is not enough. An empty or null answer gives -4; any other answer
// without either word gives -5, 4096 NUL bytes included.
TEST(DdnsParse, UpdateAnswer)
{
    const std::pair<std::string, int> cases[] = {
        {"good 203.0.113.7", 0},
        {"nochg 203.0.113.7", 0},
        {"HTTP/1.1 200 OK\r\n\r\nnochg", 0},
        {Bytes("\0\0good"), 0},  // found past NUL bytes
        {"", -4},
        {"badauth", -5},
        {"nohost", -5},
        {"goo", -5},
        {"GOOD", -5},
        {std::string(4096, '\0'), -5},
    };
    for (const auto &[answer, expected] : cases) {
        EXPECT_EQ(ddns_parse_update_answer(answer.data(), answer.size()), expected) << answer;
    }
    EXPECT_EQ(ddns_parse_update_answer(nullptr, 0), -4);
}

// Up to 253 letters, digits, '.', '-' and '_' are accepted. Spaces, CR/LF, '&', '/' and non-ASCII
// bytes are refused, since the name goes into the update request line after "hostname=".
TEST(DdnsParse, HostNames)
{
    const std::pair<std::string, int> cases[] = {
        {"cam.example.net", 1},
        {"my-cam_01.dyn.example", 1},
        {"localhost", 1},
        {std::string(253, 'a'), 1},
        {std::string(254, 'a'), 0},
        {"", 0},
        {"cam example", 0},
        {"cam.example.net\r\nX-Evil: 1", 0},
        {"cam&mx=evil", 0},
        {"cam/../x", 0},
        {"c\xc3\xa4m", 0},
    };
    for (const auto &[host, ok] : cases) {
        EXPECT_EQ(ddns_is_host_name(host.data(), host.size()), ok) << host;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/vr_base64.h"

namespace {

std::string Encode(const std::string &in)
{
    char out[256];
    const int n = base64Encode(in.data(), static_cast<int>(in.size()), out, sizeof(out));
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
}

TEST(Base64Encode, KnownVectors)
{
    struct Case {
        std::string in;
        const char *out;
    } cases[] = {
        // The test vectors of RFC 4648, covering no, one and two padding characters.
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // The last two characters of the alphabet and bytes with the top bit set.
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string("\x00\x00\x00\xff", 4), "AAAA/w=="},
        // A login text as clients send it.
        {"admin:12345", "YWRtaW46MTIzNDU="},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Encode(c.in), c.out) << "input of " << c.in.size() << " bytes";
    }
}

TEST(Base64Encode, WritesNothingBeyondTheOutputBuffer)
{
    const std::string in = "foobar!";  // 12 characters of text + NUL
    ASSERT_EQ(VR_BASE64_ENCODED_SIZE(7), 13);

    char out[16];
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(base64Encode(in.data(), 7, out, 13), 12);
    EXPECT_STREQ(out, "Zm9vYmFyIQ==");
    EXPECT_EQ(out[13], '#');

    // One byte short: refused, and only an empty string is left behind.
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(base64Encode(in.data(), 7, out, 12), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[1], '#');

    // A length whose encoded size overflows an int is refused before any input is read.
    EXPECT_EQ(base64Encode(in.data(), INT_MAX, out, sizeof(out)), -1);

    struct Case {
        const char *what;
        const char *in;
        int inLen;
        char *out;
        int outSize;
    } bad[] = {
        {"missing input", nullptr, 3, out, 16},
        {"negative length", "abc", -1, out, 16},
        {"missing output", "abc", 3, nullptr, 16},
        {"empty output", "abc", 3, out, 0},
    };
    for (const Case &c : bad) {
        std::memset(out, '#', sizeof(out));
        EXPECT_EQ(base64Encode(c.in, c.inLen, c.out, c.outSize), -1) << c.what;
        EXPECT_EQ(out[0], c.outSize > 0 && c.out != nullptr ? '\0' : '#') << c.what;
    }
    // Nothing to encode from a missing input of length 0 is fine.
    EXPECT_EQ(base64Encode(nullptr, 0, out, 1), 0);
    EXPECT_STREQ(out, "");
}

}  // namespace

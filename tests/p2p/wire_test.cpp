// The wire building blocks: the hash behind the key proofs, the frame head
// checks and the address syntax.
#include <gtest/gtest.h>

#include <string>

#include "p2pt/handshake.h"
#include "p2pt/sha256.h"
#include "p2pt/wire.h"

namespace {

namespace wire = p2pt::wire;

// Hex turns bytes into lowercase hex, two characters per byte with the high nibble first. For
// example, 0xab gives kDigits[10] then kDigits[11], which is "ab".
std::string Hex(const uint8_t *p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

TEST(Sha256, KnownDigests)
{
    struct Case {
        std::string input;
        const char *digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Two blocks, with the length spilling into the second.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Case &c : cases) {
        uint8_t out[32];
        // A fresh hasher for each case, so nothing buffered by one case leaks into the next.
        p2pt::Sha256 h;
        // Fed in uneven pieces to cover the block buffering.
        for (size_t i = 0; i < c.input.size(); i += 7) {
            // The min clamps the last piece, so 1000 bytes go in as 142 pieces of 7 and one of 6.
            // Seven does not divide the 64-byte block, so pieces straddle block boundaries. The
            // empty input never calls Update and checks Final on its own.
            h.Update(c.input.data() + i, std::min<size_t>(7, c.input.size() - i));
        }
        h.Final(out);
        // Prints the input size rather than the input, which keeps the 1000-byte case readable.
        EXPECT_EQ(Hex(out, 32), c.digest) << c.input.size() << " bytes";
    }
}

TEST(Sha256, HmacKnownValues)
{
    struct Case {
        std::string key;
        std::string data;
        const char *mac;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than a block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case &c : cases) {
        uint8_t out[32];
        // HmacSha256 takes an array of spans plus a count. One span here makes the result an HMAC
        // over the whole message.
        const p2pt::ByteSpan part{c.data.data(), c.data.size()};
        p2pt::HmacSha256(c.key.data(), c.key.size(), &part, 1, out);
        EXPECT_EQ(Hex(out, 32), c.mac) << c.data;
    }
}

TEST(WireProof, DependsOnKeyNoncesUidAndSession)
{
    // Only the first byte of each nonce is set: dn is 1 followed by zeros, and cn is 2 followed by
    // zeros. So cn[15] starts at 0.
    uint8_t dn[16] = {1}, cn[16] = {2};
    char uid[64] = "CAM-1";
    uint8_t base[32], other[32];
    wire::ClientProof("key", dn, cn, uid, base);
    // Keys one letter apart must give different proofs.
    wire::ClientProof("kez", dn, cn, uid, other);
    EXPECT_FALSE(wire::ProofEqual(base, other));
    cn[15] = 9;
    wire::ClientProof("key", dn, cn, uid, other);
    EXPECT_FALSE(wire::ProofEqual(base, other));
    // Putting cn[15] back to 0 restores the exact inputs of base. The equality that follows shows
    // the proof is a pure function of its inputs, with nothing random mixed in.
    cn[15] = 0;
    wire::ClientProof("key", dn, cn, uid, other);
    EXPECT_TRUE(wire::ProofEqual(base, other));
    // The device's answer is bound to the session it names and differs from the client's proof.
    uint8_t d1[32], d2[32];
    wire::DeviceProof("key", dn, cn, uid, 7, d1);
    wire::DeviceProof("key", dn, cn, uid, 8, d2);
    EXPECT_FALSE(wire::ProofEqual(d1, d2));
    // With the same key, nonces and uid, the device's proof must still differ from the client's,
    // so one cannot be replayed as the other.
    EXPECT_FALSE(wire::ProofEqual(d1, base));
}

TEST(WireHead, RejectsWhatNoPeerMaySend)
{
    struct Case {
        uint8_t bytes[8];
        bool ok;
    };
    // By these cases, byte 0 is the kind (only 1 passes), byte 1 the channel (7 passes, 8 does
    // not), bytes 2 and 3 must be zero, and the remaining bytes carry the length.
    const Case cases[] = {
        {{1, 0, 0, 0, 10, 0, 0, 0}, true},
        {{1, 7, 0, 0, 0, 0, 0x10, 0}, true},
        {{2, 0, 0, 0, 10, 0, 0, 0}, false},  // unknown kind
        {{0, 0, 0, 0, 10, 0, 0, 0}, false},
        {{1, 8, 0, 0, 10, 0, 0, 0}, false},  // no such channel
        {{1, 0, 1, 0, 10, 0, 0, 0}, false},  // reserved bits set
        {{1, 0, 0, 0x80, 10, 0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        wire::FrameHead head;
        // Prints kind and channel to identify the failing case.
        EXPECT_EQ(wire::DecodeHead(c.bytes, &head), c.ok) << int(c.bytes[0]) << "/" << int(c.bytes[1]);
    }
    uint8_t enc[8];
    // A length with four distinct byte values catches any byte order mix-up between encoding and
    // decoding.
    wire::EncodeHead(enc, 5, 0x01020304);
    wire::FrameHead head;
    // ASSERT, because the field checks below are meaningless on a refused head.
    ASSERT_TRUE(wire::DecodeHead(enc, &head));
    EXPECT_EQ(head.chn, 5);
    EXPECT_EQ(head.len, 0x01020304u);
}

TEST(WireAddress, Syntax)
{
    struct Case {
        const char *text;
        bool passive;
        const char *formatted;  // nullptr: refused
    };
    const Case cases[] = {
        {"127.0.0.1:6000", false, "127.0.0.1:6000"},
        {"0.0.0.0:0", true, "0.0.0.0:0"},
        {"*:6000", true, "0.0.0.0:6000"},
        {":6000", false, "127.0.0.1:6000"},
        {"[::1]:6000", false, "[::1]:6000"},
        {"localhost:80", false, "127.0.0.1:80"},
        {"", true, nullptr},
        {"127.0.0.1", true, nullptr},
        {"127.0.0.1:", true, nullptr},
        {"127.0.0.1:65536", true, nullptr},
        {"127.0.0.1:6x", true, nullptr},
        {"127.0.0.1:-1", true, nullptr},
        {"::1:6000", true, nullptr},  // IPv6 needs brackets
        {"[::1]6000", true, nullptr},
        {"no-such-host.invalid:80", false, nullptr},
    };
    for (const Case &c : cases) {
        wire::Address addr;
        std::string why;
        const int rc = wire::ParseAddress(c.text, c.passive, &addr, &why);
        if (c.formatted == nullptr) {
            EXPECT_NE(rc, 0) << c.text;
            // A refusal must also explain itself in why.
            EXPECT_FALSE(why.empty()) << c.text;
        } else {
            // ASSERT, so FormatAddress never reads an address that was not filled; why is printed
            // to show the cause.
            ASSERT_EQ(rc, 0) << c.text << ": " << why;
            // FormatAddress reads the family from the sockaddr, which is why IPv6 comes back in
            // brackets.
            EXPECT_EQ(wire::FormatAddress(reinterpret_cast<const sockaddr *>(&addr.sa)), c.formatted) << c.text;
        }
    }
}

}  // namespace

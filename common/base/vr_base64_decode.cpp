/*
 * Decodes strict Base64 four characters at a time into a caller's buffer. It rejects a length that
 * is not a multiple of four, characters outside the alphabet, and padding anywhere but the end;
 * Sextet maps each character to its 6-bit value.
 */
#include "base/vr_base64_decode.h"

namespace {

// Value of a Base64 character, -1 for anything else.
int Sextet(char c)
{
    // Values follow the alphabet order: 'A'..'Z' give 0..25, 'a'..'z' give 26..51, digits give
    // 52..61.
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    return c == '/' ? 63 : -1;
}

}  // namespace

int VR_Base64Decode(const char *text, size_t len, char *out, size_t outSize)
{
    if (out == nullptr || outSize == 0) {
        return -1;
    }
    out[0] = '\0';
    if (text == nullptr || len % 4 != 0) {
        return -1;
    }
    size_t n = 0;
    for (size_t i = 0; i < len; i += 4) {
        // Only the last group is checked for padding; a '=' in any earlier group reaches Sextet,
        // gets -1 and rejects the text, and so does "x=x=".
        const bool last = i + 4 == len;
        // Padding may only end the text: "xx==" or "xxx=".
        const size_t pad = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
        int v[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4 - pad; ++k) {
            v[k] = Sextet(text[i + k]);
            if (v[k] < 0) {
                out[0] = '\0';
                return -1;
            }
        }
        const unsigned group = static_cast<unsigned>(v[0]) << 18 | static_cast<unsigned>(v[1]) << 12 |
                               static_cast<unsigned>(v[2]) << 6 | static_cast<unsigned>(v[3]);
        const size_t bytes = 3 - pad;
        // Each group's bytes plus the final NUL must fit: 8 characters ending in one '=' decode to
        // 5 bytes and need outSize 6.
        if (n + bytes + 1 > outSize) {
            out[0] = '\0';
            return -1;
        }
        for (size_t k = 0; k < bytes; ++k) {
            out[n++] = static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
        }
    }
    out[n] = '\0';
    return static_cast<int>(n);
}

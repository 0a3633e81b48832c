/*
 * Encodes a NUL-terminated string as Base64 into a caller's buffer: it checks that the whole
 * result fits first, then turns each full group of three bytes into four symbols and pads a final
 * one- or two-byte group with '='.
 */
#include "ddns_base64.h"

#include <cstring>

extern "C" int ddns_base64_encode(const char *text, char *out, size_t size)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (out == nullptr || size == 0) {
        return -1;
    }
    out[0] = '\0';
    if (text == nullptr) {
        return -1;
    }
    const size_t len = std::strlen(text);
    const size_t need = DDNS_BASE64_LEN(len);
    // One byte beyond need is kept for the NUL. Five input bytes need ((5+2)/3)*4 = 8 symbols, so
    // size must be at least 9.
    if (need >= size) {
        return -1;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    char *o = out;
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 0x3F];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        *o++ = kAlphabet[(v >> 6) & 0x3F];
        *o++ = kAlphabet[v & 0x3F];
    }
    if (i < len) {
        // One or two bytes are left: they fill two or three symbols, '=' pads to four.
        const bool two = (i + 1 < len);
        const unsigned v = (in[i] << 16) | (two ? in[i + 1] << 8 : 0);
        *o++ = kAlphabet[(v >> 18) & 0x3F];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        *o++ = two ? kAlphabet[(v >> 6) & 0x3F] : '=';
        *o++ = '=';
    }
    *o = '\0';
    return static_cast<int>(o - out);
}

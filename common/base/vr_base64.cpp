/*
 * Encodes bytes as standard Base64 with '=' padding into a caller's buffer as NUL-terminated text,
 * checking the whole size before writing anything past out[0].
 */
#include "base/vr_base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

extern "C" int base64Encode(const char *in, int inLen, char *out, int outSize)
{
    if (out == nullptr || outSize <= 0) {
        return -1;
    }
    // Emptied first, so every later failure leaves a terminated empty string.
    out[0] = '\0';
    if (inLen < 0 || (in == nullptr && inLen > 0)) {
        return -1;
    }
    // Computed in 64 bits: four characters per started group of three bytes.
    const int64_t textLen = (static_cast<int64_t>(inLen) + 2) / 3 * 4;
    // The text must fit with its NUL: 4 input bytes give textLen 8, so outSize must be at least 9.
    if (textLen + 1 > outSize) {
        return -1;
    }

    const auto *src = reinterpret_cast<const unsigned char *>(in);
    char *dst = out;
    int i = 0;
    for (; inLen - i >= 3; i += 3) {
        const uint32_t v = (uint32_t{src[i]} << 16) | (uint32_t{src[i + 1]} << 8) | src[i + 2];
        *dst++ = kAlphabet[(v >> 18) & 0x3F];
        *dst++ = kAlphabet[(v >> 12) & 0x3F];
        *dst++ = kAlphabet[(v >> 6) & 0x3F];
        *dst++ = kAlphabet[v & 0x3F];
    }
    // One or two bytes remain and the missing low bytes stay zero, so rest 1 yields two characters
    // and '==', and rest 2 yields three characters and '='.
    const int rest = inLen - i;
    if (rest > 0) {
        uint32_t v = uint32_t{src[i]} << 16;
        if (rest == 2) {
            v |= uint32_t{src[i + 1]} << 8;
        }
        *dst++ = kAlphabet[(v >> 18) & 0x3F];
        *dst++ = kAlphabet[(v >> 12) & 0x3F];
        *dst++ = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
        *dst++ = '=';
    }
    *dst = '\0';
    return static_cast<int>(textLen);
}

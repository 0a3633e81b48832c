/*
 * Checks a login body made of a little-endian 32-bit user index followed by text. The text must
 * equal the Base64 form of "name:password" built from that user's cache entry.
 */
#include "registry/client_login.h"

#include <cstdio>
#include <cstring>

#include "base/vr_base64.h"
#include "base/vr_le.h"
#include "config/vr_config.h"

int VR_Platform_UserPasswd_Check(const unsigned char *body, uint32_t len)
{
    if (body == nullptr) {
        puts("pRespond is null");
        return -1;
    }
    if (len < 4) {
        return -1;
    }
    const uint32_t index = vr::GetLe32(body);
    if (index > 2) {
        return -1;
    }
    // %.*s bounds each field by its array size, so an unterminated name or password is never read
    // past its array.
    char joined[128];
    (void)std::snprintf(joined, sizeof(joined), "%.*s:%.*s", static_cast<int>(sizeof(sUserInfo[index].strUsernm)),
                        sUserInfo[index].strUsernm, static_cast<int>(sizeof(sUserInfo[index].strPasswd)),
                        sUserInfo[index].strPasswd);
    char encoded[128];
    if (base64Encode(joined, static_cast<int>(std::strlen(joined)), encoded, sizeof(encoded)) < 0) {
        return -1;
    }
    // The client's text ends at its terminator or at the end of the body.
    const char *text = reinterpret_cast<const char *>(body + 4);
    // The client's text is bounded by the body. Example: a 20-byte body with no terminator gives
    // 16 characters to compare.
    const size_t textLen = strnlen(text, len - 4);
    const size_t encLen = std::strlen(encoded);
    return (textLen == encLen && std::memcmp(text, encoded, encLen) == 0) ? 0 : -1;
}

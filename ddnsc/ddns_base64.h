/* Base64 for the HTTP Basic credential of the update requests. */
#ifndef DDNS_BASE64_H
#define DDNS_BASE64_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the Base64 text of len input bytes, without the terminating NUL. */
#define DDNS_BASE64_LEN(len) ((((len) + 2) / 3) * 4)

/* Writes the standard Base64 form (RFC 4648 alphabet, '=' padding, no line breaks)
 * of the NUL-terminated text into out, NUL-terminated. Returns the length of the
 * encoded text, or -1 when out is too small (out then holds an empty string). */
int ddns_base64_encode(const char *text, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif

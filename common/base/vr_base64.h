/* Base64 with the standard alphabet, "=" padding and no line breaks. */
#ifndef VR_BASE64_H
#define VR_BASE64_H

#ifdef __cplusplus
extern "C" {
#endif

/* Space base64Encode needs for inLen input bytes, terminating NUL included. */
#define VR_BASE64_ENCODED_SIZE(inLen) ((((inLen) + 2) / 3) * 4 + 1)

/* Encodes inLen bytes of in into out as a NUL-terminated text.
 * Returns the text length (without the NUL), or -1 when an argument is missing or
 * negative or when out (outSize bytes) cannot hold the text and its NUL; out then
 * holds an empty string if it has room for one. */
int base64Encode(const char *in, int inLen, char *out, int outSize);

#ifdef __cplusplus
}
#endif

#endif

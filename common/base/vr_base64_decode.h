// Strict Base64 decoding (standard alphabet, "=" padding, no line breaks) of
// text that comes from clients.
#pragma once

#include <cstddef>

// Decodes the len characters at text into out (outSize bytes) and terminates
// it. Returns the number of decoded bytes, or -1 when the text is not Base64
// (wrong length, a character outside the alphabet, misplaced padding) or the
// result and its NUL do not fit into out (out then holds an empty string).
int VR_Base64Decode(const char *text, size_t len, char *out, size_t outSize);

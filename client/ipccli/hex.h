// Hexadecimal text for ipccli: command codes and bodies in, dumps out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ipccli {

// "0x1001" or "1001" (always hexadecimal). False for anything else or > 32 bits.
bool ParseCode(const std::string &text, uint32_t *code);
// Pairs of hex digits, optionally separated by ":" or blanks; "-" alone is an empty body.
bool ParseHexBytes(const std::string &text, std::vector<uint8_t> *out);
// Lines of "offset  hex bytes  text".
void DumpHex(FILE *out, const std::vector<uint8_t> &data);

}  // namespace ipccli

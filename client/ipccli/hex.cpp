/*
 * Turns hexadecimal text from the command line into command codes and request bodies, and prints
 * bodies as a hex dump. Nibble maps one digit of either case, and both parsers build their values
 * from it four bits at a time.
 */
#include "hex.h"

#include <cctype>

namespace ipccli {
namespace {

int Nibble(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool ParseCode(const std::string &text, uint32_t *code)
{
    // rfind with position 0 is a prefix test. "0x1001" starts at index 2 and gives 0x1001; "0x"
    // alone leaves no digits and fails; at most eight digits keeps every shift within 32 bits.
    size_t i = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
    if (i == text.size() || text.size() - i > 8) {
        return false;
    }
    uint32_t v = 0;
    for (; i < text.size(); ++i) {
        const int n = Nibble(text[i]);
        if (n < 0) {
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(n);
    }
    *code = v;
    return true;
}

bool ParseHexBytes(const std::string &text, std::vector<uint8_t> *out)
{
    out->clear();
    // "-" is the only way to ask for an empty body, since empty output fails below.
    if (text == "-") {
        return true;
    }
    // high holds the first digit of a pair still waiting for its second, or -1.
    int high = -1;
    for (const char c : text) {
        // Separators may only fall between whole bytes: "12:34" passes, "1:234" fails.
        if (c == ':' || c == ' ') {
            if (high >= 0) {
                return false;  // a separator inside a byte
            }
            continue;
        }
        const int n = Nibble(c);
        if (n < 0) {
            return false;
        }
        if (high < 0) {
            high = n;
        } else {
            out->push_back(static_cast<uint8_t>((high << 4) | n));
            high = -1;
        }
    }
    // An odd digit count leaves high set: "abc" gives 0xab, then 'c' is left over, so false; text
    // of only separators yields no bytes and also fails.
    return high < 0 && !out->empty();
}

void DumpHex(FILE *out, const std::vector<uint8_t> &data)
{
    for (size_t off = 0; off < data.size(); off += 16) {
        std::fprintf(out, "%04zx ", off);
        std::string text;
        // A short last line is padded with three blanks per missing byte so its text column lines
        // up with the others.
        for (size_t i = off; i < off + 16; ++i) {
            if (i < data.size()) {
                std::fprintf(out, " %02x", data[i]);
                // data[i] is 0 to 255 as an int, which isprint accepts; other bytes show as '.'.
                text += std::isprint(data[i]) ? static_cast<char>(data[i]) : '.';
            } else {
                std::fputs("   ", out);
            }
        }
        std::fprintf(out, "  %s\n", text.c_str());
    }
}

}  // namespace ipccli

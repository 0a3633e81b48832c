/*
 * Pulls IPv4 addresses out of the text answers of address-check services and judges update
 * answers. Every function works on a length-bounded view, so input need not be NUL-terminated.
 * Address extraction goes through ddns_parse_dotted, which validates strictly and writes the
 * canonical dotted form.
 */
#include "ddns_parse.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kSvcAMarker = "Current IP Address: ";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only space, tab, CR and LF are stripped, so a line ending in CRLF still parses.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view View(const char *text, size_t len)
{
    return text != nullptr ? std::string_view(text, len) : std::string_view();
}

}  // namespace

extern "C" int ddns_parse_dotted(const char *text, size_t len, char *ip, size_t size)
{
    if (ip == nullptr || size == 0) {
        return -1;
    }
    ip[0] = '\0';
    const std::string_view s = Trim(View(text, len));
    int part[4] = {0, 0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= s.size() || s[pos] != '.') {
                return -1;
            }
            ++pos;
        }
        size_t digits = 0;
        int value = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // The digit count stops at three before the value check, so "1234" is refused and
            // value never passes 999.
            if (++digits > 3) {
                return -1;
            }
            value = value * 10 + (s[pos] - '0');
            ++pos;
        }
        if (digits == 0 || value > 255) {
            return -1;
        }
        part[i] = value;
    }
    if (pos != s.size()) {
        return -1;
    }
    const int n = std::snprintf(ip, size, "%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
    // The longest canonical form is 15 characters, so a size of DDNS_IP_SIZE always fits; a
    // shorter buffer leaves ip empty.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        ip[0] = '\0';
        return -1;
    }
    return 0;
}

extern "C" int ddns_parse_svc_a(const char *answer, size_t len, char *ip, size_t size)
{
    if (ip != nullptr && size > 0) {
        ip[0] = '\0';
    }
    std::string_view s = View(answer, len);
    const size_t at = s.find(kSvcAMarker);
    if (at == std::string_view::npos) {
        return -1;
    }
    s.remove_prefix(at + kSvcAMarker.size());
    return ddns_parse_dotted(s.data(), s.substr(0, s.find('<')).size(), ip, size);
}

extern "C" int ddns_parse_svc_b(const char *answer, size_t len, char *ip, size_t size)
{
    if (ip != nullptr && size > 0) {
        ip[0] = '\0';
    }
    std::string_view s = View(answer, len);
    while (!s.empty()) {
        const size_t end = s.find('\n');
        const std::string_view line = s.substr(0, end);
        // The first line that is a valid address wins; a last line without '\n' is tried as well.
        if (ddns_parse_dotted(line.data(), line.size(), ip, size) == 0) {
            return 0;
        }
        if (end == std::string_view::npos) {
            break;
        }
        s.remove_prefix(end + 1);
    }
    return -1;
}

extern "C" int ddns_parse_update_answer(const char *answer, size_t len)
{
    const std::string_view s = View(answer, len);
    if (s.empty()) {
        return -4;
    }
    // A match anywhere counts, so "good" or "nochg" inside a longer answer gives 0. Empty gives
    // -4, and anything else gives -5.
    if (s.find("good") != std::string_view::npos || s.find("nochg") != std::string_view::npos) {
        return 0;
    }
    return -5;
}

extern "C" int ddns_is_host_name(const char *text, size_t len)
{
    if (text == nullptr || len == 0 || len > DDNS_HOST_MAX) {
        return 0;
    }
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
        // Only the characters are checked, not label structure, so "..", or a leading or trailing
        // hyphen, still passes.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) {
            return 0;
        }
    }
    return 1;
}

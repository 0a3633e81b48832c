// sdcardgen: fills an SD card directory with a month of recordings made from the
// sample media, for tests, benchmarks and the demo. See README.md.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/vr_path.h"
#include "month_generator.h"

namespace {

// Prints the option list to stdout; main calls it for --help and for an unknown option.
void Usage()
{
    std::puts(
        "usage: sdcardgen [--root DIR] [--media DIR] [--month YYYY-MM] [--per-day N] [--seed N]\n"
        "                 [--days LIST] [--format avi|264|mixed] [--seconds N]\n"
        "                 [--stream main|sub|third] [--audio g711|g726] [--no-midnight]\n"
        "  --root     IPC root; recordings go to ROOT/tmpfs/sd (default: the IPC root)\n"
        "  --media    directory of the sample media (default: tests/data of the source tree)\n"
        "  --month    month to fill (default: the current month)\n"
        "  --per-day  recordings per filled day (default 20)\n"
        "  --seed     seed of the layout: days, start times, event types, formats (default 1)\n"
        "  --days     days to fill, e.g. 1,2,5..9 (default: about three quarters, by seed)\n"
        "  --format   file format of the recordings (default mixed)\n"
        "  --seconds  media time of each recording (default 4)\n"
        "  --stream   sample stream (default sub)\n"
        "  --audio    audio codec (default g711)\n"
        "  --no-midnight  no recording runs past midnight");
}

bool ParseUint(const char *text, uint32_t max, uint32_t &out)
{
    char *end = nullptr;
    errno = 0;
    // Parses base 10 only. It fails on empty text, trailing characters, overflow (errno set), a
    // leading minus sign that strtoul would otherwise wrap, or a value above max.
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > max) {
        return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// "1,2,5..9" -> 1 2 5 6 7 8 9
bool ParseDays(const std::string &text, std::vector<int> &days)
{
    size_t pos = 0;
    // Items are split at commas. The loop runs once past the last comma so the final item is read;
    // a trailing or doubled comma yields an empty item, and ParseUint rejects it.
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const size_t dots = item.find("..");
        uint32_t first = 0;
        uint32_t last = 0;
        // Days here range over 0..31. Duplicates such as "1,1" are appended twice, and days add to
        // whatever the vector already holds.
        if (dots == std::string::npos) {
            if (!ParseUint(item.c_str(), 31, first)) {
                return false;
            }
            last = first;
        } else if (!ParseUint(item.substr(0, dots).c_str(), 31, first) ||
                   !ParseUint(item.substr(dots + 2).c_str(), 31, last) || last < first) {
            return false;
        }
        for (uint32_t d = first; d <= last; ++d) {
            days.push_back(static_cast<int>(d));
        }
        pos = comma + 1;
    }
    // Empty text fails earlier, because its single empty item is rejected.
    return !days.empty();
}

std::string DefaultMediaDir()
{
    char exe[PATH_MAX] = {};
    // readlink adds no terminator, so the first n bytes are used as the path. If readlink fails,
    // the relative "tests/data" is used.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        return "tests/data";
    }
    std::string dir(exe, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));  // build/<preset>/bin
    // Example: /src/build/dev/bin/sdcardgen becomes /src/build/dev/bin/../../../tests/data, which
    // is /src/tests/data.
    return dir + "/../../../tests/data";
}

}  // namespace

int main(int argc, char **argv)
{
    // Line buffering makes each output line appear as soon as it ends, even when stdout is a pipe
    // or a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string root;
    std::string mediaDir = DefaultMediaDir();
    std::string stream = "sub";
    uint32_t audio = vrrec::kAudioG711;
    vrrec::MonthPlan plan;
    {
        // The current local month is the default; --month overrides it.
        const time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        plan.year = local.tm_year + 1900;
        plan.month = local.tm_mon + 1;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // --help and --no-midnight take no value. Every other option consumes the next argument,
        // and a missing one exits with 2.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (opt == "--help" || opt == "-h") {
            Usage();
            return 0;
        }
        if (opt == "--no-midnight") {
            plan.spanMidnight = false;
            continue;
        }
        if (value == nullptr) {
            std::fprintf(stderr, "sdcardgen: %s needs a value\n", opt.c_str());
            return 2;
        }
        ++i;
        if (opt == "--root") {
            root = value;
        } else if (opt == "--media") {
            mediaDir = value;
        } else if (opt == "--month") {
            int year = 0;
            int month = 0;
            char tail = 0;
            // Exactly two conversions are required; a third means trailing text, so "2026-11x"
            // gives 3 and is rejected.
            ok = std::sscanf(value, "%d-%d%c", &year, &month, &tail) == 2 && year >= 1970 && year <= 9999 &&
                 month >= 1 && month <= 12;
            // These are assigned even when the value is invalid, but a false ok exits before they
            // are used.
            plan.year = year;
            plan.month = month;
        } else if (opt == "--per-day") {
            // --per-day and --seconds both accept 1..kSecondsPerDay.
            ok = ParseUint(value, vrrec::kSecondsPerDay, plan.perDay) && plan.perDay > 0;
        } else if (opt == "--seed") {
            ok = ParseUint(value, UINT32_MAX, plan.seed);
        } else if (opt == "--days") {
            ok = ParseDays(value, plan.days);
        } else if (opt == "--format") {
            const std::string f = value;
            ok = f == "avi" || f == "264" || f == "mixed";
            plan.format = f == "avi" ? vrrec::FormatMix::kAvi
                                     : (f == "264" ? vrrec::FormatMix::kH264 : vrrec::FormatMix::kMixed);
        } else if (opt == "--seconds") {
            ok = ParseUint(value, vrrec::kSecondsPerDay, plan.seconds) && plan.seconds > 0;
        } else if (opt == "--stream") {
            // The stream name is not checked here; LoadSampleMedia rejects anything other than
            // main, sub or third.
            stream = value;
        } else if (opt == "--audio") {
            const std::string a = value;
            ok = a == "g711" || a == "g726";
            audio = a == "g726" ? vrrec::kAudioG726 : vrrec::kAudioG711;
        } else {
            std::fprintf(stderr, "sdcardgen: unknown option %s\n", opt.c_str());
            Usage();
            return 2;
        }
        // Exit code 2 marks command-line errors, while 1 marks failures in loading the media or
        // generating the month.
        if (!ok) {
            std::fprintf(stderr, "sdcardgen: bad value for %s: %s\n", opt.c_str(), value);
            return 2;
        }
    }

    char sdRoot[PATH_MAX];
    // Without --root, the SD path is built under the IPC root by VR_MakePath. With --root it is
    // ROOT/tmpfs/sd, and an snprintf result of sizeof sdRoot or more means the path was cut off.
    if (root.empty()) {
        if (VR_MakePath(sdRoot, sizeof sdRoot, "tmpfs/sd") != 0) {
            std::fprintf(stderr, "sdcardgen: IPC root path too long\n");
            return 1;
        }
    } else if (std::snprintf(sdRoot, sizeof sdRoot, "%s/tmpfs/sd", root.c_str()) >=
               static_cast<int>(sizeof sdRoot)) {
        std::fprintf(stderr, "sdcardgen: root path too long\n");
        return 2;
    }

    vrrec::SampleMedia media;
    std::string error;
    // The media is loaded once and passed to GenerateMonth for the whole month.
    if (!vrrec::LoadSampleMedia(mediaDir, stream, audio, media, error)) {
        std::fprintf(stderr, "sdcardgen: %s\n", error.c_str());
        return 1;
    }
    vrrec::MonthReport report;
    if (vrrec::GenerateMonth(sdRoot, media, plan, &report, &error) != 0) {
        std::fprintf(stderr, "sdcardgen: %s\n", error.c_str());
        return 1;
    }
    // The summary comes from the report GenerateMonth filled in: the number of filled days, the
    // number of recordings and the total bytes.
    std::printf("sdcardgen: %04d-%02d: %zu days, %u recordings, %llu bytes in %s\n", plan.year, plan.month,
                report.days.size(), report.recordings, static_cast<unsigned long long>(report.bytes), sdRoot);
    return 0;
}

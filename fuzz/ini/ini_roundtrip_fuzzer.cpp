// Loads arbitrary bytes as an INI file, writes the dictionary and loads the
// result again. Every entry of the first dictionary must come back with the same
// value, and the written layout must be stable: writing the second dictionary
// gives the same bytes.
//
// Two limits of the file format narrow the check:
// - values are written between double quotes without an escape, so a value that
//   contains a double quote cannot come back unchanged (nor can the layout
//   of its line be stable);
// - the writer pads keys, values and indented comments, so a line close to the
//   reader's 1023-byte limit may come back split in two. Inputs whose lines are
//   all at most kCheckedLineMax bytes leave room for that padding.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ini/ini_dict.h"
#include "ini/unique_dict.h"
#include "ini/vr_ini.h"

namespace {

constexpr size_t kCheckedLineMax = 900;

using Dict = vr::UniqueIniDict;

std::string Write(sIniDict *dict)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (f == nullptr) {
        std::abort();
    }
    ini_WriteFile(dict, f);
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

size_t LongestLine(const uint8_t *data, size_t size)
{
    size_t longest = 0;
    size_t current = 0;
    for (size_t i = 0; i < size; ++i) {
        ++current;
        if (data[i] == '\n') {
            longest = std::max(longest, current);
            current = 0;
        }
    }
    return std::max(longest, current);
}

[[noreturn]] void Fail(const char *what, const std::string &name)
{
    std::fprintf(stderr, "round trip: %s: entry \"%s\"\n", what, name.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Dict first(iniparser_load_buffer(reinterpret_cast<const char *>(data), size));
    if (!first) {
        std::abort();  // loading from memory fails only without memory
    }
    const std::string written = Write(first.get());
    const Dict second(iniparser_load_buffer(written.data(), written.size()));
    if (!second) {
        std::abort();
    }
    if (LongestLine(data, size) > kCheckedLineMax) {
        return 0;
    }

    bool quoteInValue = false;
    for (const auto &e : first->entries) {
        if (e.hasValue && e.value.find('"') != std::string::npos) {
            quoteInValue = true;
            continue;
        }
        const int32_t slot = second->Find(e.name);
        if (slot < 0) {
            Fail("missing", e.name);
        }
        const auto &back = second->entries[static_cast<size_t>(slot)];
        if (back.hasValue != e.hasValue || (e.hasValue && back.value != e.value)) {
            Fail("value changed", e.name);
        }
    }
    if (!quoteInValue && Write(second.get()) != written) {
        Fail("second write differs", "");
    }
    return 0;
}

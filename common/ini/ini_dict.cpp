#include "ini/ini_dict.h"

#include <climits>
#include <cstdlib>
#include <new>

namespace vr::ini {

uint32_t Hash(std::string_view name)
{
    uint32_t h = 0;
    for (const char c : name) {
        h += static_cast<unsigned char>(c);
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace vr::ini

using namespace vr::ini;

sIniDict::sIniDict()
{
    entries.reserve(kInitialCapacity);
    comments.reserve(kInitialCapacity);
}

int32_t sIniDict::Find(std::string_view name) const
{
    const auto [first, last] = index.equal_range(Hash(name));
    for (auto it = first; it != last; ++it) {
        if (entries[it->second].name == name) {
            return static_cast<int32_t>(it->second);
        }
    }
    return -1;
}

int32_t sIniDict::AddSection(std::string_view name)
{
    int32_t slot = Find(name);
    if (slot < 0) {
        slot = static_cast<int32_t>(entries.size());
        Entry &e = entries.emplace_back();
        e.name = name;
        e.hash = Hash(name);
        index.emplace(e.hash, static_cast<uint32_t>(slot));
    }
    Entry &e = entries[static_cast<size_t>(slot)];
    if (!e.isSection) {
        e.isSection = true;
        sections.push_back(static_cast<uint32_t>(slot));
    }
    return slot;
}

int32_t sIniDict::AddKey(std::string_view name, std::string_view value, int32_t owner)
{
    int32_t slot = Find(name);
    if (slot < 0) {
        slot = static_cast<int32_t>(entries.size());
        Entry &e = entries.emplace_back();
        e.name = name;
        e.hash = Hash(name);
        index.emplace(e.hash, static_cast<uint32_t>(slot));
    }
    Entry &e = entries[static_cast<size_t>(slot)];
    if (!e.hasValue) {
        e.hasValue = true;
        e.value = value;
        e.owner = owner;
    }
    return slot;
}

void sIniDict::AddComment(uint32_t hash, CommentKind kind, std::string_view text)
{
    comments.push_back(Comment{std::string(text), hash, kind});
}

namespace {

// The entry that holds a value under this name, or null. The name is looked up lower-case.
Entry *FindKey(sIniDict *dict, const char *name)
{
    if (dict == nullptr || name == nullptr) {
        return nullptr;
    }
    const int32_t slot = dict->Find(Lower(name));
    if (slot < 0 || !dict->entries[static_cast<size_t>(slot)].hasValue) {
        return nullptr;
    }
    return &dict->entries[static_cast<size_t>(slot)];
}

// A value must read back as written: no line breaks (they would end the line
// and let the rest pass for more entries) and no double quote (values are
// written between double quotes and there is no escape).
bool WritableValue(std::string_view text)
{
    return text.find_first_of("\r\n\"") == std::string_view::npos;
}

// The key line must stay one line for the next reader: key, " = ", the quoted
// value and the line end within the line limit.
bool WritableLine(size_t keyLen, std::string_view value)
{
    return WritableValue(value) && keyLen + value.size() + 6 <= kLineMax;
}

}  // namespace

extern "C" const char *ini_GetString(sIniDict *dict, const char *name)
{
    try {
        const Entry *e = FindKey(dict, name);
        return e != nullptr ? e->value.c_str() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

extern "C" int ini_GetInt(sIniDict *dict, const char *name, int def)
{
    const char *text = ini_GetString(dict, name);
    if (text == nullptr) {
        return def;
    }
    // atoi rules (leading blanks, sign, digits, stop at the first other byte),
    // but an out-of-range number saturates instead of being undefined.
    const long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

extern "C" int ini_SetString(sIniDict *dict, const char *name, const char *text)
{
    if (text == nullptr) {
        return -1;
    }
    try {
        Entry *e = FindKey(dict, name);
        if (e == nullptr) {
            return -1;
        }
        const std::string_view value(text);
        const size_t keyLen = e->owner < 0 ? e->name.size()
                                           : e->name.size() - dict->entries[static_cast<size_t>(e->owner)].name.size() - 1;
        if (!WritableLine(keyLen, value)) {
            return -1;
        }
        e->value = value;
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" int ini_AddString(sIniDict *dict, const char *name, const char *text)
{
    if (dict == nullptr || name == nullptr || text == nullptr) {
        return -1;
    }
    try {
        const std::string full = Lower(name);
        const size_t colon = full.find(':');
        if (colon == 0 || colon == std::string::npos || colon + 1 == full.size() || FindKey(dict, name) != nullptr) {
            return -1;
        }
        const std::string_view section = std::string_view(full).substr(0, colon);
        const std::string_view key = std::string_view(full).substr(colon + 1);
        // Names the reader could not give back as they are: a bracket would end
        // the section header, "=" or ";" would split the key line.
        if (section.find_first_of("[]\r\n") != std::string_view::npos ||
            key.find_first_of("=;\"\r\n") != std::string_view::npos || IsBlank(key.front()) ||
            IsBlank(key.back()) || !WritableLine(key.size(), text)) {
            return -1;
        }
        const int32_t owner = dict->AddSection(section);
        dict->AddKey(full, text, owner);
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" void ini_FreeDict(sIniDict *dict)
{
    delete dict;
}

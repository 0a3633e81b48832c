// The dictionary behind the INI module: an entry table in file order with a
// hash index for lookups, and a comment table that remembers where each comment
// line, trailing comment and blank line of the loaded file belongs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ini/vr_ini.h"

namespace vr::ini {

// A physical line is read in pieces of at most this many bytes (line end included);
// every piece is handled as a line of its own.
inline constexpr size_t kLineMax = 1023;
// Files above this size are refused: configuration files are a few kilobytes.
inline constexpr size_t kFileMax = 1024 * 1024;
// Comments recorded before the first section or key hang off this pseudo hash.
inline constexpr uint32_t kStartOfFile = 0xffff;
inline constexpr size_t kInitialCapacity = 512;

enum CommentKind : uint8_t {
    kCommentLine = 1,      // ";" or "#" in the first column, kept with its line end
    kCommentTrailing = 2,  // text after a value or after "]", kept without the line end
    kCommentIndented = 3,  // blanks, then ";" or "#": kept from the ";" or "#" on
    kCommentOther = 4,     // a line that is nothing else (an empty line, among others)
};

struct Entry {
    std::string name;      // lower-case "section", "section:key" or bare "key"
    std::string value;     // meaningful only when hasValue
    uint32_t hash = 0;
    int32_t owner = -1;    // slot of the section a key was read under, -1 before any section
    bool hasValue = false; // every key has a value (maybe empty); a section has none
    bool isSection = false;
};

struct Comment {
    std::string text;
    uint32_t hash = kStartOfFile;
    CommentKind kind = kCommentOther;
};

// One-at-a-time hash of a (lower-case) entry name.
uint32_t Hash(std::string_view name);
// ASCII lower-casing; other bytes are kept.
std::string Lower(std::string_view text);
// Blank as the C library's isspace() sees it in the "C" locale.
inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace vr::ini

struct sIniDict {
    std::vector<vr::ini::Entry> entries;
    std::vector<vr::ini::Comment> comments;
    std::unordered_multimap<uint32_t, uint32_t> index;  // name hash -> entry slot
    // Slots of the sections in the order their names first appeared as section
    // headers. A name can be a key before it is a section ("a:b" is both key b of
    // section a and section "a:b"), so the entry order alone is not the order of
    // the headers, and a rewrite that followed it would move sections around.
    std::vector<uint32_t> sections;

    sIniDict();
    // Slot of the entry with this lower-case name, or -1.
    int32_t Find(std::string_view name) const;
    // Adds a section or finds the one there is. A name that is already a key
    // stays a key and also becomes a section.
    int32_t AddSection(std::string_view name);
    // Adds a key with its value. A key that exists keeps its first value; a name
    // that so far is only a section takes the value.
    int32_t AddKey(std::string_view name, std::string_view value, int32_t owner);
    void AddComment(uint32_t hash, vr::ini::CommentKind kind, std::string_view text);
};

// Fixed-layout records of the command protocol described as data: a record is
// a size and named fields at fixed offsets. The server reads requests and
// writes replies through these descriptions (bounds-checked), ipccli builds
// requests and prints replies from them, and the layouts are checked at
// compile time: fields inside their record, no name twice, no overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The client date-time of list, playback and upload requests and of the
// entries of a list reply: year u16, month, day, hour, minute, second, one
// spare byte. Read as two u32 it is the date word and the time word that the
// playback calls take.
inline constexpr uint32_t VR_PB_DATETIME_SIZE = 8;

namespace vr::cmd {

enum class FieldKind : uint8_t {
    U32,
    I32,
    U16,
    U8,
    Text,        // fixed character array, zero-terminated and zero-padded
    Base64Text,  // fixed character array holding the Base64 text of the value
    DateTime,    // the client date-time (VR_PB_DATETIME_SIZE bytes)
    Bytes,       // bytes with no further meaning to the protocol
};

struct Field {
    std::string_view name;  // lower case, as ipccli takes it on the command line
    uint32_t offset;        // from the start of the record
    FieldKind kind;
    uint32_t size;          // bytes the field takes
    bool optional = false;  // a request may end before this field (the server reads 0)

    constexpr uint32_t End() const { return offset + size; }
};

constexpr Field U32(std::string_view name, uint32_t offset)
{
    return {name, offset, FieldKind::U32, 4};
}
constexpr Field I32(std::string_view name, uint32_t offset)
{
    return {name, offset, FieldKind::I32, 4};
}
constexpr Field U16(std::string_view name, uint32_t offset)
{
    return {name, offset, FieldKind::U16, 2};
}
constexpr Field U8(std::string_view name, uint32_t offset)
{
    return {name, offset, FieldKind::U8, 1};
}
constexpr Field Text(std::string_view name, uint32_t offset, uint32_t size)
{
    return {name, offset, FieldKind::Text, size};
}
constexpr Field Base64Text(std::string_view name, uint32_t offset, uint32_t size)
{
    return {name, offset, FieldKind::Base64Text, size};
}
constexpr Field DateTime(std::string_view name, uint32_t offset)
{
    return {name, offset, FieldKind::DateTime, VR_PB_DATETIME_SIZE};
}
constexpr Field Bytes(std::string_view name, uint32_t offset, uint32_t size)
{
    return {name, offset, FieldKind::Bytes, size};
}
// The same field, which a request may leave out by ending before it.
constexpr Field Optional(Field f)
{
    f.optional = true;
    return f;
}

struct Layout {
    std::span<const Field> fields;
    uint32_t size = 0;     // bytes of the whole record: what a reply carries
    uint32_t minBody = 0;  // a request must carry at least this much even when it reads no field

    constexpr bool Empty() const { return size == 0 && minBody == 0; }
    // The shortest request the server takes: up to the end of the last field
    // that is not optional, and never less than minBody.
    constexpr uint32_t MinSize() const
    {
        uint32_t end = minBody;
        for (const Field &f : fields) {
            end = !f.optional && f.End() > end ? f.End() : end;
        }
        return end;
    }
    constexpr const Field *Find(std::string_view name) const
    {
        for (const Field &f : fields) {
            if (f.name == name) {
                return &f;
            }
        }
        return nullptr;
    }
};

constexpr bool ValidFieldName(std::string_view name)
{
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

constexpr bool ValidFieldSize(const Field &f)
{
    switch (f.kind) {
        case FieldKind::U32:
        case FieldKind::I32:
            return f.size == 4;
        case FieldKind::U16:
            return f.size == 2;
        case FieldKind::U8:
            return f.size == 1;
        case FieldKind::Text:
            return f.size >= 2;  // room for a character and the terminator
        case FieldKind::Base64Text:
            return f.size >= 5;  // room for one Base64 group and the terminator
        case FieldKind::DateTime:
            return f.size == VR_PB_DATETIME_SIZE;
        case FieldKind::Bytes:
            return f.size >= 1;
    }
    return false;
}

// A well-formed record no larger than maxSize: every field inside it, names
// well-formed and unique, no two fields on the same bytes, and a request's
// optional fields only after its required ones.
constexpr bool ValidLayout(const Layout &l, uint32_t maxSize)
{
    if (l.size > maxSize || l.minBody > maxSize) {
        return false;
    }
    for (size_t i = 0; i < l.fields.size(); ++i) {
        const Field &a = l.fields[i];
        if (!ValidFieldName(a.name) || !ValidFieldSize(a) || a.End() > l.size) {
            return false;
        }
        for (size_t j = i + 1; j < l.fields.size(); ++j) {
            const Field &b = l.fields[j];
            if (a.name == b.name || (a.offset < b.End() && b.offset < a.End()) ||
                (a.optional && !b.optional && b.offset > a.offset) ||
                (b.optional && !a.optional && a.offset > b.offset)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace vr::cmd

// The setting commands ipccli knows by name: for each, its command code and
// the layout of its request and reply bodies as named fields. The "get",
// "set" and "fields" steps are driven entirely by this table, so supporting a
// further command is adding a row to settings_table.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ipccli {

enum class FieldKind : uint8_t {
    U32,
    I32,
    U16,
    U8,
    Text,        // fixed character array, zero-terminated and zero-padded
    Base64Text,  // fixed character array holding the Base64 text of the value
};

struct Field {
    std::string_view name;  // lower case, as given on the command line
    uint32_t offset;        // from the start of the body
    FieldKind kind;
    uint32_t size;  // bytes the field takes in the body

    constexpr uint32_t End() const { return offset + size; }
};

constexpr Field U32(std::string_view name, uint32_t offset) { return {name, offset, FieldKind::U32, 4}; }
constexpr Field I32(std::string_view name, uint32_t offset) { return {name, offset, FieldKind::I32, 4}; }
constexpr Field U16(std::string_view name, uint32_t offset) { return {name, offset, FieldKind::U16, 2}; }
constexpr Field U8(std::string_view name, uint32_t offset) { return {name, offset, FieldKind::U8, 1}; }
constexpr Field Text(std::string_view name, uint32_t offset, uint32_t size)
{
    return {name, offset, FieldKind::Text, size};
}
constexpr Field Base64Text(std::string_view name, uint32_t offset, uint32_t size)
{
    return {name, offset, FieldKind::Base64Text, size};
}

enum class Verb : uint8_t { Get, Set };

struct SettingCommand {
    std::string_view name;  // the protocol's name, "VR_P2P_..."
    uint32_t code;
    Verb verb;
    std::span<const Field> request;
    std::span<const Field> reply;

    // The request body reaches to the end of its last field (a leading channel
    // word included); fields not given on the command line are sent as 0.
    constexpr uint32_t RequestSize() const { return EndOf(request); }
    // A successful reply must carry at least this many bytes.
    constexpr uint32_t ReplySize() const { return EndOf(reply); }

private:
    static constexpr uint32_t EndOf(std::span<const Field> fields)
    {
        uint32_t end = 0;
        for (const Field &f : fields) {
            end = f.End() > end ? f.End() : end;
        }
        return end;
    }
};

std::span<const SettingCommand> SettingTable();

// The commands a name given on the command line means, matched without regard
// to case: the full name ("VR_P2P_GET_NTP_PARAM"), the name without the
// "VR_P2P_" prefix ("get_ntp_param"), or, when neither matches, the name
// behind a "GET_" or "SET_" ("ntp_param" means both of its commands).
std::vector<const SettingCommand *> MatchSettings(std::string_view name);

const char *KindName(FieldKind kind);

}  // namespace ipccli

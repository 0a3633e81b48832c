/*
 * Builds at compile time the table of the protocol's non-action commands from the command specs
 * and finds its entries by a loose name. kSettingCount counts those specs first so that kTable can
 * be a fixed array filled in spec order. A static_assert rejects any entry with a field kind the
 * steps cannot parse or print, an optional field, or a name without the shared prefix that
 * MatchSettings adds back when it searches.
 */
#include "settings_table.h"

#include <array>
#include <cctype>
#include <string>

namespace ipccli {
namespace {

constexpr std::string_view kPrefix = "VR_P2P_";

constexpr bool IsSetting(const vr::cmd::CommandSpec &c)
{
    return c.verb != Verb::Action;
}

// The first pass counts so the array size is a constant; the fill below uses the same test, so i
// never passes the end.
constexpr size_t kSettingCount = [] {
    size_t n = 0;
    for (const vr::cmd::CommandSpec &c : vr::cmd::kSpecs) {
        n += IsSetting(c) ? 1 : 0;
    }
    return n;
}();

// The setting commands in the order the protocol lists them.
constexpr std::array<SettingCommand, kSettingCount> kTable = [] {
    std::array<SettingCommand, kSettingCount> table{};
    size_t i = 0;
    for (const vr::cmd::CommandSpec &c : vr::cmd::kSpecs) {
        if (IsSetting(c)) {
            table[i++] = {vr::cmd::CommandNameOf(c.code), c.code, c.verb, c.request.fields, c.reply.fields};
        }
    }
    return table;
}();

// The steps take and print numbers and texts; a setting with a field of
// another kind would need a step of its own.
constexpr bool CommandLineKinds()
{
    for (const SettingCommand &c : kTable) {
        for (const std::span<const Field> fields : {c.request, c.reply}) {
            for (const Field &f : fields) {
                if (f.kind == FieldKind::DateTime || f.kind == FieldKind::Bytes || f.optional) {
                    return false;
                }
            }
        }
        // MatchSettings always puts kPrefix in front of the name it looks for, so a command
        // without it could never be found.
        if (!c.name.starts_with(kPrefix)) {
            return false;
        }
    }
    return true;
}
static_assert(CommandLineKinds(), "a setting command has a field the get and set steps cannot handle");

std::string Upper(std::string_view text)
{
    std::string s(text);
    for (char &c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

}  // namespace

std::span<const SettingCommand> SettingTable()
{
    return kTable;
}

std::vector<const SettingCommand *> MatchSettings(std::string_view name)
{
    // The name is made upper case and a typed prefix removed: "time" and "vr_p2p_time" both look
    // for VR_P2P_TIME first, then VR_P2P_GET_TIME and VR_P2P_SET_TIME.
    std::string wanted = Upper(name);
    if (std::string_view(wanted).starts_with(kPrefix)) {
        wanted.erase(0, kPrefix.size());
    }
    std::vector<const SettingCommand *> found;
    for (const std::string_view verb : {"", "GET_", "SET_"}) {
        const std::string full = std::string(kPrefix) + std::string(verb) + wanted;
        for (const SettingCommand &c : kTable) {
            if (c.name == full) {
                found.push_back(&c);
            }
        }
        // Without an exact match both verb forms are collected, get before set, and Resolve picks
        // the one for its verb.
        if (verb.empty() && !found.empty()) {
            break;  // the name as given wins over a verb added to it
        }
    }
    return found;
}

const char *KindName(FieldKind kind)
{
    switch (kind) {
        case FieldKind::U32:
            return "u32";
        case FieldKind::I32:
            return "i32";
        case FieldKind::U16:
            return "u16";
        case FieldKind::U8:
            return "u8";
        case FieldKind::Text:
            return "text";
        case FieldKind::Base64Text:
            return "base64 text";
        case FieldKind::DateTime:
            return "date-time";
        case FieldKind::Bytes:
            return "bytes";
    }
    // Reached only by a value outside the listed kinds.
    return "?";
}

}  // namespace ipccli

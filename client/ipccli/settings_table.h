// The setting commands ipccli knows by name: the get and set commands of the
// protocol's command descriptions (cmd/commands.h), each with its code and the
// named fields of its request and reply. The "get", "set" and "fields" steps
// are driven entirely by them, so a setting command the protocol describes is
// one ipccli supports.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cmd/commands.h"

namespace ipccli {

using vr::cmd::Field;
using vr::cmd::FieldKind;
using vr::cmd::Verb;

struct SettingCommand {
    std::string_view name;  // the protocol's name, "VR_P2P_..."
    uint32_t code = 0;
    Verb verb = Verb::Get;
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

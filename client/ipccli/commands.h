// The steps ipccli runs on one session, in the order given on the command
// line. Each step has a fixed number of arguments, which the setting steps
// follow with FIELD=VALUE ones; adding a command is adding a row to the table
// of its group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "p2p_client.h"

namespace ipccli {

struct Context {
    vr::client::P2PClient &client;
    uint32_t userIndex = 0;
    vr::client::Ms timeout{10000};
};

// Exit codes of ipccli.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitConnect = 2;
constexpr int kExitStep = 3;

struct Command {
    const char *name;
    const char *args;  // usage text of the arguments
    const char *help;
    size_t argc;
    // Checks the arguments before anything is sent; returns an error text or "".
    std::string (*check)(const std::vector<std::string> &args);
    // Runs the step; returns an exit code (kExitOk to go on).
    int (*run)(Context &ctx, const std::vector<std::string> &args);
    // Further FIELD=VALUE arguments may follow the fixed ones (up to the next step name).
    bool takesFields = false;
};

// All commands; each group lives in its own source file.
const std::vector<Command> &Commands();
const std::vector<Command> &BasicCommands();
const std::vector<Command> &MediaCommands();  // live view and talk
const std::vector<Command> &SettingsCommands();  // setting commands by name: get, set, fields
const std::vector<Command> &RecordCommands();  // recordings: month, list, play, download

// Shared by the command groups: little-endian fields and the media frame header.
inline constexpr uint32_t kMagicVideo = 0x46565848u;  // "HXVF"
inline constexpr uint32_t kMagicAudio = 0x46415848u;  // "HXAF"
inline constexpr size_t kFrameHead = 16;

inline uint32_t Le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void PutLe32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
inline void PutLe16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

bool ParseCount(const std::string &text, long max, long *out);
void PrintResponse(const vr::client::Response &r);
int Failed(const char *step, int rc);
const Command *FindCommand(const std::string &name);

}  // namespace ipccli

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

bool ParseCount(const std::string &text, long max, long *out);
void PrintResponse(const vr::client::Response &r);
int Failed(const char *step, int rc);
const Command *FindCommand(const std::string &name);

}  // namespace ipccli

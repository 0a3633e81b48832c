// The steps orbcli runs on one session, in the order given.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "orb_client.h"

namespace orbcli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitConnect = 2;
inline constexpr int kExitStep = 3;

struct Context {
    vr::orbclient::OrbClient &client;
    std::chrono::milliseconds timeout;
};

struct Step {
    const char *name;
    const char *args;
    size_t argc;
    const char *help;
    // Checks the arguments before anything is sent: empty, or the problem.
    std::string (*check)(const std::vector<std::string> &args);
    int (*run)(Context &ctx, const std::vector<std::string> &args);
};

const std::vector<Step> &Steps();
const Step *FindStep(const std::string &name);

}  // namespace orbcli

/*
 * Keeps a mutex-guarded list of fault rules in the order they were armed. Request handlers call
 * Take to learn whether to fail with a rule's error, and the control interface arms, clears and
 * lists the rules.
 */
#include "faults.h"

#include <cstdio>

namespace camsvc {

void Faults::Arm(const std::string &op, std::optional<uint32_t> code, int32_t error, bool once)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back({op, code, error, once});
}

void Faults::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

std::optional<int32_t> Faults::Take(const std::string &op, uint32_t code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The first matching rule in arm order wins, and a rule without a code matches any code.
    // Returning right after erase keeps the invalidated iterator unused.
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (it->op == op && (!it->code || *it->code == code)) {
            const int32_t error = it->error;
            if (it->once) {
                rules_.erase(it);
            }
            return error;
        }
    }
    return std::nullopt;
}

std::string Faults::Describe()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const Rule &r : rules_) {
        char code[16] = "*";
        if (r.code) {
            (void)std::snprintf(code, sizeof(code), "0x%X", *r.code);
        }
        char line[96];
        (void)std::snprintf(line, sizeof(line), "fault %s %s 0x%X %s\n", r.op.c_str(), code,
                            static_cast<uint32_t>(r.error), r.once ? "once" : "always");
        out += line;
    }
    return out;
}

}  // namespace camsvc

// Failures made on purpose: the control interface arms a rule, and the next
// (or every) matching request answers with the rule's error code.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace camsvc {

class Faults {
public:
    // op: "get", "set" (with a record code) or "login", "start", "keyframe",
    // "snap", "voice", "ptz", "upgrade" (any code).
    void Arm(const std::string &op, std::optional<uint32_t> code, int32_t error, bool once);
    void Clear();
    // The error for this request when a rule matches; a once-rule is used up.
    std::optional<int32_t> Take(const std::string &op, uint32_t code = 0);
    std::string Describe();

private:
    struct Rule {
        std::string op;
        std::optional<uint32_t> code;
        int32_t error;
        bool once;
    };
    std::mutex mutex_;
    std::vector<Rule> rules_;
};

}  // namespace camsvc

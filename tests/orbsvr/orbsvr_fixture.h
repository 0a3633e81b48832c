// A running camera for orbsvr: the camera-service simulator and orbsvr (its
// watchdog and server child) in a temporary IPC root with a sample
// configuration.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vrtest.h"

namespace orbtest {

using namespace std::chrono_literals;
namespace fs = vrtest::fs;

struct User {
    std::string name;
    std::string password;
    int level;
};

inline const User kAdmin{"admin", "admin123", 15};
inline const User kOperator{"oper", "oper456", 3};
inline const User kGuest{"guest", "guest789", 1};
inline constexpr char kUid[] = "ORBTEST-000001-WXYZ";

// The platform section with every push key (a complete file).
std::string PlatformFile(uint16_t masterPort, bool pushKeys = true);

class OrbSvrFixture : public ::testing::Test {
protected:
    // Writes the configuration and starts camsvc; orbsvr is started by the test.
    void SetUp() override;
    // Stops orbsvr (which must end cleanly) and camsvc.
    void TearDown() override;

    void WriteUsers(const User &u0, const User &u1, const User &u2);
    void StartCamsvc();
    void StopCamsvc();
    void StartOrbsvr();
    // Waits until the device is registered ("good" in the flag file).
    bool WaitRegistered(std::chrono::milliseconds timeout = 15s);

    // The server child now running (0: none).
    pid_t ChildPid() const;
    // The flag file's text, nullopt when there is none.
    std::optional<std::string> Flag() const;
    std::string MasterAddress() const { return "127.0.0.1:" + std::to_string(orbPort_); }
    fs::path Conf(const std::string &name) const { return dir_.path() / "conf" / name; }
    std::map<std::string, std::string> Env() const { return {{"IPC_ROOT", dir_.path().string()}}; }

    vrtest::TempDir dir_;
    uint16_t camPort_ = 0;
    uint16_t orbPort_ = 0;
    vrtest::Process camsvc_;
    vrtest::Process orbsvr_;
};

// Processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid);
// 127.0.0.1:port.
sockaddr_in Loopback(uint16_t port);

}  // namespace orbtest

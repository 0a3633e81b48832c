// A running camera: the camera-service simulator and linksvr in a temporary
// IPC root with a sample configuration, and helpers for logged-in clients.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/media.h"
#include "devnet_cmd.h"
#include "libp2papi.h"
#include "p2p_client.h"
#include "vrtest.h"

namespace vrtest {

struct CameraUser {
    std::string name;
    std::string password;
    int level;
};

// The sample configuration: user0 is the administrator.
inline const CameraUser kAdmin{"admin", "admin123", 15};
inline const CameraUser kOperator{"oper", "oper456", 3};
inline const CameraUser kGuest{"guest", "guest789", 1};
inline constexpr char kDeviceUid[] = "VRTEST-000001-ABCDE";
inline constexpr char kDeviceKey[] = "crc-key-for-tests";

class LinkSvrFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the configuration files (called by SetUp; tests may rewrite them).
    void WriteUserFile(const CameraUser &u0, const CameraUser &u1, const CameraUser &u2);
    void StartCamsvc();
    void StartLinksvr();
    // Runs "camsvc ctl <args>" against the running simulator; returns its output.
    std::string CamCtl(const std::string &args, int *status = nullptr);

    // Connects a client (no login).
    std::unique_ptr<vr::client::P2PClient> Connect();
    // Connects and logs in as user0; fails the test on error.
    std::unique_ptr<vr::client::P2PClient> ConnectAndLogin();
    // Waits until linksvr accepts and logs in a client (after a start or restart).
    std::unique_ptr<vr::client::P2PClient> WaitForLogin(std::chrono::milliseconds timeout);

    std::string Address() const { return "127.0.0.1:" + std::to_string(p2pPort_); }
    const fs::path &Root() const { return dir_.path(); }
    std::map<std::string, std::string> Env() const { return {{"IPC_ROOT", dir_.path().string()}}; }

    TempDir dir_;
    uint16_t camPort_ = 0;
    uint16_t p2pPort_ = 0;
    Process camsvc_;
    Process linksvr_;
};

// Frames of a live channel: 16-byte header and payload.
struct LiveFrame {
    uint32_t magic = 0;
    uint32_t len = 0;
    uint32_t timestamp = 0;
    uint32_t flag = 0;
    std::vector<uint8_t> payload;
};
bool ParseLiveFrame(const std::vector<uint8_t> &raw, LiveFrame *out);

std::vector<uint8_t> U32Body(std::initializer_list<uint32_t> words);
uint32_t GetU32(const std::vector<uint8_t> &b, size_t off);

}  // namespace vrtest

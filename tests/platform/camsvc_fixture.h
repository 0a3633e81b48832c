// A real camsvc process in a temporary IPC root, libdevnet initialised
// against it, and helpers to collect what the callbacks deliver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libdevnet.h"
#include "vrtest.h"

namespace platform_test {

using namespace std::chrono_literals;

inline constexpr const char *kAdmin = "admin";
inline constexpr const char *kAdminPassword = "secret";

// One frame as the stream callback delivered it.
struct Frame {
    uint32_t magic = 0;
    uint32_t length = 0;  // header's payload length
    uint32_t timeMs = 0;
    uint32_t flag = 0;
    std::vector<uint8_t> payload;
    std::chrono::steady_clock::time_point arrived;
    bool video() const { return magic == VR_FRAME_MAGIC_VIDEO; }
    bool audio() const { return magic == VR_FRAME_MAGIC_AUDIO; }
};

// Collects frames, alarms and events of one login.
class Collector {
public:
    static int OnStream(int handle, int type, unsigned char *data, int len, void *user);
    static int OnData(int handle, int type, void *user);
    static int OnEvent(int handle, int event, void *user);

    // Registers all three callbacks on handle.
    void Attach(int handle);
    // Waits until pred holds for the frames collected so far.
    bool WaitFrames(const std::function<bool(const std::vector<Frame> &)> &pred,
                    std::chrono::milliseconds timeout);
    bool WaitVideo(size_t count, std::chrono::milliseconds timeout);
    bool WaitAlarms(size_t count, std::chrono::milliseconds timeout);
    bool WaitEvent(int event, std::chrono::milliseconds timeout);

    std::vector<Frame> Frames();
    std::vector<Frame> Video();
    std::vector<Frame> Audio();
    std::vector<int> Alarms();
    size_t FrameCount();
    bool badType = false;  // a callback of a type other than a frame

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<int> alarms_;
    std::vector<int> events_;
};

class CamsvcTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts camsvc on port_ with the IPC root of this test; extra options are appended.
    void StartCamsvc(const std::vector<std::string> &extra = {});
    void StopCamsvc();
    // A logged-in handle (fails the test otherwise).
    int Login(const char *user = kAdmin, const char *password = kAdminPassword);
    // A collector attached to handle's callbacks; it lives until after TearDown
    // has logged every handle out, so no callback can outlive it.
    Collector &Collect(int handle);
    // One control command; the answer without its trailing newline.
    std::string Ctl(const std::string &line);
    // A record read through the control interface.
    std::vector<uint8_t> CtlGet(uint32_t code, uint32_t key = 0);

    vrtest::fs::path Root() const { return dir_.path(); }
    vrtest::fs::path ConfPath(const std::string &name) const { return dir_.path() / "conf" / name; }

    vrtest::TempDir dir_;
    std::deque<Collector> collectors_;
    uint16_t port_ = 0;
    vrtest::Process cam_;
    int starts_ = 0;
};

// Starts SDK stream `stream` with the given content flags on handle.
int StartStream(int handle, uint32_t stream, uint8_t content);

// Offsets of the NAL units (after their start code) in an access unit; false
// when a start code is not the 4-byte form or the unit does not begin with one.
bool NalUnits(const std::vector<uint8_t> &au, std::vector<size_t> *offsets);

// 32-bit little-endian words of a record.
uint32_t Word(const std::vector<uint8_t> &rec, size_t index);
void SetWord(std::vector<uint8_t> &rec, size_t index, uint32_t value);

}  // namespace platform_test

// Plan recording to the SD card: while camsvc runs with --record, one recording
// of the main stream is closed every period, with its index record, as the
// camera's main service does when recording is switched on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace camsvc {

class SdRecordingLoop {
public:
    SdRecordingLoop() = default;
    ~SdRecordingLoop() { Stop(); }
    SdRecordingLoop(const SdRecordingLoop &) = delete;
    SdRecordingLoop &operator=(const SdRecordingLoop &) = delete;

    // Records below root/tmpfs/sd from the sample media in mediaDir; avi or .264 files.
    // False (with a message) when the media cannot be loaded.
    bool Start(const std::string &root, const std::string &mediaDir, uint32_t seconds, bool avi,
               std::string *error);
    void Stop();

private:
    void Run();

    std::string sdRoot_;
    std::string mediaDir_;
    uint32_t seconds_ = 60;
    bool avi_ = true;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace camsvc

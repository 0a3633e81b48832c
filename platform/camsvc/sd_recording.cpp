/*
 * Runs plan recording on a background thread. Start loads the sample media once to check it, saves
 * the settings and launches Run. Run loads its own copy of the media. It then repeats a loop: wait
 * one period, then write one recording that covers the period just past. Stop sets stop_ under the
 * mutex and wakes the wait, so Run returns at once and the thread is joined. Start must not be
 * called while a thread is running, because assigning to a joinable std::thread terminates the
 * program.
 */
#include "sd_recording.h"

#include <time.h>

#include <chrono>
#include <cstdio>

#include "month_generator.h"
#include "sample_media.h"
#include "sd_recorder.h"

namespace camsvc {

namespace {

// Plan recordings carry event type 1.
constexpr uint32_t kPlanRecording = 1;

}  // namespace

bool SdRecordingLoop::Start(const std::string &root, const std::string &mediaDir, uint32_t seconds, bool avi,
                            std::string *error)
{
    vrrec::SampleMedia probe;
    // This trial load makes a bad media directory fail Start right away with a message. error is
    // dereferenced, so it must not be null.
    if (!vrrec::LoadSampleMedia(mediaDir, "main", vrrec::kAudioG711, probe, *error)) {
        return false;
    }
    sdRoot_ = root + "/tmpfs/sd";
    mediaDir_ = mediaDir;
    seconds_ = seconds;
    avi_ = avi;
    // Clearing the flag lets Start run again after an earlier Stop.
    stop_ = false;
    thread_ = std::thread(&SdRecordingLoop::Run, this);
    return true;
}

void SdRecordingLoop::Stop()
{
    {
        // Setting the flag under the mutex keeps Run from missing the notification between its
        // predicate check and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SdRecordingLoop::Run()
{
    vrrec::SampleMedia media;
    std::string error;
    if (!vrrec::LoadSampleMedia(mediaDir_, "main", vrrec::kAudioG711, media, error)) {
        std::printf("camsvc: recording: %s\n", error.c_str());
        return;
    }
    vrrec::SdRecorder recorder(sdRoot_);
    uint32_t stamp = 0;
    for (;;) {
        // A recording is closed when its period is over, so it covers the time just past.
        const time_t start = time(nullptr);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_for returns true only when stop_ is set, which ends the loop without writing
            // the unfinished period; a timeout returns false and leads to a recording.
            if (wake_.wait_for(lock, std::chrono::seconds(seconds_), [&] { return stop_; })) {
                return;
            }
        }
        struct tm lt {};
        localtime_r(&start, &lt);
        const vrrec::RecDate day{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday};
        // Seconds since local midnight at the period's start; for example, 14:30:05 gives 52205.
        const auto second = static_cast<uint32_t>(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
        vrrec::RecClosed closed;
        const int ret = vrrec::WriteSampleRecording(recorder, media, day, second,
                                                    avi_ ? vrrec::RecFormat::kAvi : vrrec::RecFormat::kH264,
                                                    kPlanRecording, seconds_, stamp, &closed);
        // The stamp moves on by one period in milliseconds even when the write fails, for example
        // by 60000 for 60 seconds. Being a uint32_t, it wraps after about 49.7 days of periods.
        stamp += seconds_ * 1000;
        if (ret == 0) {
            std::printf("camsvc: recorded %s (%u s)\n", closed.path.c_str(), seconds_);
        } else {
            // A failure is only logged, and the loop goes on to the next period.
            std::printf("camsvc: recording failed(ret=0x%X)\n", static_cast<unsigned>(ret));
        }
    }
}

}  // namespace camsvc

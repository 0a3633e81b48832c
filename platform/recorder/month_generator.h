// Fills an SD card with recordings quickly (not in real time): a month of day
// directories with recordings made from the sample media and their index files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rec_index.h"
#include "sample_media.h"
#include "sd_recorder.h"

namespace vrrec {

enum class FormatMix { kAvi, kH264, kMixed };

struct MonthPlan {
    int year = 2026;
    int month = 1;
    // Days to fill (1..31). Empty: every day of the month except about a quarter,
    // chosen by the seed.
    std::vector<int> days;
    uint32_t perDay = 20;
    uint32_t seed = 1;
    FormatMix format = FormatMix::kMixed;
    uint32_t seconds = 4;  // media time of each recording
    // The last recording of a day whose next day is filled too runs past midnight
    // (when the day's slots leave room for it).
    bool spanMidnight = true;
};

struct MonthReport {
    std::vector<RecDate> days;  // the days filled, in order
    uint32_t recordings = 0;
    uint64_t bytes = 0;
};

// Writes one recording of `seconds` of the sample media (video looped, audio
// interleaved every 20 ms) through an SdRecorder; frame time stamps begin at
// baseStamp. Returns 0 or the recorder's error; closed receives what Close wrote.
int WriteSampleRecording(SdRecorder &recorder, const SampleMedia &media, const RecDate &day,
                         uint32_t startSecond, RecFormat format, uint32_t eventType, uint32_t seconds,
                         uint32_t baseStamp, RecClosed *closed = nullptr);

// Generates the plan below sdRoot ("<IPC root>/tmpfs/sd"). Each filled day's
// "recdata.db" is started afresh. Within a day the recordings sit in perDay equal
// slots at seeded offsets (so there are gaps), with seeded event types 1..4 and,
// for kMixed, seeded formats. Returns 0, or -1 with a message in error.
int GenerateMonth(const std::string &sdRoot, const SampleMedia &media, const MonthPlan &plan,
                  MonthReport *report, std::string *error);

}  // namespace vrrec

/*
 * Produces a month of synthetic recordings as fast as the disk allows. GenerateMonth validates the
 * plan, picks the days and wipes each chosen day's old recordings and index. Then, for every day
 * and slot, it picks a seeded start second, event type and format and calls WriteSampleRecording.
 * That function opens one recording on the shared SdRecorder, writes looped video access units
 * with audio frames interleaved by time, and closes it. One mt19937 seeded from the plan makes
 * every random choice in a fixed order, so the same plan gives the same choices.
 */
#include "month_generator.h"

#include <unistd.h>

#include <algorithm>
#include <random>

namespace vrrec {

namespace {

constexpr uint32_t kAudioFrameMs = 20;

std::vector<int> ChooseDays(const MonthPlan &plan, std::mt19937 &rng)
{
    // Only the empty-days path draws from rng, one draw per day of the month, which shifts every
    // later draw.
    const int count = vr::DaysInMonth(plan.year, plan.month);
    std::vector<int> days;
    if (plan.days.empty()) {
        for (int d = 1; d <= count; ++d) {
            // Each day is kept when the draw is not a multiple of 4, so about three days in four
            // are filled.
            if (rng() % 4 != 0) {
                days.push_back(d);
            }
        }
        return days;
    }
    // Listed days are sorted and duplicates dropped here, but their range is checked by the
    // caller.
    days = plan.days;
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

}  // namespace

int WriteSampleRecording(SdRecorder &recorder, const SampleMedia &media, const RecDate &day,
                         uint32_t startSecond, RecFormat format, uint32_t eventType, uint32_t seconds,
                         uint32_t baseStamp, RecClosed *closed)
{
    if (media.video.empty() || media.audio.empty() || media.u32FrameRate == 0) {
        return -1;
    }
    const RecStreamInfo info{media.u32Width, media.u32Height, media.u32FrameRate, media.u32AudioCodec};
    int ret = recorder.Open(day, startSecond, format, info, eventType);
    if (ret != 0) {
        return ret;
    }
    // Integer division: 25 fps gives 40 ms, but 30 fps gives 33 ms, so the video time stamps fall
    // slightly behind real seconds.
    const uint32_t frameMs = 1000 / media.u32FrameRate;
    // For example, 4 s at 25 fps makes 100 video frames; access units repeat modulo the sample's
    // size.
    const uint64_t videoFrames = uint64_t{seconds} * media.u32FrameRate;
    uint64_t audioIndex = 0;
    for (uint64_t i = 0; i < videoFrames && ret == 0; ++i) {
        const AccessUnit &au = media.video[i % media.video.size()];
        const auto videoMs = static_cast<uint32_t>(i * frameMs);
        const VR_FRAME_HEAD_S vhead{VR_FRAME_MAGIC_VIDEO, static_cast<uint32_t>(au.bytes.size()),
                                    baseStamp + videoMs, au.bKey ? 1u : 0u};
        ret = recorder.WriteFrame(vhead, au.bytes.data());
        // The audio frames that begin during this video frame.
        while (ret == 0 && audioIndex * kAudioFrameMs < videoMs + frameMs) {
            const std::vector<uint8_t> &raw = media.audio[audioIndex % media.audio.size()];
            const std::vector<uint8_t> packet =
                MakeAudioPacket(raw.data(), static_cast<uint32_t>(raw.size()));
            const VR_FRAME_HEAD_S ahead{VR_FRAME_MAGIC_AUDIO, static_cast<uint32_t>(packet.size()),
                                        baseStamp + static_cast<uint32_t>(audioIndex * kAudioFrameMs), 0};
            ret = recorder.WriteFrame(ahead, packet.data());
            ++audioIndex;
        }
    }
    // Close runs even after a failed write, and the first write error takes precedence over the
    // close result.
    const int closeRet = recorder.Close(closed);
    return ret != 0 ? ret : closeRet;
}

int GenerateMonth(const std::string &sdRoot, const SampleMedia &media, const MonthPlan &plan,
                  MonthReport *report, std::string *error)
{
    auto fail = [error](const std::string &message) {
        if (error != nullptr) {
            *error = message;
        }
        return -1;
    };
    const int monthDays = vr::DaysInMonth(plan.year, plan.month);
    // DaysInMonth returns 0 for an invalid month, which also catches a month outside 1..12.
    if (monthDays == 0 || plan.year < 1970 || plan.year > 9999) {
        return fail("invalid month");
    }
    if (plan.perDay == 0 || plan.seconds == 0 || plan.perDay > kSecondsPerDay) {
        return fail("per-day and seconds must be positive");
    }
    // For example, perDay 20 gives a slot of 4320 s. seconds + 1 must fit in it, so each slot
    // keeps at least a one-second gap.
    const uint32_t slot = kSecondsPerDay / plan.perDay;
    if (plan.seconds + 1 > slot) {
        return fail("recordings of " + std::to_string(plan.seconds) + " s do not fit " +
                    std::to_string(plan.perDay) + " times into a day");
    }
    // Draw order: the day choice first, then for each recording its start offset, its type and,
    // for kMixed, its format.
    std::mt19937 rng(plan.seed);
    const std::vector<int> days = ChooseDays(plan, rng);
    for (int d : days) {
        if (d < 1 || d > monthDays) {
            return fail("day " + std::to_string(d) + " is not in the month");
        }
    }
    // Each filled day starts afresh: the recordings its old index lists in its own
    // directory go, then the index. A recording from the day before may then add
    // its after-midnight record first.
    for (int d : days) {
        const std::string dayDir = sdRoot + "/" + DayDirName({plan.year, plan.month, d});
        if (!MakeDirs(dayDir)) {
            return fail("cannot create " + dayDir);
        }
        const std::string db = dayDir + "/" + kIndexFileName;
        for (const RecIndexRecord &rec : ReadIndexFile(db)) {
            const std::string path = rec.szPath;
            // Only files below this day's directory are removed, and a path containing "/.." is
            // skipped, so entries pointing elsewhere leave their files alone.
            if (path.rfind(dayDir + "/", 0) == 0 && path.find("/..") == std::string::npos) {
                ::unlink(path.c_str());
            }
        }
        ::unlink(db.c_str());
    }

    MonthReport result;
    SdRecorder recorder(sdRoot);
    const uint32_t seconds = plan.seconds;
    uint32_t carry = 0;  // seconds of this day taken by the recording from the day before
    for (size_t k = 0; k < days.size(); ++k) {
        const RecDate day{plan.year, plan.month, days[k]};
        // The next day counts only when it is the following calendar day: days 3 and 4 qualify,
        // days 3 and 5 do not.
        const bool nextFilled = k + 1 < days.size() && days[k + 1] == days[k] + 1;
        bool spanned = false;
        for (uint32_t i = 0; i < plan.perDay; ++i) {
            const uint32_t slotStart = i * slot;
            const uint32_t slotEnd = i + 1 == plan.perDay ? kSecondsPerDay : slotStart + slot;
            // Only the first slot is pushed past carry, so it does not overlap the recording that
            // crossed midnight.
            const uint32_t lo = i == 0 ? std::max(slotStart, carry) : slotStart;
            uint32_t start = lo;
            // Spanning needs the last slot to be at least 2 * seconds + 2 long. With seconds 4,
            // the start is 86398 and the recording runs 2 s into the next day.
            if (i + 1 == plan.perDay && nextFilled && plan.spanMidnight && seconds >= 2 &&
                slot >= 2 * seconds + 2) {
                start = kSecondsPerDay - seconds / 2;
                spanned = true;
            } else if (slotEnd > lo + seconds) {
                // The offset is drawn from 0..slotEnd - lo - seconds - 1, so the recording ends
                // before slotEnd. If a carry leaves no room, start stays at lo.
                start = lo + static_cast<uint32_t>(rng() % (slotEnd - lo - seconds));
            }
            const auto type = static_cast<uint32_t>(1 + rng() % 4);
            RecFormat format = plan.format == FormatMix::kH264 ? RecFormat::kH264 : RecFormat::kAvi;
            if (plan.format == FormatMix::kMixed) {
                format = rng() % 2 == 0 ? RecFormat::kAvi : RecFormat::kH264;
            }
            // Stamps are milliseconds counted from day-of-month times 86400 plus start; day 3 at
            // second 100 gives 259300000. Even day 31 stays below 2^32.
            const uint32_t baseStamp = (static_cast<uint32_t>(day.day) * kSecondsPerDay + start) * 1000u;
            RecClosed closed;
            const int ret =
                WriteSampleRecording(recorder, media, day, start, format, type, seconds, baseStamp, &closed);
            if (ret != 0) {
                return fail("writing " + closed.path + " failed (" + std::to_string(ret) + ")");
            }
            ++result.recordings;
            // Only the size of the first record returned by Close is counted.
            result.bytes += closed.records.empty() ? 0 : closed.records.front().u32Size;
        }
        // The spanning recording ends (seconds - seconds / 2) s after midnight; leave a gap.
        carry = spanned ? seconds - seconds / 2 + 1 : 0;
        result.days.push_back(day);
    }
    if (report != nullptr) {
        *report = std::move(result);
    }
    return 0;
}

}  // namespace vrrec

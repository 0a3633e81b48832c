// The recording list, newest first: every recording that starts within the
// range, in pages of 40 from the newest to the oldest.
//
// The list walks backwards from a cursor (initially the end of the range).
// Each pass counts matching records from the cursor's day back towards the
// range's start until 40 are found, then reads those days again from the
// oldest of the 40 upwards and places the records newest first. The oldest
// record of a full page becomes the next cursor, so no record is listed twice
// and nothing but the current page is ever held in memory.
#include <limits.h>

#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "config/vr_config.h"
#include "search/list_common.h"

using namespace vr::search;

namespace {

constexpr uint64_t kNoLimit = UINT64_MAX;

// Records before the cursor qualify: on the cursor's day only those stored
// before the record at `limit` in that day's index.
struct Cursor {
    int64_t dayNumber = 0;
    uint64_t limit = kNoLimit;
    DayTime shown;          // the window end as logged
    LogPath firstFile{""};  // the record that set the cursor
};

// A day on which the count found matches, with the number of stored records
// it looked at, so that the fill reads exactly what was counted even while the
// camera keeps appending to the index.
struct CountedDay {
    int64_t dayNumber;
    uint64_t limit;
    uint64_t matches;
};

class DescSearch {
public:
    DescSearch(ListRequest &req, ListPager &pager) : req_(req), pager_(pager) {}

    int Run();

private:
    bool Matches(int64_t dn, const IndexRecord &rec) const
    {
        const DayTime &s = req_.Start();
        const DayTime &e = req_.End();
        const uint32_t lower = dn == s.dayNumber ? static_cast<uint32_t>(s.second) : 0;
        const uint32_t upper = dn == e.dayNumber ? static_cast<uint32_t>(e.second) : kSecondsPerDay;
        return rec.u32Start >= lower && rec.u32Start < upper && req_.TypeMatches(rec);
    }
    uint64_t LimitOf(int64_t dn) const { return dn == cursor_.dayNumber ? cursor_.limit : kNoLimit; }

    // Counts one day's matches before the cursor; false when its index is missing.
    bool CountDay(int64_t dn, CountedDay *out) const;
    // Places the page's records into the pager; returns how many were placed.
    uint32_t Fill(const std::vector<CountedDay> &days, uint64_t skip, uint32_t pageCount, Cursor *next);
    int SendFinal();

    ListRequest &req_;
    ListPager &pager_;
    Cursor cursor_;
};

bool DescSearch::CountDay(int64_t dn, CountedDay *out) const
{
    char path[PATH_MAX];
    IndexReader index(req_.StopCheck());
    if (!DayIndexPath(DayFromNumber(dn), path, sizeof(path)) || !index.Open(path)) {
        return false;
    }
    const uint64_t limit = LimitOf(dn);
    out->dayNumber = dn;
    out->matches = 0;
    IndexRecord rec;
    while (index.Next(&rec) && index.Position() < limit) {
        if (Matches(dn, rec)) {
            ++out->matches;
        }
    }
    out->limit = limit == kNoLimit ? index.RecordsRead() : limit;
    return true;
}

uint32_t DescSearch::Fill(const std::vector<CountedDay> &days, uint64_t skip, uint32_t pageCount,
                          Cursor *next)
{
    uint32_t slot = pageCount;
    // days holds the newest day first; the page is filled from the oldest.
    for (auto it = days.rbegin(); it != days.rend() && slot > 0; ++it) {
        const CivilDay day = DayFromNumber(it->dayNumber);
        char path[PATH_MAX];
        IndexReader index(req_.StopCheck());
        if (!DayIndexPath(day, path, sizeof(path)) || !index.Open(path)) {
            printf("open rec index file(%s) failed!\n", path);
            continue;
        }
        uint64_t toSkip = it == days.rbegin() ? skip : 0;
        IndexRecord rec;
        while (slot > 0 && index.Next(&rec) && index.Position() < it->limit) {
            if (!Matches(it->dayNumber, rec)) {
                continue;
            }
            if (toSkip > 0) {
                --toSkip;
                continue;
            }
            pager_.Put(--slot, day, rec);
            if (slot == pageCount - 1) {
                next->firstFile = LogPath(rec.szPath);
                next->dayNumber = it->dayNumber;
                next->limit = index.Position();
                next->shown.day = day;
                next->shown.dayNumber = it->dayNumber;
                next->shown.second = static_cast<int32_t>(rec.u32Start);
            }
        }
    }
    const uint32_t placed = pageCount - slot;
    if (slot > 0) {
        // An index shrank between count and fill: close the gap at the front.
        pager_.MoveDown(slot, placed);
    }
    pager_.SetCount(placed);
    return placed;
}

int DescSearch::SendFinal()
{
    printf("total=%d, last=%d\n", pager_.Total() + pager_.Count(), pager_.Count());
    const int ret = pager_.Send(true);
    if (ret != 0) {
        printf("VR_P2P_Cmd_Response s32Ret=0X%x\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

int DescSearch::Run()
{
    const DayTime &start = req_.Start();
    const DayTime &end = req_.End();
    cursor_.dayNumber = end.dayNumber;
    cursor_.shown = end;

    // Days beyond tomorrow (camera time) hold no recordings: start at the last
    // day that may, so an absurdly distant range end costs nothing.
    const time_t now = time(nullptr);
    const time_t horizon = now + g_s32TZInterval + kSecondsPerDay;
    struct tm h {};
    if (localtime_r(&horizon, &h) != nullptr) {
        const int64_t lastDay = DayNumber(CivilDay{h.tm_year + 1900, h.tm_mon + 1, h.tm_mday});
        if (cursor_.dayNumber > lastDay) {
            cursor_.dayNumber = lastDay;
            if (lastDay < start.dayNumber) {
                puts("date is future, response...");
            }
        }
    }

    while (!req_.StopRequested()) {
        // Count back from the cursor until a page is full or the range starts.
        std::vector<CountedDay> days;
        uint64_t running = 0;
        int steps = 0;
        bool full = false;
        for (int64_t dn = cursor_.dayNumber; dn >= start.dayNumber && !full; --dn) {
            if (++steps % 10 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (req_.StopRequested()) {
                    return SendFinal();
                }
            }
            CountedDay counted;
            const bool found = CountDay(dn, &counted);
            if (req_.StopRequested()) {
                return SendFinal();  // a count cut short by the stop is not used
            }
            if (!found || counted.matches == 0) {
                continue;
            }
            days.push_back(counted);
            running += counted.matches;
            full = running >= VR_PB_LIST_PAGE_ENTRIES;
        }
        if (running == 0) {
            break;
        }
        const uint32_t pageCount = full ? VR_PB_LIST_PAGE_ENTRIES : static_cast<uint32_t>(running);
        const uint64_t skip = running - pageCount;

        Cursor next;
        next.shown = start;
        next.dayNumber = start.dayNumber;
        next.limit = 0;
        // A full page starts at its oldest record, the final one at the range start.
        const uint32_t placed = Fill(days, skip, pageCount, &next);
        LogLocalTime("Desc:", "Start", full ? next.shown : start);
        LogLocalTime("Desc:", "End  ", cursor_.shown);
        printf("first file=%s\n\n", next.firstFile.text);
        if (!full || placed < pageCount) {
            break;
        }
        const int ret = pager_.Send(false);
        if (ret != 0) {
            printf("VR_P2P_Cmd_Response s32Ret=0X%x\n", static_cast<unsigned>(ret));
            return -1;
        }
        cursor_ = next;
    }
    return SendFinal();
}

}  // namespace

int AVI_FileSearcherDesc(const VR_PB_LIST_REQ_S *pReq, int handle, int chn, uint32_t code)
{
    ListRequest req;
    if (!req.Begin(pReq, handle, chn, code, kDescLogPrefix)) {
        return -1;
    }
    ListPager pager(handle, chn, code);
    DescSearch search(req, pager);
    return search.Run();
}

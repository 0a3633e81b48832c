// The recording list, oldest first: every recording that overlaps the range,
// day by day, in the order of the day's index.
#include <limits.h>

#include <cstdio>
#include <ctime>

#include "config/vr_config.h"
#include "search/list_common.h"

using namespace vr::search;

int AVI_FileSearcher(const VR_PB_LIST_REQ_S *pReq, int handle, int chn, uint32_t code)
{
    ListRequest req;
    if (!req.Begin(pReq, handle, chn, code, kAscLogPrefix)) {
        return -1;
    }
    ListPager pager(handle, chn, code);
    const DayTime &start = req.Start();
    const DayTime &end = req.End();
    const time_t now = time(nullptr);

    // A range that ends before it starts holds nothing (and would otherwise
    // never reach its last day).
    const bool empty =
        end.dayNumber < start.dayNumber || (end.dayNumber == start.dayNumber && end.second < start.second);
    // Walks the day numbers from start to end and scans each day within [lower, upper) seconds.
    // Example: from day 100 at 3600 to day 101 at 7200, day 100 scans 3600 to kSecondsPerDay, and
    // day 101 scans 0 to 7200 and is the last day.
    for (int64_t dn = start.dayNumber; !empty && !req.StopRequested(); ++dn) {
        const CivilDay day = DayFromNumber(dn);
        const bool last = dn >= end.dayNumber;
        const uint32_t lower = dn == start.dayNumber ? static_cast<uint32_t>(start.second) : 0;
        const uint32_t upper = last ? static_cast<uint32_t>(end.second) : kSecondsPerDay;
        // The walk stops at the first day in the future; the final page still goes out.
        if (IsFutureDay(day, now, g_s32TZInterval)) {
            puts("date is future, response...");
            break;
        }
        char path[PATH_MAX];
        IndexReader index(req.StopCheck());
        // A day without a readable index is skipped, or ends the walk when it is the last day.
        if (!DayIndexPath(day, path, sizeof(path)) || !index.Open(path)) {
            printf("open rec index file(%s) failed!\n", path);
            if (last) {
                break;
            }
            continue;
        }
        IndexRecord rec;
        while (index.Next(&rec) && !req.StopRequested()) {
            // A record is kept when it ends after lower and starts before upper, so one that ends
            // exactly at lower or starts exactly at upper is left out.
            if (rec.u32End <= lower || rec.u32Start >= upper || !req.TypeMatches(rec)) {
                continue;
            }
            pager.Append(day, rec);
            // A full page goes out as not last; a failed send returns -1 with no final page.
            if (pager.Full()) {
                const int ret = pager.Send(false);
                if (ret != 0) {
                    printf("VR_P2P_Cmd_Response s32Ret=0X%x\n", static_cast<unsigned>(ret));
                    return -1;
                }
            }
        }
        if (last) {
            break;
        }
    }
    // Reached after the walk ends for any reason, including a stop, so the client gets a last
    // page.
    const int ret = pager.Send(true);
    if (ret != 0) {
        printf("VR_P2P_Cmd_Response s32Ret=0X%x\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

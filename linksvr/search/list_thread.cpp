// The detached workers that run list requests, one per request, counted in the
// list group so that the final stop can wait for them. Their lifetime is
// bounded: the search ends at the range's last day (or tomorrow, camera time),
// when the client stops it, or as soon as its session no longer owns the
// client slot.
#include <chrono>

#include "cmd/p2p_cmd.h"
#include "search/record_search.h"
#include "thread/worker_group.h"

namespace {

// Never destroyed: a search that outlives the final wait may still leave the
// group while the process ends.
vr::WorkerGroup &g_listThreads = *new vr::WorkerGroup;

void thread_PB_List(const VR_PB_LIST_JOB_S &job)
{
    if (job.u32Cmd == VR_P2P_PB_LIST_EXT) {
        AVI_FileSearcherDesc(&job.sReq, job.s32Handle, job.s32Chn, job.u32Cmd);
    } else {
        AVI_FileSearcher(&job.sReq, job.s32Handle, job.s32Chn, job.u32Cmd);
    }
}

}  // namespace

int VR_PB_StartListThread(const VR_PB_LIST_JOB_S &job)
{
    return g_listThreads.Spawn([job] { thread_PB_List(job); });
}

bool VR_PB_WaitListThreads(int maxWaitMs)
{
    return g_listThreads.WaitIdle(std::chrono::milliseconds(maxWaitMs));
}

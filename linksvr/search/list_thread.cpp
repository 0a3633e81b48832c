// The detached worker that runs one list request. Its lifetime is bounded: the
// search ends at the range's last day (or tomorrow, camera time), when the
// client stops it, or as soon as its session no longer owns the client slot.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "cmd/p2p_cmd.h"
#include "search/record_search.h"

namespace {

std::atomic<int> g_listThreads{0};

void thread_PB_List(VR_PB_LIST_JOB_S *job)
{
    const VR_PB_LIST_JOB_S local = *job;
    std::free(job);
    if (local.u32Cmd == VR_P2P_PB_LIST_EXT) {
        AVI_FileSearcherDesc(&local.sReq, local.s32Handle, local.s32Chn, local.u32Cmd);
    } else {
        AVI_FileSearcher(&local.sReq, local.s32Handle, local.s32Chn, local.u32Cmd);
    }
    --g_listThreads;
}

}  // namespace

int VR_PB_StartListThread(VR_PB_LIST_JOB_S *pJob)
{
    if (pJob == nullptr) {
        return -1;
    }
    ++g_listThreads;
    try {
        std::thread(thread_PB_List, pJob).detach();
    } catch (const std::system_error &e) {
        --g_listThreads;
        return e.code().value() != 0 ? e.code().value() : -1;
    }
    return 0;
}

bool VR_PB_WaitListThreads(int maxWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitMs);
    while (g_listThreads.load() > 0) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

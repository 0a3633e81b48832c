// Playback and upload control: the preparation that finds and claims a
// recording, and the start, stop and pause of the per-slot worker threads.
//
// Only the session's command thread calls these, so one slot's controls never
// run concurrently; the workers change the flags only at their end. Thread
// handles are moved in and out under the slot lock and joined outside it (a
// worker takes the lock at its end).
#include "playback/playback.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "cmd/p2p_cmd.h"
#include "core/platform.h"
#include "playback/pb_internal.h"
#include "record/avi_file.h"
#include "record/h264_file.h"
#include "registry/client_registry.h"
#include "search/record_search.h"

using namespace vr::playback;

namespace {

int SlotOf(int handle, const char *caller)
{
    const int slot = handle < 0 ? -1 : VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        printf("%s u32Handle=%d failed\n", caller, handle);
    }
    return slot;
}

// Ends the slot's playback thread, if any, and leaves the slot idle.
void StopPlayback(VR_AV_CLIENT_S &c)
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.bPbStop = 1;
        t = std::move(c.hPbThread);
    }
    if (t.joinable()) {
        t.join();
    }
    // A playback that was prepared but never started has no thread to do this.
    std::lock_guard<std::mutex> lock(c.mutex);
    c.bPbIdle = 1;
    c.bPbPause = 0;
    std::memset(c.szPbPath, 0, sizeof(c.szPbPath));
}

// Starts thread_PlayBack for the path in szPbPath; -1 when it cannot start.
int StartPlayback(int slot)
{
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    std::thread old;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.bPbStop = 1;
        old = std::move(c.hPbThread);
    }
    if (old.joinable()) {
        old.join();
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    c.bPbIdle = 0;
    c.bPbStop = 0;
    c.bPbPause = 0;
    try {
        c.hPbThread = std::thread(thread_PlayBack, slot);
    } catch (const std::system_error &e) {
        printf("VR_Device_PB_Ctrl: create thread_PlayBack(ret=0x%X) failed!\n",
               static_cast<unsigned>(e.code().value()));
        c.bPbIdle = 1;
        c.bPbStop = 1;
        std::memset(c.szPbPath, 0, sizeof(c.szPbPath));
        return -1;
    }
    return 0;
}

// Ends the slot's upload thread, if any, and leaves the slot idle.
void StopUpload(VR_AV_CLIENT_S &c)
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.bUpStop = 1;
        t = std::move(c.hUpThread);
    }
    if (t.joinable()) {
        t.join();
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    c.bUpPause = 0;
    std::memset(c.szUpPath, 0, sizeof(c.szUpPath));
}

int StartUpload(int slot)
{
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    std::thread old;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.bUpStop = 1;
        old = std::move(c.hUpThread);
    }
    if (old.joinable()) {
        old.join();
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    c.bUpPause = 0;
    c.bUpStop = 0;
    try {
        c.hUpThread = std::thread(thread_RecUpload, slot);
    } catch (const std::system_error &e) {
        printf("VR_Device_RecUpload_Ctrl: create thread_RecUpload(ret=0x%X) failed!\n",
               static_cast<unsigned>(e.code().value()));
        c.bUpStop = 1;
        std::memset(c.szUpPath, 0, sizeof(c.szUpPath));
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VR_Device_PB_Prepare(int handle, VR_PB_PARAM_S *pParam, uint32_t u32DateWord,
                                    uint32_t u32TimeWord, uint32_t *pu32Size, uint32_t *pu32Kind)
{
    const int slot = SlotOf(handle, "VR_Device_PB_Ctrl");
    if (slot < 0 || pParam == nullptr) {
        return -1;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    const bool upload = pu32Size != nullptr;
    if (!upload && c.bPbIdle == 0) {
        puts("playback is running, pls stop first");
        return -1;
    }
    if (upload && c.bUpStop == 0) {
        puts("file uploading, pls stop first");
        return -1;
    }

    char path[VR_PB_PATH_SIZE] = {};
    uint32_t size = 0;
    if (VR_ORB_Platform_FindFile(u32DateWord, u32TimeWord, path, &size) != 0) {
        puts("VR_Device_SearchFile: no this file");
        return -1;
    }
    printf("filename=%s\n", path);

    // The file is checked before the slot is claimed, so that a refused file
    // leaves the slot free for the next request.
    RecKind kind = RecKind::kAvi;
    switch (KindOfPath(path, &kind)) {
        case KindCheck::kNoExtension:
            puts("format error1");
            return -1;
        case KindCheck::kUnsupported:
            puts("format error");
            return -1;
        case KindCheck::kOk:
            break;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t audio = 0;
    const int ret = kind == RecKind::kAvi ? AVI_ReadFileParams(path, &width, &height, &audio)
                                          : H264_ReadFileParams(path, &width, &height, &audio);
    printf("width=%d, height=%d, type=%d\n", width, height, audio);
    if (ret != 0) {
        return ret;
    }
    pParam->u32Width = width;
    pParam->u32Height = height;
    pParam->u32AudioCodec = audio;
    if (pu32Kind != nullptr) {
        *pu32Kind = kind == RecKind::kAvi ? 1 : 0;
    }
    if (upload) {
        // The client sizes its download by this figure: report what the file
        // really holds when the index disagrees.
        struct stat st {};
        if (stat(path, &st) == 0 && static_cast<uint64_t>(st.st_size) != size) {
            printf("file size %lld differs from the index (%u)\n", static_cast<long long>(st.st_size), size);
            size = st.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
        }
        *pu32Size = size;
    }

    std::lock_guard<std::mutex> lock(c.mutex);
    if (upload) {
        c.bUpStop = 0;
        c.bUpPause = 0;
        std::memcpy(c.szUpPath, path, sizeof(c.szUpPath));
    } else {
        c.bPbIdle = 0;
        c.bPbStop = 0;
        c.bPbPause = 0;
        c.s32PbPos = 0;
        std::memcpy(c.szPbPath, path, sizeof(c.szPbPath));
    }
    return 0;
}

extern "C" int VR_Device_PB_Ctrl(int handle, int command)
{
    const int slot = SlotOf(handle, "VR_Device_PB_Ctrl");
    if (slot < 0) {
        return -1;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    switch (command) {
        case VR_PB_CMD_PLAY:
            return StartPlayback(slot);
        case VR_PB_CMD_STOP:
            StopPlayback(c);
            return 0;
        case VR_PB_CMD_PAUSE: {
            std::lock_guard<std::mutex> lock(c.mutex);
            c.bPbPause = c.bPbPause == 0 ? 1 : 0;
            return 0;
        }
        default:
            return 0;
    }
}

extern "C" int VR_Device_RecUpload_Ctrl(int handle, unsigned code)
{
    const int slot = SlotOf(handle, "VR_Device_PB_Ctrl");
    if (slot < 0) {
        return -1;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    switch (code) {
        case VR_P2P_START_REC_UPLOAD:
        case VR_P2P_START_REC_UPLOAD_EXT:
            return StartUpload(slot);
        case VR_P2P_STOP_REC_UPLOAD:
            StopUpload(c);
            return 0;
        case VR_P2P_PAUSE_REC_UPLOAD: {
            std::lock_guard<std::mutex> lock(c.mutex);
            c.bUpPause = c.bUpPause == 0 ? 1 : 0;
            return 0;
        }
        default:
            return 0;
    }
}

extern "C" int VR_Device_PB_SetPos(int handle, const VR_PB_POS_REQ_S *pReq)
{
    const int slot = SlotOf(handle, "VR_Device_PB_SetPos");
    if (slot < 0 || pReq == nullptr) {
        return -1;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    char path[VR_PB_PATH_SIZE] = {};
    if (VR_ORB_Platform_FindFile(pReq->u32DateWord, pReq->u32TimeWord, path, nullptr) != 0) {
        puts("VR_Device_SearchFile: no this file");
        return -1;
    }
    char old[VR_PB_PATH_SIZE];
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        std::memcpy(old, c.szPbPath, sizeof(old));
    }
    if (std::memcmp(old, path, sizeof(path)) != 0) {
        old[sizeof(old) - 1] = '\0';
        printf("diffrent FilePath(old:%s, new:%s)\n", old, path);
        StopPlayback(c);
        {
            // The position is in place before the new playback starts, so that
            // its first frame already comes from the new position.
            std::lock_guard<std::mutex> lock(c.mutex);
            std::memcpy(c.szPbPath, path, sizeof(c.szPbPath));
            c.s32PbPos = pReq->s32Pos;
        }
        if (StartPlayback(slot) != 0) {
            puts("VR_P2P_PB_PLAY failed");
            return -1;
        }
        return 0;
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    c.s32PbPos = pReq->s32Pos;
    return 0;
}

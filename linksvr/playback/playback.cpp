// Playback and upload control: the preparation that finds, opens and claims a
// recording, and the start, stop and pause of the per-slot worker threads.
//
// Only the session's command thread calls these, so one slot's controls never
// run concurrently; the workers change the flags only at their end. A worker
// is stopped and joined without the slot lock held (a worker takes the lock at
// its end).
#include "playback/playback.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "cmd/p2p_cmd.h"
#include "playback/pb_client.h"
#include "playback/pb_internal.h"
#include "record/avi_reader.h"
#include "record/h264_reader.h"
#include "registry/client_registry.h"
#include "search/record_search.h"

using namespace vr::playback;

VR_PB_CLIENT_S g_sPbClient[VR_MAX_CLIENT];

namespace {

int SlotOf(int handle, const char *caller)
{
    const int slot = handle < 0 ? -1 : VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        printf("%s u32Handle=%d failed\n", caller, handle);
    }
    return slot;
}

std::mutex &SlotLock(int slot) { return all_info.sAVClient[slot].mutex; }

void ClaimPlayback(VR_PB_CLIENT_S &pb)
{
    pb.bPbIdle = 0;
    pb.bPbPause = 0;
}

void ClearPlayback(VR_PB_CLIENT_S &pb)
{
    pb.bPbIdle = 1;
    pb.bPbPause = 0;
    std::memset(pb.szPbPath, 0, sizeof(pb.szPbPath));
    pb.pPbFile.reset();
}

void ClaimUpload(VR_PB_CLIENT_S &pb)
{
    pb.bUpPause = 0;
    pb.bUpStop = 0;
}

void ClearUpload(VR_PB_CLIENT_S &pb)
{
    pb.bUpStop = 1;
    pb.bUpPause = 0;
    std::memset(pb.szUpPath, 0, sizeof(pb.szUpPath));
    pb.pUpFile.reset();
}

// The two workers of a slot, described once.
struct WorkerKind {
    vr::SlotWorker VR_PB_CLIENT_S::*worker;
    void (*body)(int slot, std::stop_token stop);
    void (*claim)(VR_PB_CLIENT_S &pb);  // the flags of a run about to start
    void (*clear)(VR_PB_CLIENT_S &pb);  // back to idle
    const char *caller;                 // names in the line of a failed start
    const char *thread;
};

const WorkerKind kPlayback{&VR_PB_CLIENT_S::hPbThread, thread_PlayBack, ClaimPlayback, ClearPlayback,
                           "VR_Device_PB_Ctrl", "thread_PlayBack"};
const WorkerKind kUpload{&VR_PB_CLIENT_S::hUpThread, thread_RecUpload, ClaimUpload, ClearUpload,
                         "VR_Device_RecUpload_Ctrl", "thread_RecUpload"};

// Ends the slot's worker of this kind, if any, and leaves it idle (a run that
// was prepared but never started has no thread to do this).
void StopWorker(int slot, const WorkerKind &kind)
{
    VR_PB_CLIENT_S &pb = g_sPbClient[slot];
    (pb.*kind.worker).Stop();
    std::lock_guard<std::mutex> lock(SlotLock(slot));
    kind.clear(pb);
}

// Starts the worker for what the slot has prepared; -1 when it cannot start.
int StartWorker(int slot, const WorkerKind &kind)
{
    VR_PB_CLIENT_S &pb = g_sPbClient[slot];
    (pb.*kind.worker).Stop();
    {
        std::lock_guard<std::mutex> lock(SlotLock(slot));
        kind.claim(pb);
    }
    auto body = kind.body;
    const int err = (pb.*kind.worker).Start([slot, body](std::stop_token stop) { body(slot, std::move(stop)); });
    if (err != 0) {
        printf("%s: create %s(ret=0x%X) failed!\n", kind.caller, kind.thread, static_cast<unsigned>(err));
        std::lock_guard<std::mutex> lock(SlotLock(slot));
        kind.clear(pb);
        return -1;
    }
    return 0;
}

void TogglePause(int slot, std::atomic<uint32_t> &pause)
{
    std::lock_guard<std::mutex> lock(SlotLock(slot));
    pause = pause == 0 ? 1 : 0;
}

// The opened recording as a stream the readers take; null when that fails.
vr::UniqueFile FileOf(vrrec::RecordingFile &rec)
{
    vr::UniqueFile f(fdopen(rec.fd.Get(), "rb"));
    if (f) {
        (void)rec.fd.Release();  // owned by the stream now
    }
    return f;
}

// The recording of the moment, opened, checked and with its stream parameters.
// 0, -1, or the reader's code when the parameters cannot be read.
int OpenPrepared(uint32_t dateWord, uint32_t timeWord, VR_PB_PARAM_S *param, RecKind *kind,
                 vr::UniqueFile *file, char (&path)[VR_PB_PATH_SIZE], uint32_t *indexSize, uint64_t *fileSize)
{
    vrrec::RecordingFile rec;
    if (VR_PB_FindRecording(dateWord, timeWord, &rec, indexSize) != 0) {
        puts("VR_Device_SearchFile: no this file");
        return -1;
    }
    printf("filename=%s\n", rec.szPath);
    switch (KindOfPath(rec.szPath, kind)) {
        case KindCheck::kNoExtension:
            puts("format error1");
            return -1;
        case KindCheck::kUnsupported:
            puts("format error");
            return -1;
        case KindCheck::kOk:
            break;
    }
    vr::UniqueFile f = FileOf(rec);
    if (!f) {
        return -1;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t audio = 0;
    const int ret = *kind == RecKind::kAvi ? vrrec::AviReader::ReadParams(f.get(), &width, &height, &audio)
                                           : vrrec::H264Reader::ReadParams(f.get(), &width, &height, &audio);
    printf("width=%d, height=%d, type=%d\n", width, height, audio);
    if (ret != 0) {
        return ret;
    }
    std::rewind(f.get());  // the worker reads the file from its start
    param->u32Width = width;
    param->u32Height = height;
    param->u32AudioCodec = audio;
    *file = std::move(f);
    std::memcpy(path, rec.szPath, sizeof(path));
    *fileSize = rec.u64Size;
    return 0;
}

}  // namespace

void VR_PB_InitShareData()
{
    for (int slot = 0; slot < VR_MAX_CLIENT; ++slot) {
        StopWorker(slot, kPlayback);
        StopWorker(slot, kUpload);
        g_sPbClient[slot].s32PbPos = 0;
    }
}

int VR_Device_PB_Prepare(int handle, VR_PB_PARAM_S *pParam, uint32_t u32DateWord, uint32_t u32TimeWord,
                         uint32_t *pu32Size, uint32_t *pu32Kind)
{
    const int slot = SlotOf(handle, "VR_Device_PB_Ctrl");
    if (slot < 0 || pParam == nullptr) {
        return -1;
    }
    VR_PB_CLIENT_S &pb = g_sPbClient[slot];
    const bool upload = pu32Size != nullptr;
    if (!upload && pb.bPbIdle == 0) {
        puts("playback is running, pls stop first");
        return -1;
    }
    if (upload && pb.bUpStop == 0) {
        puts("file uploading, pls stop first");
        return -1;
    }

    // The file is opened and checked before the slot is claimed, so that a
    // refused file leaves the slot free for the next request.
    RecKind kind = RecKind::kAvi;
    vr::UniqueFile file;
    char path[VR_PB_PATH_SIZE] = {};
    uint32_t size = 0;
    uint64_t fileSize = 0;
    const int ret = OpenPrepared(u32DateWord, u32TimeWord, pParam, &kind, &file, path, &size, &fileSize);
    if (ret != 0) {
        return ret;
    }
    if (pu32Kind != nullptr) {
        *pu32Kind = kind == RecKind::kAvi ? 1 : 0;
    }
    if (upload) {
        // The client sizes its download by this figure: report what the file
        // really holds when the index disagrees.
        if (fileSize != size) {
            printf("file size %llu differs from the index (%u)\n", static_cast<unsigned long long>(fileSize), size);
            size = fileSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(fileSize);
        }
        *pu32Size = size;
    }

    std::lock_guard<std::mutex> lock(SlotLock(slot));
    if (upload) {
        pb.bUpStop = 0;
        pb.bUpPause = 0;
        std::memcpy(pb.szUpPath, path, sizeof(pb.szUpPath));
        pb.pUpFile = std::move(file);
    } else {
        pb.bPbIdle = 0;
        pb.bPbPause = 0;
        pb.s32PbPos = 0;
        std::memcpy(pb.szPbPath, path, sizeof(pb.szPbPath));
        pb.pPbFile = std::move(file);
    }
    return 0;
}

int VR_Device_PB_Ctrl(int handle, int command)
{
    const int slot = SlotOf(handle, "VR_Device_PB_Ctrl");
    if (slot < 0) {
        return -1;
    }
    switch (command) {
        case VR_PB_CMD_PLAY:
            return StartWorker(slot, kPlayback);
        case VR_PB_CMD_STOP:
            StopWorker(slot, kPlayback);
            return 0;
        case VR_PB_CMD_PAUSE:
            TogglePause(slot, g_sPbClient[slot].bPbPause);
            return 0;
        default:
            return 0;
    }
}

int VR_Device_RecUpload_Ctrl(int handle, unsigned code)
{
    const int slot = SlotOf(handle, "VR_Device_PB_Ctrl");
    if (slot < 0) {
        return -1;
    }
    switch (code) {
        case VR_P2P_START_REC_UPLOAD:
        case VR_P2P_START_REC_UPLOAD_EXT:
            return StartWorker(slot, kUpload);
        case VR_P2P_STOP_REC_UPLOAD:
            StopWorker(slot, kUpload);
            return 0;
        case VR_P2P_PAUSE_REC_UPLOAD:
            TogglePause(slot, g_sPbClient[slot].bUpPause);
            return 0;
        default:
            return 0;
    }
}

int VR_Device_PB_SetPos(int handle, const VR_PB_POS_REQ_S *pReq)
{
    const int slot = SlotOf(handle, "VR_Device_PB_SetPos");
    if (slot < 0 || pReq == nullptr) {
        return -1;
    }
    VR_PB_CLIENT_S &pb = g_sPbClient[slot];
    vrrec::RecordingFile rec;
    if (VR_PB_FindRecording(pReq->u32DateWord, pReq->u32TimeWord, &rec, nullptr) != 0) {
        puts("VR_Device_SearchFile: no this file");
        return -1;
    }
    char old[VR_PB_PATH_SIZE];
    {
        std::lock_guard<std::mutex> lock(SlotLock(slot));
        std::memcpy(old, pb.szPbPath, sizeof(old));
    }
    if (std::memcmp(old, rec.szPath, sizeof(old)) == 0) {
        std::lock_guard<std::mutex> lock(SlotLock(slot));
        pb.s32PbPos = pReq->s32Pos;
        return 0;
    }
    old[sizeof(old) - 1] = '\0';
    printf("diffrent FilePath(old:%s, new:%s)\n", old, rec.szPath);
    StopWorker(slot, kPlayback);
    {
        // The position is in place before the new playback starts, so that its
        // first frame already comes from the new position.
        std::lock_guard<std::mutex> lock(SlotLock(slot));
        std::memcpy(pb.szPbPath, rec.szPath, sizeof(pb.szPbPath));
        pb.pPbFile = FileOf(rec);
        pb.s32PbPos = pReq->s32Pos;
    }
    if (StartWorker(slot, kPlayback) != 0) {
        puts("VR_P2P_PB_PLAY failed");
        return -1;
    }
    return 0;
}

/*
 * Checks a list request and sends its results page by page, and holds a stop flag for each client
 * slot. ListRequest::Begin finds the caller's slot, clears that slot's flag and converts the range
 * into local time; any failure sends the error reply instead. The search then polls StopRequested.
 * It fills a ListPager through Put or Append, and Send writes the page header, sends the page and
 * starts the next one. VR_PB_StopList, called for the same handle, sets the flag that
 * StopRequested reads.
 */
#include "search/list_common.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/vr_le.h"
#include "config/vr_config.h"
#include "device/time_zone.h"
#include "libp2papi.h"
#include "registry/client_registry.h"

namespace vr::search {

namespace {

// Per client slot: 1 asks the slot's running list to stop (VR_P2P_PB_LIST_STOP).
// Written under the slot lock; the list polls it.
std::atomic<uint32_t> g_bSearchStop[VR_MAX_CLIENT];

// The slot's mutex orders this write with other code that holds the same lock. The atomic lets a
// running list read the flag without that lock.
void SetSearchStop(int slot, uint32_t stop)
{
    std::lock_guard<std::mutex> lock(all_info.sAVClient[slot].mutex);
    g_bSearchStop[slot] = stop;
}

// Writes one 8-byte date-time: the year as two little-endian bytes, then month, day, hour, minute,
// second and a zero byte. For example, second 3725 gives hour 1, minute 2, second 5.
void PutDateTime(unsigned char *p, const CivilDay &day, uint32_t second)
{
    p[0] = static_cast<unsigned char>(day.year);
    p[1] = static_cast<unsigned char>(day.year >> 8);
    p[2] = static_cast<unsigned char>(day.month);
    p[3] = static_cast<unsigned char>(day.day);
    p[4] = static_cast<unsigned char>(second / 3600);  // 24 for an end at midnight
    p[5] = static_cast<unsigned char>(second / 60 % 60);
    p[6] = static_cast<unsigned char>(second % 60);
    p[7] = 0;
}

// Byte offset of entry slot in a response.
size_t EntryOffset(uint32_t slot)
{
    // With the 12-byte head and 24-byte entries given in the header, slot 2 starts at 12 + 2 × 24
    // = 60.
    return VR_PB_LIST_HEAD_SIZE + size_t{slot} * VR_PB_LIST_ENTRY_SIZE;
}

}  // namespace

// Layout of an entry: start at offset 0, end at 8, size as little-endian at 16, the type byte at
// 20, then three zero bytes. A slot of 40 or more is dropped silently, so Append past a full page
// still raises count_ but writes nothing.
void ListPager::Put(uint32_t slot, const CivilDay &day, const IndexRecord &rec)
{
    if (slot >= VR_PB_LIST_PAGE_ENTRIES) {
        return;
    }
    unsigned char *e = buf_ + EntryOffset(slot);
    PutDateTime(e, day, rec.u32Start);
    PutDateTime(e + 8, day, rec.u32End);
    vr::PutLe32(e + 16, rec.u32Size);
    e[20] = static_cast<unsigned char>(rec.u32Type);
    e[21] = e[22] = e[23] = 0;
}

void ListPager::MoveDown(uint32_t from, uint32_t n)
{
    // The check is written as n > 40 − from so that from + n cannot overflow. For example, from 3
    // with n 37 passes, but n 38 is rejected.
    if (from >= VR_PB_LIST_PAGE_ENTRIES || n > VR_PB_LIST_PAGE_ENTRIES - from) {
        return;
    }
    const size_t entry = VR_PB_LIST_ENTRY_SIZE;
    // The source and target ranges can overlap, which is why memmove is used. The memset then
    // clears slots n..39, so entries left over from the old positions are not sent.
    std::memmove(buf_ + EntryOffset(0), buf_ + EntryOffset(from), n * entry);
    std::memset(buf_ + EntryOffset(n), 0, (VR_PB_LIST_PAGE_ENTRIES - n) * entry);
}

int ListPager::Send(bool last)
{
    // count_ can exceed 40 after extra Append calls, so it is capped here.
    const uint32_t n = count_ > VR_PB_LIST_PAGE_ENTRIES ? VR_PB_LIST_PAGE_ENTRIES : count_;
    total_ += n;
    // The header gives the running total including this page, then the page number, which starts
    // at 0. For example, two full pages and then 5 entries give a final header of total 85, number
    // 2, last 1, count 5, and a length of 12 + 5 × 24 = 132.
    vr::PutLe32(buf_, total_);
    vr::PutLe32(buf_ + 4, number_);
    buf_[8] = last ? 1 : 0;
    buf_[9] = static_cast<unsigned char>(n);
    buf_[10] = buf_[11] = 0;
    // A page that is not the last always goes out at the full 972 bytes, even when it holds fewer
    // than 40 entries.
    const uint32_t len = last ? VR_PB_LIST_HEAD_SIZE + n * VR_PB_LIST_ENTRY_SIZE : VR_PB_LIST_RESP_SIZE;
    const int ret = VR_P2P_Cmd_Response(handle_, chn_, code_, buf_, len, 0);
    // The buffer is reset and the page number advanced whatever the send returned.
    std::memset(buf_, 0, sizeof(buf_));
    count_ = 0;
    ++number_;
    return ret;
}

void SendListError(int handle, int chn, uint32_t code)
{
    VR_P2P_Cmd_Response(handle, chn, code, nullptr, 0, -1);
}

void LogLocalTime(const char *prefix, const char *label, const DayTime &t)
{
    printf("%slocaltime %s=%04d-%02d-%02d %02d:%02d:%02d\n", prefix, label, t.day.year, t.day.month,
           t.day.day, t.Hour(), t.Minute(), t.Second());
}

bool ListRequest::Begin(const VR_PB_LIST_REQ_S *req, int handle, int chn, uint32_t code,
                        const char *logPrefix)
{
    if (req == nullptr) {
        puts("VR_Device_PB_List pRespond is NULL");
        SendListError(handle, chn, code);
        return false;
    }
    // A negative slot means the handle has no client slot, and the request is refused.
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        SendListError(handle, chn, code);
        return false;
    }
    handle_ = handle;
    slot_ = slot;
    // Clearing the flag here means a stop left over from an earlier list on this slot cannot end
    // this one.
    SetSearchStop(slot, 0);
    // An event type of 0 asks for every type.
    eventType_ = req->u8EventType == 0 ? VR_PB_EVENT_ALL : req->u8EventType;

    // Dates that name no moment (month 13, day 0, year 0, ...) are refused
    // outright rather than normalised into some other day.
    if (!ValidDateTime(req->sStart) || !ValidDateTime(req->sEnd)) {
        printf("%s invalid range %d-%d-%d %d:%d:%d .. %d-%d-%d %d:%d:%d\n", logPrefix, req->sStart.u16Year,
               req->sStart.u8Month, req->sStart.u8Day, req->sStart.u8Hour, req->sStart.u8Minute,
               req->sStart.u8Second, req->sEnd.u16Year, req->sEnd.u8Month, req->sEnd.u8Day, req->sEnd.u8Hour,
               req->sEnd.u8Minute, req->sEnd.u8Second);
        SendListError(handle, chn, code);
        return false;
    }
    const int zoneTemp = zoneDiff(req->u8ZoneIndex);
    if (std::strcmp(logPrefix, kDescLogPrefix) == 0) {
        printf("FileSearcher Desc:zoneTemp=%d, g_s32TZInterval=%d\n", zoneTemp, g_s32TZInterval);
    } else {
        printf("---------------zoneTemp=%d, g_s32TZInterval=%d\n", zoneTemp, g_s32TZInterval);
    }
    // ShiftLocal uses zoneTemp as seconds. Both ends must convert, or the whole request is
    // refused.
    if (!ShiftLocal(req->sStart, zoneTemp, &start_) || !ShiftLocal(req->sEnd, zoneTemp, &end_)) {
        printf("%s range not representable\n", logPrefix);
        SendListError(handle, chn, code);
        return false;
    }
    LogLocalTime(logPrefix, "Start", start_);
    LogLocalTime(logPrefix, "End  ", end_);
    return true;
}

bool ListRequest::StopRequested() const
{
    // This is also true once the slot's handle no longer equals the handle recorded in Begin. Both
    // values are read without the slot lock.
    return g_bSearchStop[slot_] != 0 || all_info.sAVClient[slot_].s32Handle != handle_;
}

}  // namespace vr::search

int VR_PB_StopList(int handle)
{
    // Returns -1 when the handle has no slot. Otherwise the flag stays set until the next Begin on
    // that slot, and the list sees it at its next poll.
    const int slot = VR_Handle_Channel_Get(handle);
    if (slot < 0) {
        return -1;
    }
    vr::search::SetSearchStop(slot, 1);
    return 0;
}

// Pieces shared by the oldest-first and newest-first recording lists: the
// response pages, the request's client slot and stop conditions, the range
// converted into the camera's local time, and the event filter.
#pragma once

#include <cstdint>

#include "record/rec_index_file.h"
#include "record/sd_card.h"
#include "search/rec_calendar.h"
#include "search/record_search.h"

namespace vr::search {

using vrrec::DayIndexPath;
using vrrec::IndexReader;
using vrrec::IndexRecord;
using vrrec::LogPath;

// One list response being filled, and the counters of the whole list.
class ListPager {
public:
    ListPager(int handle, int chn, uint32_t code) : handle_(handle), chn_(chn), code_(code) {}

    // Writes the entry of a record of the given day into slot (0..39).
    void Put(uint32_t slot, const CivilDay &day, const IndexRecord &rec);
    void Append(const CivilDay &day, const IndexRecord &rec) { Put(count_++, day, rec); }
    void SetCount(uint32_t count) { count_ = count; }
    // Moves the n entries from slot `from` on to slots 0..n-1.
    void MoveDown(uint32_t from, uint32_t n);
    uint32_t Count() const { return count_; }
    bool Full() const { return count_ >= VR_PB_LIST_PAGE_ENTRIES; }
    uint32_t Total() const { return total_; }

    // Sends the page: a full page as 972 bytes, the last one as 12 + 24 n bytes.
    // Starts the next page. Returns the result of VR_P2P_Cmd_Response.
    int Send(bool last);

private:
    int handle_;
    int chn_;
    uint32_t code_;
    uint32_t count_ = 0;
    uint32_t total_ = 0;
    uint32_t number_ = 0;
    unsigned char buf_[VR_PB_LIST_RESP_SIZE] = {};
};

// The request of one list after its checks.
class ListRequest {
public:
    // Finds the caller's client slot, clears its stop flag and converts the
    // range with the client's zone. On failure sends the error response
    // (status -1, no data) and returns false. logPrefix names the search in
    // the log lines (kAscLogPrefix or kDescLogPrefix).
    bool Begin(const VR_PB_LIST_REQ_S *req, int handle, int chn, uint32_t code, const char *logPrefix);

    // The client asked to stop (VR_P2P_PB_LIST_STOP), or its session has ended.
    bool StopRequested() const;
    // The stop check handed to the index readers of this list.
    IndexReader::StopCheck StopCheck() const
    {
        return [this] { return StopRequested(); };
    }
    bool TypeMatches(const IndexRecord &rec) const
    {
        return eventType_ == VR_PB_EVENT_ALL || eventType_ == rec.u32Type;
    }

    const DayTime &Start() const { return start_; }
    const DayTime &End() const { return end_; }

private:
    int handle_ = -1;
    int slot_ = -1;
    uint32_t eventType_ = VR_PB_EVENT_ALL;
    DayTime start_;
    DayTime end_;
};

// Sends the reply of a refused list: status -1, no data.
void SendListError(int handle, int chn, uint32_t code);

// "<prefix>localtime <label>=YYYY-MM-DD hh:mm:ss"
void LogLocalTime(const char *prefix, const char *label, const DayTime &t);

inline constexpr char kAscLogPrefix[] = "AVI_FileSearcher:";
inline constexpr char kDescLogPrefix[] = "FileSearcher Desc:";

}  // namespace vr::search

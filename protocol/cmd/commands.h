// The commands the protocol describes, each with the layout of its request
// and of its reply. The server's dispatcher takes a command's shortest
// request and its reply size from here, ipccli's "get", "set" and "fields"
// steps the setting commands and their fields; each layout is checked at
// compile time against its record size and the protocol's bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cmd/layout.h"
#include "cmd/layouts_live.h"
#include "cmd/layouts_record.h"
#include "cmd/layouts_time.h"
#include "cmd/layouts_user.h"
#include "cmd/layouts_video.h"
#include "cmd/p2p_cmd.h"

namespace vr::cmd {

// The bounds of a request body (what the session library delivers) and of a
// reply (the server's reply buffer).
inline constexpr uint32_t kRequestMax = 1000;
inline constexpr uint32_t kReplyMax = 4096;

// Get and Set commands are the settings ipccli reaches by name; the others
// start, stop or steer something.
enum class Verb : uint8_t { Get, Set, Action };

struct CommandSpec {
    uint32_t code;
    Verb verb;
    Layout request;
    Layout reply;  // empty: the command answers without data
};

namespace spec {

using namespace layout;

inline constexpr CommandSpec kTable[] = {
    // Login, live view, audio and talk.
    {VR_P2P_LOGIN, Verb::Action, Login::kLayout, {}},
    {VR_P2P_LIVE_START, Verb::Action, LiveStart::kLayout, LiveReply::kLayout},
    {VR_P2P_LIVE_STOP, Verb::Action, LiveStop::kLayout, {}},
    {VR_P2P_AUDIO_START, Verb::Action, {}, {}},
    {VR_P2P_AUDIO_STOP, Verb::Action, {}, {}},
    {VR_P2P_TALK_START, Verb::Action, TalkStart::kLayout, {}},
    {VR_P2P_TALK_STOP, Verb::Action, {}, {}},

    // Video, audio and image settings.
    {VR_P2P_GET_VIDEO_PARAM, Verb::Get, VideoStream::kLayout, VideoParam::kLayout},
    {VR_P2P_SET_STREAM_CTRL, Verb::Set, VideoParam::kLayout, {}},
    {VR_P2P_SET_STREAM_CTRL_EXT, Verb::Set, VideoParam::kLayout, {}},
    {VR_P2P_CHECK_STREAM_CTRL, Verb::Get, {}, {}},
    {VR_P2P_GET_STREAM_SIZE, Verb::Get, {}, StreamSize::kLayout},
    {VR_P2P_GET_DISPLAY_PARAM, Verb::Get, {}, Display::kLayout},
    {VR_P2P_SET_DISPLAY_PARAM, Verb::Set, Display::kLayout, {}},
    {VR_P2P_GET_FREQ_PARAM, Verb::Get, {}, Freq::kLayout},
    {VR_P2P_SET_FREQ_PARAM, Verb::Set, Freq::kLayout, {}},
    {VR_P2P_GET_OSD_PARAM, Verb::Get, {}, Osd::kLayout},
    {VR_P2P_SET_OSD_PARAM, Verb::Set, Osd::kLayout, {}},
    {VR_P2P_GET_AUDIO_ATTR, Verb::Get, AudioStream::kLayout, AudioAttr::kLayout},
    {VR_P2P_SET_AUDIO_ATTR, Verb::Set, AudioAttr::kLayout, {}},
    {VR_P2P_SET_IMAGE_DEFAULT, Verb::Set, {}, {}},
    {VR_P2P_GET_COVER_PARAM, Verb::Get, CoverArea::kLayout, Cover::kLayout},
    {VR_P2P_SET_COVER_PARAM, Verb::Set, Cover::kLayout, {}},
    {VR_P2P_GET_VIDEO_CODE, Verb::Get, {}, VideoCode::kLayout},
    {VR_P2P_SET_VIDEO_CODE, Verb::Set, VideoCode::kLayout, {}},
    {VR_P2P_GET_SENIOR_IMAGE, Verb::Get, {}, SeniorImage::kLayout},
    {VR_P2P_SET_SENIOR_IMAGE, Verb::Set, SeniorImage::kLayout, {}},
    {VR_P2P_GET_RESOLUTION, Verb::Get, Resolution::kLayout, Resolution::kLayout},
    {VR_P2P_SET_RESOLUTION, Verb::Set, Resolution::kLayout, {}},

    // Clock, NTP and time zone.
    {VR_P2P_GET_TIME_PARAM, Verb::Get, {}, Date::kLayout},
    {VR_P2P_SET_TIME_PARAM, Verb::Set, Date::kLayout, {}},
    {VR_P2P_GET_NTP_PARAM, Verb::Get, {}, Ntp::kLayout},
    {VR_P2P_SET_NTP_PARAM, Verb::Set, Ntp::kLayout, {}},
    {VR_P2P_GET_TIME_ZONE, Verb::Get, {}, Zone::kLayout},
    {VR_P2P_SET_TIME_ZONE, Verb::Set, Zone::kLayout, {}},

    // User accounts.
    {VR_P2P_GET_USER_PARAM, Verb::Get, UserLevel::kLayout, UserReply::kLayout},
    {VR_P2P_SET_USER_PARAM, Verb::Set, UserChange::kLayout, {}},
    {VR_P2P_SET_USER_PARAM_EXT, Verb::Set, UserChange::kLayout, {}},

    // Recording month map, search, playback and upload. The list replies are
    // pages of ListHead and ListEntry records sent by the search.
    {VR_P2P_PB_MONTH_QUERY, Verb::Action, Month::kLayout, MonthMap::kLayout},
    {VR_P2P_PB_LIST, Verb::Action, ListRequest::kLayout, {}},
    {VR_P2P_PB_LIST_EXT, Verb::Action, ListRequest::kLayout, {}},
    {VR_P2P_PB_LIST_STOP, Verb::Action, {}, {}},
    {VR_P2P_PB_CTRL, Verb::Action, PbCtrl::kLayout, PbCtrlReply::kLayout},
    {VR_P2P_PB_POS_SET, Verb::Action, PbPos::kLayout, {}},
    {VR_P2P_START_REC_UPLOAD, Verb::Action, Upload::kLayout, UploadReply::kLayout},
    {VR_P2P_START_REC_UPLOAD_EXT, Verb::Action, Upload::kLayout, UploadReply::kLayout},
    {VR_P2P_STOP_REC_UPLOAD, Verb::Action, AnyBody::kLayout, {}},
    {VR_P2P_PAUSE_REC_UPLOAD, Verb::Action, AnyBody::kLayout, {}},
};

}  // namespace spec

inline constexpr std::span<const CommandSpec> kSpecs = spec::kTable;

// The description of a command; null for a command the protocol does not describe (yet).
constexpr const CommandSpec *FindSpec(uint32_t code)
{
    for (const CommandSpec &c : kSpecs) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

// Whether the protocol describes the command (usable where a pointer compare is not).
constexpr bool IsDescribed(uint32_t code)
{
    for (const CommandSpec &c : kSpecs) {
        if (c.code == code) {
            return true;
        }
    }
    return false;
}

// Every description names a command of the list once, with well-formed
// layouts within the protocol's bounds; a set has no reply data.
constexpr bool ValidSpecs()
{
    for (size_t i = 0; i < kSpecs.size(); ++i) {
        const CommandSpec &c = kSpecs[i];
        if (CommandNameOf(c.code).empty() || !ValidLayout(c.request, kRequestMax) ||
            !ValidLayout(c.reply, kReplyMax) || (c.verb == Verb::Set && !c.reply.Empty())) {
            return false;
        }
        for (size_t j = i + 1; j < kSpecs.size(); ++j) {
            if (c.code == kSpecs[j].code) {
                return false;
            }
        }
    }
    return true;
}
static_assert(ValidSpecs(), "a command description is malformed");

// Records whose size other parts of the system rely on.
static_assert(layout::ListRequest::kLayout.MinSize() == VR_PB_LIST_REQ_SIZE);
static_assert(layout::UserChange::kLayout.MinSize() == 2 * layout::UserRecord::kSize);
static_assert(layout::ListHead::kLayout.size + VR_PB_LIST_PAGE_ENTRIES * layout::ListEntry::kLayout.size ==
              VR_PB_LIST_RESP_SIZE);

}  // namespace vr::cmd

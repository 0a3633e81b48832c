// Request and reply layouts of the clock, NTP and time-zone settings.
#pragma once

#include "cmd/layout.h"

namespace vr::cmd::layout {

// VR_P2P_GET_TIME_PARAM reply and VR_P2P_SET_TIME_PARAM request: the camera's
// wall clock. These two bodies have no channel word.
struct Date {
    static constexpr Field kYear = U32("year", 0);
    static constexpr Field kMonth = U32("month", 4);
    static constexpr Field kDay = U32("day", 8);
    static constexpr Field kHour = U32("hour", 12);
    static constexpr Field kMinute = U32("minute", 16);
    static constexpr Field kSecond = U32("second", 20);
    static constexpr Field kFields[] = {kYear, kMonth, kDay, kHour, kMinute, kSecond};
    static constexpr Layout kLayout{kFields, 24};
};

// VR_P2P_GET_NTP_PARAM reply and VR_P2P_SET_NTP_PARAM request.
struct Ntp {
    static constexpr Field kEnable = U32("enable", 4);
    static constexpr Field kInterval = U32("interval", 8);
    static constexpr Field kServer = Text("server", 12, 64);
    static constexpr Field kFields[] = {kEnable, kInterval, kServer};
    static constexpr Layout kLayout{kFields, 76};
};

// VR_P2P_GET_TIME_ZONE reply and VR_P2P_SET_TIME_ZONE request: the client's
// zone code and the DST mode.
struct Zone {
    static constexpr Field kZone = I32("zone", 4);
    static constexpr Field kDstMode = U32("dst_mode", 8);
    static constexpr Field kFields[] = {kZone, kDstMode};
    static constexpr Layout kLayout{kFields, 12};
};

}  // namespace vr::cmd::layout

// Request and reply layouts of login, live view, audio and talk.
#pragma once

#include "cmd/layout.h"

namespace vr::cmd::layout {

// VR_P2P_LOGIN request: user index, then the Base64 text of "user:password"
// and its terminator. The login check reads and bounds both itself.
struct Login {
    static constexpr Field kUserIndex = Optional(U32("user_index", 0));
    static constexpr Field kCredentials = Optional(Text("credentials", 4, 996));
    static constexpr Field kFields[] = {kUserIndex, kCredentials};
    static constexpr Layout kLayout{kFields, 1000};
};

// VR_P2P_LIVE_START request: stream (0 to 2), type (1 video, 2 audio, 3 both), channel (logged only).
struct LiveStart {
    static constexpr Field kStream = U32("stream", 0);
    static constexpr Field kType = U32("type", 4);
    static constexpr Field kChn = Optional(U32("chn", 8));
    static constexpr Field kFields[] = {kStream, kType, kChn};
    static constexpr Layout kLayout{kFields, 12};
};

// VR_P2P_LIVE_STOP request: the live start's fields, each read only when present.
struct LiveStop {
    static constexpr Field kStream = Optional(LiveStart::kStream);
    static constexpr Field kType = Optional(LiveStart::kType);
    static constexpr Field kChn = LiveStart::kChn;
    static constexpr Field kFields[] = {kStream, kType, kChn};
    static constexpr Layout kLayout{kFields, 12};
};

// VR_P2P_LIVE_START reply.
struct LiveReply {
    static constexpr Field kStream = U32("stream", 0);
    static constexpr Field kWidth = U32("width", 4);
    static constexpr Field kHeight = U32("height", 8);
    static constexpr Field kAudioType = U32("audio_type", 12);
    static constexpr Field kFields[] = {kStream, kWidth, kHeight, kAudioType};
    static constexpr Layout kLayout{kFields, 16};
};

// VR_P2P_TALK_START request: the voice type (0 G.711, 1 G.726).
struct TalkStart {
    static constexpr Field kType = U32("type", 4);
    static constexpr Field kFields[] = {kType};
    static constexpr Layout kLayout{kFields, 8};
};

}  // namespace vr::cmd::layout

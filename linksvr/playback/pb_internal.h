// Pieces shared by the playback and upload control and their worker threads.
#pragma once

#include <cstdint>
#include <stop_token>

namespace vr::playback {

enum class RecKind { kAvi, kH264 };

enum class KindCheck {
    kOk,
    kNoExtension,  // no '.' in the path
    kUnsupported,  // an extension other than "avi" or "264"
};

// The recording kind by the extension after the last '.', case-insensitive.
KindCheck KindOfPath(const char *path, RecKind *kind);

// Thread bodies; slot is the client slot (0..7), anything else ends at once.
void thread_PlayBack(int slot, std::stop_token stop);
void thread_RecUpload(int slot, std::stop_token stop);

}  // namespace vr::playback

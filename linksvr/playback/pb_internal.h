// Pieces shared by the playback and upload control and their worker threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace vr::playback {

enum class RecKind { kAvi, kH264 };

enum class KindCheck {
    kOk,
    kNoExtension,  // no '.' in the path
    kUnsupported,  // an extension other than "avi" or "264"
};

// The recording kind by the extension after the last '.', case-insensitive.
KindCheck KindOfPath(const char *path, RecKind *kind);

// Sleeps ms milliseconds in short steps, returning early once flag is non-zero.
void SleepUnless(uint32_t ms, const std::atomic<uint32_t> &flag);

// Thread bodies; slot is the client slot (0..7), anything else ends at once.
void thread_PlayBack(int slot);
void thread_RecUpload(int slot);

}  // namespace vr::playback

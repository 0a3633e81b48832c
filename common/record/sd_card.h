// The SD card as the camera's recorder leaves it: the card directory below the
// IPC root, one directory per recording day named YYYYMMDD with its index
// "recdata.db", and the rule that a recording named by an index is only ever
// used when it lies inside the card.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/unique_fd.h"
#include "base/vr_calendar.h"
#include "record/rec_index_file.h"

namespace vrrec {

// "<IPC root>/tmpfs/sd" without a trailing slash.
const char *SdRoot();

// "<SD root>/YYYYMMDD/recdata.db" into out; false when it does not fit.
bool DayIndexPath(const vr::CivilDay &day, char *out, size_t size);

// Turns a stored index path into the path of a recording inside the SD card:
// the stored text must be terminated within its 128 bytes, name a file below
// the SD root (a path under the camera's standard root "/mnt/mtd/ipc" is taken
// relative to the IPC root in use) and, with symbolic links resolved, still lie
// inside the SD root as a regular file. On success the (mapped, unresolved)
// path is written to out (128 bytes) and true returned.
bool ResolveRecordingPath(const char *stored, char *out);

// A recording opened once, by its resolved path, after the checks of
// ResolveRecordingPath: what is read is what was checked.
struct RecordingFile {
    vr::UniqueFd fd;                 // open for reading
    char szPath[kIndexPathSize]{};   // the mapped, unresolved path (for logs and comparisons)
    uint64_t u64Size = 0;            // size of the open file
};

// Opens the recording a stored index path names: resolved as above, then
// opened by the resolved path with O_NOFOLLOW and O_NONBLOCK and kept only
// when it is a regular file. False when it is unusable.
bool OpenRecording(const char *stored, RecordingFile *out);

// A stored path for the log: at most 128 bytes, up to its terminator, with
// control bytes shown as "?".
struct LogPath {
    explicit LogPath(const char *stored);
    char text[kIndexPathSize + 1];
};

}  // namespace vrrec

// AVI recording reader. It is not a general AVI parser: it reads the header at
// the offsets the writer produces, checks every field it uses and bounds every
// chunk by its fixed frame buffer. Not locked: the C layer (AVI_* of
// avi_file.h) holds a mutex around every call.
#pragma once

#include <cstdint>

#include "base/unique_fd.h"
#include "record/avi_file.h"
#include "record/record_reader.h"

namespace vrrec {

class AviReader : public RecordReader {
public:
    AviReader() = default;

    // Opens the recording, checks its header and, with loadKeys, loads the key
    // table from the index. 0 or a VR_REC_* code.
    int Open(const char *path, ReaderVariant variant, bool loadKeys);
    int Open(vr::UniqueFile file, ReaderVariant variant, bool loadKeys);

    const AVI_FILE_INFO_S &Info() const { return info_; }
    int ReadFrame(AVI_FRAME_S &frame, bool noHeadroom);
    // To the first key frame at or after the time (ms from the start).
    int Seek(int64_t timeMs);
    // Rebuilds the key table and the duration by walking the chunks from a file
    // offset; the read position is kept.
    int UpdateIndex(uint32_t offset);

    // Video size and audio codec from the header of a file open for reading.
    static int ReadParams(FILE *f, uint32_t *width, uint32_t *height, uint32_t *audioCodec);

private:
    struct KeyEntry {
        uint32_t u32Offset;  // offset of the key frame's chunk id; 0 ends the table
        uint32_t u32TimeMs;
    };

    int Load(bool loadKeys);
    int LoadKeyTable(uint32_t moviSize);
    void SetDuration(uint64_t durationMs);

    uint64_t frameIntervalMs_ = 0;
    uint64_t durationMs_ = 0;
    uint64_t videoClockMs_ = 0;
    uint64_t audioClockMs_ = 0;
    bool keyTableValid_ = false;
    AVI_FILE_INFO_S info_{};
    KeyEntry keys_[AVI_MAX_KEY_ENTRIES]{};
};

}  // namespace vrrec

// What the AVI and the .264 reader share: the open file, the fixed frame
// buffer every frame must fit into, and where in that buffer a frame lands.
//
// Readers of the link server may keep 16 bytes of headroom in front of a frame
// (room for a frame header without copying); readers of the ORB server never
// do and have buffers of their own sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/unique_fd.h"
#include "record/rec_result.h"

namespace vrrec {

enum class ReaderVariant { kLink, kOrb };

// Opens a recording for reading; null for an empty path or a failed open.
vr::UniqueFile OpenForReading(const char *path);

class RecordReader {
public:
    bool IsOpen() const { return file_ != nullptr; }
    ReaderVariant Variant() const { return variant_; }

protected:
    RecordReader() = default;
    ~RecordReader() = default;
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    // Allocates the frame buffer of the variant (linkSize or orbSize bytes),
    // then opens the path: VR_REC_ERR_NOMEM, VR_REC_ERR_OPEN or 0.
    int Attach(const char *path, ReaderVariant variant, uint32_t linkSize, uint32_t orbSize);
    // The same for a file already open for reading (taken over either way).
    int Attach(vr::UniqueFile file, ReaderVariant variant, uint32_t linkSize, uint32_t orbSize);

    // Where a frame of len bytes goes: 16 bytes into the buffer, or at its start
    // without headroom (always for the ORB variant). When the frame does not fit
    // it prints "Frame len is big=%d", moves the file back over the headerSize
    // bytes just read (so its payload is never taken for the next frame) and
    // returns null.
    uint8_t *FrameSpace(uint32_t len, bool noHeadroom, size_t headerSize);

    FILE *File() const { return file_.get(); }

private:
    bool Allocate(ReaderVariant variant, uint32_t linkSize, uint32_t orbSize);

    vr::UniqueFile file_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t bufferSize_ = 0;
    ReaderVariant variant_ = ReaderVariant::kLink;
};

}  // namespace vrrec

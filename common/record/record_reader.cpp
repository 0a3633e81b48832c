/*
 * Gives RecordReader its file and frame buffer. Attach first sizes and allocates the buffer for
 * the variant, then opens or takes over the file. FrameSpace is used for each frame afterwards to
 * place it in that buffer.
 */
#include "record/record_reader.h"

#include <new>

#include "record/rec_io.h"

namespace vrrec {

vr::UniqueFile OpenForReading(const char *path)
{
    // An empty or null path yields a null file without calling fopen.
    return vr::UniqueFile(path != nullptr && path[0] != '\0' ? std::fopen(path, "rb") : nullptr);
}

bool RecordReader::Allocate(ReaderVariant variant, uint32_t linkSize, uint32_t orbSize)
{
    variant_ = variant;
    // For example, Attach(path, kOrb, VR_REC_FRAME_BUF_SIZE, VR_REC_ORB_AVI_BUF_SIZE) allocates
    // 409600 bytes; the same call with kLink allocates 524288.
    bufferSize_ = variant == ReaderVariant::kOrb ? orbSize : linkSize;
    // reset frees any buffer from an earlier Attach.
    buffer_.reset(new (std::nothrow) uint8_t[bufferSize_]);
    return buffer_ != nullptr;
}

int RecordReader::Attach(const char *path, ReaderVariant variant, uint32_t linkSize, uint32_t orbSize)
{
    // The buffer is allocated first, so a VR_REC_ERR_NOMEM leaves file_ as it was and nothing is
    // opened.
    if (!Allocate(variant, linkSize, orbSize)) {
        return VR_REC_ERR_NOMEM;
    }
    file_ = OpenForReading(path);
    return file_ ? VR_REC_OK : VR_REC_ERR_OPEN;
}

int RecordReader::Attach(vr::UniqueFile file, ReaderVariant variant, uint32_t linkSize, uint32_t orbSize)
{
    if (!Allocate(variant, linkSize, orbSize)) {
        return VR_REC_ERR_NOMEM;
    }
    // A null file is taken over as well and reported as VR_REC_ERR_OPEN.
    file_ = std::move(file);
    return file_ ? VR_REC_OK : VR_REC_ERR_OPEN;
}

uint8_t *RecordReader::FrameSpace(uint32_t len, bool noHeadroom, size_t headerSize)
{
    // Headroom is decided per read, so the frame always ends inside the buffer.
    const uint32_t start = variant_ == ReaderVariant::kOrb || noHeadroom ? 0 : VR_REC_HEADROOM;
    // With a 524288-byte link buffer and headroom, the largest frame is 524272 bytes; without
    // headroom, or for ORB, the whole buffer can be used.
    if (len > bufferSize_ - start) {
        std::printf("Frame len is big=%d\n", static_cast<int>(len));
        (void)StepBack(file_.get(), headerSize);
        return nullptr;
    }
    return buffer_.get() + start;
}

}  // namespace vrrec

/*
 * Reads .264 recordings. Open attaches the file, then Load reads the 16-byte stream header, jumps
 * to the trailer in the last 200016 bytes to load the key-frame index, and returns to the first
 * frame. Each ReadFrame call takes one 16-byte frame header and its payload into space from
 * FrameSpace. Seek moves the read position to an indexed key frame. A missing or unreadable index
 * leaves seekUnit_ as it was, and the table either as it was or zeroed.
 */
#include "record/h264_reader.h"

#include <cstring>

#include "record/rec_io.h"

namespace vrrec {

namespace {

constexpr uint32_t kFrameHeaderSize = 16;

bool ReadFileHeader(FILE *f, H264_STREAM_PARAM_S &params)
{
    uint8_t header[H264_FILE_HEADER_SIZE];
    if (!ReadAll(f, header, sizeof header)) {
        return false;
    }
    // The file order matches H264_STREAM_PARAM_S: frame rate, width, height, audio codec.
    params = {GetLe32(header), GetLe32(header + 4), GetLe32(header + 8), GetLe32(header + 12)};
    return true;
}

}  // namespace

int H264Reader::Open(const char *path, ReaderVariant variant)
{
    const int ret = Attach(path, variant, VR_REC_FRAME_BUF_SIZE, VR_REC_ORB_H264_BUF_SIZE);
    return ret != VR_REC_OK ? ret : Load();
}

int H264Reader::Open(vr::UniqueFile file, ReaderVariant variant)
{
    const int ret = Attach(std::move(file), variant, VR_REC_FRAME_BUF_SIZE, VR_REC_ORB_H264_BUF_SIZE);
    return ret != VR_REC_OK ? ret : Load();
}

int H264Reader::Load()
{
    // The index sits in the last 200016 bytes: a shorter file has none and is
    // refused like one whose header cannot be read.
    if (!ReadFileHeader(File(), params_) || !SeekFromEnd(File(), H264_INDEX_TRAILER_SIZE)) {
        return VR_REC_ERR_HEADER;
    }
    // A bad index is not fatal, because LoadIndex reports nothing and the file still plays from
    // the start.
    LoadIndex();
    // LoadIndex left the position inside the trailer, so reading returns to the first frame just
    // after the file header.
    return SeekTo(File(), H264_FILE_HEADER_SIZE) ? VR_REC_OK : VR_REC_ERR_HEADER;
}

void H264Reader::LoadIndex()
{
    uint8_t head[H264_INDEX_HEADER_SIZE];
    if (!ReadAll(File(), head, sizeof head) || GetLe32(head) != H264_MAGIC_INDEX) {
        return;
    }
    if (!ReadAll(File(), index_, H264_INDEX_SIZE)) {
        // A short index read is cleared, so Seek sees an empty table instead of a partial one.
        std::memset(index_, 0, sizeof index_);
        return;
    }
    // Integer division: a header value of 40000 gives 40, so position 3 seeks to 3 x 10 x 40 =
    // 1200 ms, and any value under 1000 gives 0.
    seekUnit_ = GetLe32(head + 8) / 1000;
}

int H264Reader::ReadFrame(H264_FRAME_S &frame, bool noHeadroom)
{
    if (!IsOpen()) {
        return VR_REC_FAIL;
    }
    uint8_t head[kFrameHeaderSize];
    if (!ReadAll(File(), head, sizeof head)) {
        return VR_REC_FAIL;
    }
    // Frame header layout: magic at 0, payload length at 4, time at 8, flag at 12. The length
    // counts only the payload.
    const uint32_t len = GetLe32(head + 4);
    // A null result from FrameSpace ends the read with VR_REC_FAIL before any payload is read.
    uint8_t *data = FrameSpace(len, noHeadroom, sizeof head);
    if (data == nullptr || !ReadAll(File(), data, len)) {
        return VR_REC_FAIL;
    }
    frame.u64Time = GetLe32(head + 8);
    frame.pData = data;
    frame.u32Len = len;
    frame.u32Magic = GetLe32(head);
    frame.u32Flag = GetLe32(head + 12);
    return VR_REC_OK;
}

int H264Reader::Seek(int32_t position)
{
    if (!IsOpen()) {
        return VR_REC_FAIL;
    }
    // 64-bit product: a far position must not wrap round to an early one.
    const int64_t target = int64_t{seekUnit_} * 10 * position;
    // A zero offset ends the table. A real key frame lies at least 16 bytes into the file, so a
    // zero offset is never a real entry.
    for (uint32_t i = 0; i < H264_MAX_KEY_ENTRIES && index_[i].u32Offset != 0; ++i) {
        const IndexEntry &e = index_[i];
        if (int64_t{e.u32TimeMs} < target) {
            continue;
        }
        // Only the first key frame may sit at time 0; a later one there is damage.
        if ((i == 0 || e.u32TimeMs != 0) && !SeekTo(File(), e.u32Offset)) {
            return VR_REC_FAIL;
        }
        break;
    }
    // When no entry reaches the target, the call still succeeds and the read position stays where
    // it was.
    return VR_REC_OK;
}

int H264Reader::ReadParams(FILE *f, uint32_t *width, uint32_t *height, uint32_t *audioCodec)
{
    H264_STREAM_PARAM_S params{};
    if (!ReadFileHeader(f, params)) {
        return VR_REC_ERR_HEADER;
    }
    *width = params.u32Width;
    *height = params.u32Height;
    *audioCodec = params.u32AudioCodec;
    return VR_REC_OK;
}

}  // namespace vrrec

// Frame-header (.264) reader over arbitrary file bytes. The index sits in the
// last 200016 bytes, more than a fuzz input usually holds, so the first input
// byte chooses: odd = the rest is the whole file; even = the rest is split into
// frames and an index trailer that is zero-padded to its full 200016 bytes
// (with the "HXFI" magic forced when bit 1 is set).
#include <cstring>
#include <vector>

#include "fuzz_file.h"
#include "record/h264_file.h"

namespace {

void Exercise(H264_READER_S *r, bool orb, int32_t position)
{
    H264_STREAM_PARAM_S params{};
    H264_ReadFileInfo(r, &params);
    for (int round = 0; round < 3; ++round) {
        H264_FRAME_S f{};
        for (int i = 0; i < 64; ++i) {
            const int ret =
                orb ? H264_ORB_ReadFrame(r, &f) : H264_ReadFrame(r, &f, static_cast<uint32_t>(i & 1));
            if (ret != 0) {
                break;
            }
            volatile uint8_t sink = 0;
            for (uint32_t k = 0; k < f.u32Len; k += 64) {
                sink = sink ^ f.pData[k];
            }
            if (f.u32Len > 0) {
                sink = sink ^ f.pData[f.u32Len - 1];
            }
        }
        H264_SeekFrame(r, round == 0 ? position : (round == 1 ? 0 : position / -2));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t ctl = data[0];
    const uint8_t *body = data + 1;
    const size_t len = size - 1;
    std::vector<uint8_t> file;
    if ((ctl & 1) != 0) {
        file.assign(body, body + len);
    } else {
        const size_t split = len * (ctl >> 2) / 64;
        const size_t tail = len - split < H264_INDEX_TRAILER_SIZE ? len - split : H264_INDEX_TRAILER_SIZE;
        file.assign(body, body + split);
        file.resize(split + H264_INDEX_TRAILER_SIZE, 0);
        std::memcpy(file.data() + split, body + split, tail);
        if ((ctl & 2) != 0) {
            const uint32_t magic = H264_MAGIC_INDEX;
            std::memcpy(file.data() + split, &magic, 4);
        }
    }
    int32_t position = 0;
    if (len >= 4) {
        std::memcpy(&position, body + len - 4, 4);
    }
    const char *path = recfuzz::MemFile(file.data(), file.size());
    H264_READER_S *r = nullptr;
    if (H264_CreateReader(&r, path, ctl & 4) == 0) {
        Exercise(r, false, position);
        H264_DestroyReader(r, 0);
    }
    if (H264_ORB_CreateReader(&r, path) == 0) {
        Exercise(r, true, position);
        H264_ORB_DestroyReader(r);
    }
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t a = 0;
    H264_ReadFileParams(path, &w, &h, &a);
    return 0;
}

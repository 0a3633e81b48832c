// AVI reader over arbitrary file bytes: open with and without the key table and
// in the ORB variant, read frames, seek, rescan the chunks.
#include <cstring>

#include "fuzz_file.h"
#include "record/avi_file.h"

namespace {

uint32_t WordAt(const uint8_t *data, size_t size, size_t offset)
{
    uint32_t v = 0;
    if (offset + 4 <= size) {
        std::memcpy(&v, data + offset, 4);
    }
    return v;
}

void Exercise(AVI_READER_S *r, bool orb, const uint8_t *data, size_t size)
{
    AVI_FILE_INFO_S info{};
    AVI_ReadFileInfo(r, &info);
    // Seek times and scan offsets come from the file's last bytes.
    const uint32_t seek = WordAt(data, size, size >= 8 ? size - 8 : 0) % 200000;
    const uint32_t scan = WordAt(data, size, size >= 4 ? size - 4 : 0) % (size + 16);
    for (int round = 0; round < 2; ++round) {
        AVI_FRAME_S f{};
        for (int i = 0; i < 64; ++i) {
            const int ret =
                orb ? AVI_ORB_ReadFrame(r, &f) : AVI_ReadFrame(r, &f, static_cast<uint32_t>(i & 1));
            if (ret != 0) {
                break;
            }
            // Touch the whole frame so that a bad pointer or length shows.
            volatile uint8_t sink = 0;
            for (uint32_t k = 0; k < f.u32Len; k += 64) {
                sink = sink ^ f.pData[k];
            }
            if (f.u32Len > 0) {
                sink = sink ^ f.pData[f.u32Len - 1];
            }
        }
        AVI_SeekFrame(r, round == 0 ? static_cast<int64_t>(seek) : -1);
        AVI_UpdateIndex(r, round == 0 ? scan : AVI_HEADER_SIZE);
        AVI_SeekFrame(r, seek / 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = recfuzz::MemFile(data, size);
    AVI_READER_S *r = nullptr;
    if (AVI_CreateReader(&r, path) == 0) {
        Exercise(r, false, data, size);
        AVI_DestroyReader(r, 0);
    }
    if (AVI_CreateReaderEx(&r, path, 0) == 0) {
        Exercise(r, false, data, size);
        AVI_DestroyReader(r, 0);
    }
    if (AVI_ORB_CreateReader(&r, path) == 0) {
        Exercise(r, true, data, size);
        AVI_ORB_DestroyReader(r);
    }
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t a = 0;
    AVI_ReadFileParams(path, &w, &h, &a);
    return 0;
}

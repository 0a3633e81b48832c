// The configuration records the camera service keeps: which codes exist, their
// sizes, who may read or write them, how keyed records are addressed, and the
// factory defaults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace camsvc {

enum RecordFlag : uint32_t {
    kReadable = 1,  // VR_NET_DEV_GetConfig answers it
    kWritable = 2,  // VR_NET_DEV_SetConfig accepts it
    kStored = 4,    // kept by the record store and the state file
};

struct RecordSpec {
    uint32_t code;
    const char *name;
    uint32_t size;     // size of the record as read and stored (0: no record)
    uint32_t setSize;  // size accepted by SetConfig
    uint32_t flags;
    int keyWord;  // word that addresses one of several records, -1 for a single record
    uint32_t keyMin;
    uint32_t keyMax;

    bool keyed() const { return keyWord >= 0; }
};

const RecordSpec *FindRecord(uint32_t code);
const std::vector<RecordSpec> &AllRecords();

// The key word of a record buffer (size checked by the caller).
uint32_t RecordKey(const RecordSpec &spec, const uint8_t *data);

// What the defaults depend on: the sample streams and the service's port.
struct DefaultsContext {
    struct Stream {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t kbps = 0;
        uint32_t gop = 0;
    };
    std::array<Stream, 3> streams;
    uint32_t httpPort = 80;
};

// The factory record of code for key (keyed records carry their key word).
// Empty for records without a default (a radio sensor that never paired).
std::vector<uint8_t> DefaultRecord(const RecordSpec &spec, uint32_t key, const DefaultsContext &ctx);

// Picture-setting records restored by SET_IMAGE_DEFAULT.
extern const std::array<uint32_t, 5> kImageRecords;

inline void PutWord(std::vector<uint8_t> &rec, size_t word, uint32_t v)
{
    const size_t o = word * 4;
    rec[o] = static_cast<uint8_t>(v);
    rec[o + 1] = static_cast<uint8_t>(v >> 8);
    rec[o + 2] = static_cast<uint8_t>(v >> 16);
    rec[o + 3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t GetWord(const uint8_t *rec, size_t word)
{
    const uint8_t *p = rec + word * 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace camsvc

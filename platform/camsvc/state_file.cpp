/*
 * Writes and reads the settings image laid out in state_file.h. EncodeState appends the header,
 * each record and then the CRC-32 of every byte before it. DecodeState checks the size bounds
 * first, then the checksum, then magic and version, and only then walks the records. It accepts an
 * image only when its last record ends exactly where the checksum begins.
 */
#include "state_file.h"

#include <array>
#include <cstdio>

#include "records.h"

namespace camsvc {

namespace {

constexpr uint32_t kStateMagic = 0x53565343u;  // "CSVS"
constexpr uint32_t kStateVersion = 1;

// Appends v as four little-endian bytes, least significant first; every word of the image is
// stored this way.
void Put(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[i] = c;
    }
    return t;
}

}  // namespace

uint32_t Crc32(const uint8_t *data, size_t len)
{
    // The table is built once, on the first call. This is the reflected CRC-32, inverted before
    // and after the loop.
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> EncodeState(const std::vector<StoredRecord> &records)
{
    std::vector<uint8_t> out;
    Put(out, kStateMagic);
    Put(out, kStateVersion);
    Put(out, static_cast<uint32_t>(records.size()));
    for (const StoredRecord &r : records) {
        Put(out, r.code);
        Put(out, r.key);
        Put(out, static_cast<uint32_t>(r.data.size()));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    Put(out, Crc32(out.data(), out.size()));
    return out;
}

bool DecodeState(const uint8_t *data, size_t len, std::vector<StoredRecord> *records)
{
    records->clear();
    // 16 bytes is the smallest image: 12 header bytes, no records and a 4-byte checksum.
    if (len < 16 || len > kStateMaxFile) {
        return false;
    }
    if (GetWord(data + len - 4, 0) != Crc32(data, len - 4)) {
        return false;
    }
    if (GetWord(data, 0) != kStateMagic || GetWord(data, 1) != kStateVersion) {
        return false;
    }
    const uint32_t count = GetWord(data, 2);
    if (count > kStateMaxEntries) {
        return false;
    }
    size_t pos = 12;
    const size_t end = len - 4;
    // pos never passes end, so end - pos cannot wrap. After a false return, *records keeps the
    // entries decoded before the failure. Example: one 5-byte record makes 12 + 12 + 5 + 4 = 33
    // bytes, and pos ends at 29, which equals end.
    for (uint32_t i = 0; i < count; ++i) {
        if (end - pos < 12) {
            return false;
        }
        StoredRecord r;
        r.code = GetWord(data + pos, 0);
        r.key = GetWord(data + pos, 1);
        const uint32_t size = GetWord(data + pos, 2);
        pos += 12;
        if (size > kStateMaxRecord || end - pos < size) {
            return false;
        }
        r.data.assign(data + pos, data + pos + size);
        pos += size;
        records->push_back(std::move(r));
    }
    return pos == end;
}

}  // namespace camsvc

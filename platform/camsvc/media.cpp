/*
 * Loads the samples the service streams and serves: three H.264 elementary streams, two audio
 * tones and two JPEG snapshots. Each video file is cut at Annex B start codes into NAL units,
 * which are grouped into frames. Parameter sets go to the front of each IDR frame, so a key frame
 * can start a stream on its own. The first key frame's sequence parameter set is decoded bit by
 * bit for the picture size, and the key frame interval and a rough bit rate come from the frame
 * list.
 */
#include "media.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace camsvc {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// Upper bound for any one media file held in memory.
constexpr size_t kMaxMediaFile = 64u << 20;
constexpr size_t kMaxSnapshot = 819200;  // what callers reserve for one picture

enum NalType : uint8_t {
    kSlice = 1,
    kIdr = 5,
    kSei = 6,
    kSps = 7,
    kPps = 8,
    kAud = 9,
    kEndSeq = 10,
    kEndStream = 11,
    kFiller = 12,
};

struct Nal {
    const uint8_t *p;
    size_t n;
    uint8_t type() const { return p[0] & 0x1F; }
};

// Position of the next 00 00 01 at or after from, or len.
size_t FindStartCode(const uint8_t *d, size_t len, size_t from)
{
    // Only three-byte codes are searched; the extra zero of a four-byte code is the byte before
    // the returned position.
    for (size_t i = from; i + 3 <= len; ++i) {
        if (d[i + 2] > 1) {
            i += 2;  // none of the next two positions can start a code
            continue;
        }
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            return i;
        }
    }
    return len;
}

std::vector<Nal> FindNals(const uint8_t *d, size_t len)
{
    std::vector<Nal> nals;
    // Each NAL runs from just after its 00 00 01 to the next code, with trailing zero bytes
    // trimmed. Bytes before the first code are ignored and empty NALs are skipped. The Nals point
    // into d, which must outlive them.
    size_t sc = FindStartCode(d, len, 0);
    while (sc < len) {
        const size_t begin = sc + 3;
        const size_t next = FindStartCode(d, len, begin);
        size_t end = next;
        while (end > begin && d[end - 1] == 0) {
            --end;  // zero byte of a 4-byte start code, or trailing zeros
        }
        if (end > begin) {
            nals.push_back({d + begin, end - begin});
        }
        sc = next;
    }
    return nals;
}

void Append(std::vector<uint8_t> *out, const Nal &nal)
{
    // Every NAL is written back with a four-byte start code, whatever its code length in the
    // input.
    out->insert(out->end(), kStartCode, kStartCode + 4);
    out->insert(out->end(), nal.p, nal.p + nal.n);
}

class BitReader {
public:
    explicit BitReader(std::vector<uint8_t> rbsp) : d_(std::move(rbsp)) {}

    bool Bit(uint32_t *v)
    {
        // Bits are read most significant first; reading past the end fails instead of yielding
        // zero.
        if (pos_ >= d_.size() * 8) {
            return false;
        }
        *v = (d_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return true;
    }
    bool Bits(int n, uint32_t *v)
    {
        *v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b = 0;
            if (!Bit(&b)) {
                return false;
            }
            *v = (*v << 1) | b;
        }
        return true;
    }
    // Exp-Golomb: leading zeros are counted up to the first 1, then that many bits are read. For
    // example, 00101 has two zeros and rest 01, giving 3 + 1 = 4. More than 31 zeros is rejected
    // so the value fits 32 bits.
    bool Ue(uint32_t *v)
    {
        int zeros = 0;
        uint32_t b = 0;
        while (true) {
            if (!Bit(&b)) {
                return false;
            }
            if (b == 1) {
                break;
            }
            if (++zeros > 31) {
                return false;
            }
        }
        uint32_t rest = 0;
        if (!Bits(zeros, &rest)) {
            return false;
        }
        *v = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
        return true;
    }
    bool Se(int32_t *v)
    {
        uint32_t u = 0;
        if (!Ue(&u)) {
            return false;
        }
        *v = (u & 1) ? static_cast<int32_t>((u + 1) / 2) : -static_cast<int32_t>(u / 2);
        return true;
    }

private:
    std::vector<uint8_t> d_;
    size_t pos_ = 0;
};

// Scaling values are read only to move past them. Once next becomes 0, the rest of the list
// repeats the last value and reads nothing more.
bool SkipScalingList(BitReader &br, int size)
{
    int32_t last = 8;
    int32_t next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int32_t delta = 0;
            if (!br.Se(&delta)) {
                return false;
            }
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

bool ReadFile(const std::string &path, size_t limit, std::vector<uint8_t> *out, std::string *error)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    struct stat st {};
    // Empty files are rejected along with those over limit, and a short fread also fails.
    if (fstat(fileno(f), &st) != 0 || st.st_size <= 0 || static_cast<size_t>(st.st_size) > limit) {
        (void)std::fclose(f);
        *error = "empty or too large: " + path;
        return false;
    }
    out->resize(static_cast<size_t>(st.st_size));
    const bool ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    (void)std::fclose(f);
    if (!ok) {
        *error = "cannot read " + path;
    }
    return ok;
}

bool LoadVideo(const std::string &path, VideoSample *v, std::string *error)
{
    std::vector<uint8_t> raw;
    if (!ReadFile(path, kMaxMediaFile, &raw, error)) {
        return false;
    }
    v->file = path;
    // key gets one flag per unit, true only for IDR units that have both parameter sets available.
    v->frames = SplitAccessUnits(raw.data(), raw.size(), &v->key);
    size_t firstKey = v->frames.size();
    size_t secondKey = v->frames.size();
    for (size_t i = 0; i < v->key.size(); ++i) {
        if (v->key[i]) {
            if (firstKey == v->frames.size()) {
                firstKey = i;
            } else if (secondKey == v->frames.size()) {
                secondKey = i;
            }
        }
    }
    // firstKey and secondKey stay at frames.size() while no such key unit exists.
    if (firstKey == v->frames.size()) {
        *error = "no key frame with parameter sets in " + path;
        return false;
    }
    // The key frame starts with its sequence parameter set.
    const std::vector<uint8_t> &kf = v->frames[firstKey];
    // The SPS sits behind the unit's leading 4-byte code. The next code found leaves the following
    // code's leading zero inside the range, and the trim below removes it.
    const size_t spsEnd = FindStartCode(kf.data(), kf.size(), 4);
    size_t spsLen = spsEnd - 4;
    while (spsLen > 0 && kf[4 + spsLen - 1] == 0) {
        --spsLen;
    }
    if (!ParseSpsSize(kf.data() + 4, spsLen, &v->width, &v->height)) {
        *error = "unreadable sequence parameter set in " + path;
        return false;
    }
    // The interval is the distance between the first two key frames, so keys at 0 and 25 give 25.
    // With only one key frame, it is the whole unit count.
    v->gop = static_cast<uint32_t>(secondKey < v->frames.size() ? secondKey - firstKey : v->frames.size());
    size_t bytes = 0;
    for (const auto &f : v->frames) {
        bytes += f.size();
    }
    // The bit rate assumes 25 frames per second: 100 units totalling 400000 bytes give 400000 * 8
    // * 25 / 100 / 1000 = 800 kbit/s. frames is not empty here because a key frame was found.
    v->kbps = static_cast<uint32_t>(bytes * 8 * 25 / v->frames.size() / 1000);
    return true;
}

}  // namespace

// Returns the first key unit at or after from, wrapping to the start: with 50 units, keys at 0 and
// 25 and from 30, it returns 0. A from past the end is taken modulo the size. With no key units,
// or no units, the result is 0.
size_t VideoSample::NextKey(size_t from) const
{
    for (size_t i = 0; i < frames.size(); ++i) {
        const size_t idx = (from + i) % frames.size();
        if (key[idx]) {
            return idx;
        }
    }
    return 0;
}

std::vector<std::vector<uint8_t>> SplitAccessUnits(const uint8_t *data, size_t len, std::vector<bool> *keyOut)
{
    std::vector<std::vector<uint8_t>> units;
    std::vector<bool> keys;
    const std::vector<Nal> nals = FindNals(data, len);
    // Point into nals, which stays unchanged for the whole call, so these pointers remain valid.
    const Nal *lastSps = nullptr;
    const Nal *lastPps = nullptr;

    std::vector<const Nal *> cur;
    bool hasVcl = false;
    bool idr = false;

    auto finish = [&] {
        if (hasVcl) {
            std::vector<uint8_t> out;
            bool key = false;
            if (idr) {
                // Parameter sets first: the unit's own, else the latest ones seen.
                bool ownSps = false;
                bool ownPps = false;
                for (const Nal *n : cur) {
                    ownSps |= n->type() == kSps;
                    ownPps |= n->type() == kPps;
                }
                for (const uint8_t want : {kSps, kPps}) {
                    const bool own = want == kSps ? ownSps : ownPps;
                    const Nal *latest = want == kSps ? lastSps : lastPps;
                    if (own) {
                        for (const Nal *n : cur) {
                            if (n->type() == want) {
                                Append(&out, *n);
                            }
                        }
                    } else if (latest != nullptr) {
                        Append(&out, *latest);
                    }
                }
                // An IDR unit is a key frame only when both an SPS and a PPS were written ahead of
                // it.
                key = (ownSps || lastSps != nullptr) && (ownPps || lastPps != nullptr);
                for (const Nal *n : cur) {
                    if (n->type() != kSps && n->type() != kPps) {
                        Append(&out, *n);
                    }
                }
            } else {
                for (const Nal *n : cur) {
                    Append(&out, *n);
                }
            }
            units.push_back(std::move(out));
            keys.push_back(key);
        }
        cur.clear();
        hasVcl = false;
        idr = false;
    };

    for (const Nal &nal : nals) {
        const uint8_t type = nal.type();
        // Delimiters, end markers and filler are left out of the output, and an AUD after picture
        // data closes the current unit.
        if (type == kAud || type == kEndSeq || type == kEndStream || type == kFiller) {
            if (type == kAud && hasVcl) {
                finish();
            }
            continue;
        }
        const bool vcl = type == kSlice || type == kIdr;
        if (hasVcl) {
            // After picture data, a prefix NAL or a slice starting at macroblock 0 begins the next
            // unit. first_mb_in_slice 0 is coded as a single 1 bit, so the top bit of the byte
            // after the NAL header shows it.
            const bool prefix = type == kSei || type == kSps || type == kPps || (type >= 14 && type <= 18);
            const bool firstSlice = vcl && nal.n >= 2 && (nal.p[1] & 0x80) != 0;  // first_mb_in_slice == 0
            if (prefix || firstSlice) {
                // Parameter sets seen before the next unit belong to it; remember the
                // latest only once the current unit is finished.
                finish();
            }
        }
        if (type == kSps) {
            lastSps = &nal;
        } else if (type == kPps) {
            lastPps = &nal;
        }
        cur.push_back(&nal);
        hasVcl |= vcl;
        idr |= type == kIdr;
    }
    // Flushes the last unit; a trailing group without a slice produces none.
    finish();
    if (keyOut != nullptr) {
        *keyOut = std::move(keys);
    }
    return units;
}

bool ParseSpsSize(const uint8_t *nal, size_t len, uint32_t *width, uint32_t *height)
{
    // Byte 0 is the NAL header, so the payload is decoded from index 1.
    if (len < 4 || (nal[0] & 0x1F) != kSps) {
        return false;
    }
    std::vector<uint8_t> rbsp;
    rbsp.reserve(len);
    for (size_t i = 1; i < len; ++i) {
        // i >= 3 keeps the header byte out of the two-zero check.
        if (i >= 3 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) {
            continue;  // emulation prevention byte
        }
        rbsp.push_back(nal[i]);
    }
    BitReader br(std::move(rbsp));
    uint32_t profile = 0;
    uint32_t skip = 0;
    uint32_t chroma = 1;
    // profile_idc, then constraint flags and level_idc read together as 16 bits, then
    // seq_parameter_set_id.
    if (!br.Bits(8, &profile) || !br.Bits(16, &skip) || !br.Ue(&skip)) {
        return false;
    }
    // Only the listed high profiles carry chroma format, bit depths and scaling matrices; all
    // others keep chroma at 1 (4:2:0).
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135: {
            if (!br.Ue(&chroma) || chroma > 3) {
                return false;
            }
            if (chroma == 3 && !br.Bit(&skip)) {
                return false;
            }
            uint32_t scaling = 0;
            if (!br.Ue(&skip) || !br.Ue(&skip) || !br.Bit(&skip) || !br.Bit(&scaling)) {
                return false;
            }
            if (scaling != 0) {
                // Eight lists, or twelve for 4:4:4. The first six are 4x4 lists of 16 entries, and
                // the rest are 8x8 lists of 64.
                for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
                    uint32_t present = 0;
                    if (!br.Bit(&present) || (present != 0 && !SkipScalingList(br, i < 6 ? 16 : 64))) {
                        return false;
                    }
                }
            }
            break;
        }
        default:
            break;
    }
    uint32_t pocType = 0;
    // log2_max_frame_num, then pic_order_cnt_type and the fields it adds; types other than 0 and 1
    // add none here.
    if (!br.Ue(&skip) || !br.Ue(&pocType)) {
        return false;
    }
    if (pocType == 0) {
        if (!br.Ue(&skip)) {
            return false;
        }
    } else if (pocType == 1) {
        int32_t s = 0;
        uint32_t cycle = 0;
        if (!br.Bit(&skip) || !br.Se(&s) || !br.Se(&s) || !br.Ue(&cycle) || cycle > 255) {
            return false;
        }
        for (uint32_t i = 0; i < cycle; ++i) {
            if (!br.Se(&s)) {
                return false;
            }
        }
    }
    uint32_t wMbs = 0;
    uint32_t hMaps = 0;
    uint32_t frameMbsOnly = 0;
    // max_num_ref_frames and the gaps flag, then the picture size in macroblocks minus one, then
    // frame_mbs_only_flag.
    if (!br.Ue(&skip) || !br.Bit(&skip) || !br.Ue(&wMbs) || !br.Ue(&hMaps) || !br.Bit(&frameMbsOnly)) {
        return false;
    }
    if (frameMbsOnly == 0 && !br.Bit(&skip)) {
        return false;
    }
    uint32_t cropping = 0;
    if (!br.Bit(&skip) || !br.Bit(&cropping)) {
        return false;
    }
    uint32_t cl = 0;
    uint32_t cr = 0;
    uint32_t ct = 0;
    uint32_t cb = 0;
    if (cropping != 0 && (!br.Ue(&cl) || !br.Ue(&cr) || !br.Ue(&ct) || !br.Ue(&cb))) {
        return false;
    }
    // Bounds the sizes before they are multiplied.
    if (wMbs > 1023 || hMaps > 1023) {
        return false;
    }
    // Crop offsets count in chroma units. For example, 4:2:0 progressive with 120 by 68
    // macroblocks is 1920x1088, and a bottom crop of 4 times 2 rows gives 1080.
    const uint32_t cropX = chroma == 0 ? 1 : (chroma == 3 ? 1 : 2);
    const uint32_t cropY = (2 - frameMbsOnly) * (chroma == 1 ? 2 : 1);
    const uint64_t w = (uint64_t{wMbs} + 1) * 16;
    const uint64_t h = (2 - uint64_t{frameMbsOnly}) * (uint64_t{hMaps} + 1) * 16;
    const uint64_t cw = uint64_t{cropX} * (uint64_t{cl} + cr);
    const uint64_t ch = uint64_t{cropY} * (uint64_t{ct} + cb);
    // A crop that would leave no picture is rejected.
    if (cw >= w || ch >= h) {
        return false;
    }
    *width = static_cast<uint32_t>(w - cw);
    *height = static_cast<uint32_t>(h - ch);
    return true;
}

bool Media::Load(const std::string &dir, std::string *error)
{
    // The first missing or unreadable file fails the whole load, and error names that file.
    static const char *const kVideo[kStreams] = {"stream_main.h264", "stream_sub.h264", "stream_third.h264"};
    for (size_t s = 0; s < kStreams; ++s) {
        if (!LoadVideo(dir + "/" + kVideo[s], &video[s], error)) {
            return false;
        }
    }
    // Snapshots are capped at kMaxSnapshot and the audio at kMaxMediaFile.
    if (!ReadFile(dir + "/tone_8k.g711a", kMaxMediaFile, &g711, error) ||
        !ReadFile(dir + "/tone_8k.g726", kMaxMediaFile, &g726, error) ||
        !ReadFile(dir + "/snap_main.jpg", kMaxSnapshot, &snapMain, error) ||
        !ReadFile(dir + "/snap_qqvga.jpg", kMaxSnapshot, &snapQqvga, error)) {
        return false;
    }
    return true;
}

// Returns the first stream whose sample has exactly this size, or null.
const VideoSample *Media::FindBySize(uint32_t width, uint32_t height) const
{
    for (const auto &v : video) {
        if (v.width == width && v.height == height) {
            return &v;
        }
    }
    return nullptr;
}

}  // namespace camsvc

// Helpers of the recording tests: SD-card day directories and index files
// written by hand or by the sdcardgen tool, client date-times, the list
// response pages, playback frames and upload packets as a client receives them.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linksvr_fixture.h"

namespace vrtest::rec {

using vr::client::P2PClient;
using vr::client::Response;
using Clock = std::chrono::steady_clock;

struct Day {
    int year;
    int month;
    int day;
};

inline std::string DayName(const Day &d)
{
    char name[16];
    std::snprintf(name, sizeof(name), "%04d%02d%02d", d.year, d.month, d.day);
    return name;
}

inline fs::path SdDir(const fs::path &root)
{
    return root / "tmpfs" / "sd";
}
inline fs::path DayDir(const fs::path &root, const Day &d)
{
    return SdDir(root) / DayName(d);
}

// One record of "recdata.db".
struct IndexRec {
    std::string path;
    uint32_t type = 1;
    uint32_t start = 0;  // seconds of the day
    uint32_t end = 0;
    uint32_t size = 0;
};

inline void PutLe32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(v >> (8 * i)));
    }
}

inline std::string EncodeIndex(const std::vector<IndexRec> &recs)
{
    std::string out;
    for (const IndexRec &r : recs) {
        std::string path = r.path.substr(0, 128);
        path.resize(128, '\0');
        out += path;
        PutLe32(out, r.type);
        PutLe32(out, r.start);
        PutLe32(out, r.end);
        PutLe32(out, r.size);
    }
    return out;
}

inline void WriteIndex(const fs::path &root, const Day &d, const std::vector<IndexRec> &recs)
{
    fs::create_directories(DayDir(root, d));
    WriteFile(DayDir(root, d) / "recdata.db", EncodeIndex(recs));
}

inline std::vector<IndexRec> ReadIndex(const fs::path &root, const Day &d)
{
    const std::string raw = ReadFile(DayDir(root, d) / "recdata.db");
    std::vector<IndexRec> recs;
    for (size_t off = 0; off + 144 <= raw.size(); off += 144) {
        IndexRec r;
        r.path.assign(raw.c_str() + off, strnlen(raw.c_str() + off, 128));
        const std::vector<uint8_t> tail(raw.begin() + static_cast<long>(off) + 128,
                                        raw.begin() + static_cast<long>(off) + 144);
        r.type = GetU32(tail, 0);
        r.start = GetU32(tail, 4);
        r.end = GetU32(tail, 8);
        r.size = GetU32(tail, 12);
        recs.push_back(r);
    }
    return recs;
}

inline uint32_t Hms(int h, int m, int s)
{
    return static_cast<uint32_t>(h * 3600 + m * 60 + s);
}

// Client date-time bytes: year u16, month, day, hour, minute, second, 0.
inline void PutDateTime(std::vector<uint8_t> &b, const Day &d, uint32_t second)
{
    b.push_back(static_cast<uint8_t>(d.year));
    b.push_back(static_cast<uint8_t>(d.year >> 8));
    b.push_back(static_cast<uint8_t>(d.month));
    b.push_back(static_cast<uint8_t>(d.day));
    b.push_back(static_cast<uint8_t>(second / 3600));
    b.push_back(static_cast<uint8_t>(second / 60 % 60));
    b.push_back(static_cast<uint8_t>(second % 60));
    b.push_back(0);
}

// A list request for [start, end], zone code 0 (no shift).
inline std::vector<uint8_t> ListBody(const Day &startDay, uint32_t start, const Day &endDay, uint32_t end,
                                     uint8_t type = 0)
{
    std::vector<uint8_t> b = U32Body({0});
    PutDateTime(b, startDay, start);
    PutDateTime(b, endDay, end);
    b.push_back(type);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    return b;
}

// The date-time a client sends to play or fetch the recording at a moment of
// the camera's local time. linksvr shifts it by its zone offset, which stays 0
// until a client changes the time zone.
inline std::vector<uint8_t> ClientMoment(const Day &d, uint32_t localSecond)
{
    std::vector<uint8_t> b;
    PutDateTime(b, d, localSecond);
    return b;
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> PbCtrlBody(uint16_t command, const std::vector<uint8_t> &moment)
{
    std::vector<uint8_t> b = U32Body({0});
    b.push_back(static_cast<uint8_t>(command));
    b.push_back(static_cast<uint8_t>(command >> 8));
    return Concat(b, moment);
}

inline std::vector<uint8_t> PosBody(int32_t pos, const std::vector<uint8_t> &moment)
{
    return Concat(U32Body({0, static_cast<uint32_t>(pos)}), moment);
}

inline std::vector<uint8_t> UploadBody(const std::vector<uint8_t> &moment)
{
    return Concat(U32Body({0}), moment);
}

// One entry of a list response.
struct ListEntry {
    Day day;
    uint32_t start;  // seconds of the day
    Day endDay;
    uint32_t end;
    uint32_t size;
    uint32_t type;
};

struct ListPage {
    uint32_t total = 0;
    uint32_t number = 0;
    uint8_t end = 0;
    uint8_t count = 0;
    size_t length = 0;
    std::vector<ListEntry> entries;
};

inline bool ParseListPage(const std::vector<uint8_t> &b, ListPage *p)
{
    if (b.size() < 12) {
        return false;
    }
    p->total = GetU32(b, 0);
    p->number = GetU32(b, 4);
    p->end = b[8];
    p->count = b[9];
    p->length = b.size();
    if (p->count > 40 || b.size() < 12 + 24u * p->count) {
        return false;
    }
    for (size_t i = 0; i < p->count; ++i) {
        const uint8_t *e = b.data() + 12 + 24 * i;
        ListEntry le;
        le.day = Day{e[0] | e[1] << 8, e[2], e[3]};
        le.start = Hms(e[4], e[5], e[6]);
        le.endDay = Day{e[8] | e[9] << 8, e[10], e[11]};
        le.end = Hms(e[12], e[13], e[14]);
        le.size = GetU32(b, 12 + 24 * i + 16);
        le.type = e[20];
        p->entries.push_back(le);
    }
    return true;
}

// A frame of the playback channel as received, with its arrival time.
struct PbFrame {
    LiveFrame f;
    Clock::time_point at;
};

// Reads playback frames until the end marker (included) or the time-out.
inline std::vector<PbFrame> ReadPlayback(P2PClient &c, std::chrono::milliseconds timeout)
{
    std::vector<PbFrame> frames;
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        std::vector<uint8_t> raw;
        if (c.ReadFrame(VR_P2P_CHN_PLAYBACK, &raw, std::chrono::milliseconds(100)) != 0) {
            continue;
        }
        PbFrame pf;
        pf.at = Clock::now();
        if (!ParseLiveFrame(raw, &pf.f)) {
            ADD_FAILURE() << "malformed playback frame of " << raw.size() << " bytes";
            break;
        }
        frames.push_back(std::move(pf));
        if (frames.back().f.magic == VR_PB_MAGIC_END) {
            break;
        }
    }
    return frames;
}

// One upload packet: magic, data length, kind, 3 zero bytes, data.
struct UpPacket {
    uint32_t len = 0;
    uint8_t kind = 0;
    std::vector<uint8_t> data;
};

inline bool ParseUpPacket(const std::vector<uint8_t> &raw, UpPacket *p)
{
    if (raw.size() < 12 || GetU32(raw, 0) != VR_UP_MAGIC || raw[9] != 0 || raw[10] != 0 || raw[11] != 0) {
        return false;
    }
    p->len = GetU32(raw, 4);
    p->kind = raw[8];
    if (p->len != raw.size() - 12) {
        return false;
    }
    p->data.assign(raw.begin() + 12, raw.end());
    return true;
}

// A frame of a hand-made .264 recording.
struct RawFrame {
    uint32_t magic;
    uint32_t stamp;
    uint32_t flag;
    std::string payload;
};

// A .264 recording: the 16-byte file header, the frames with their headers and
// the key-frame index behind its "HXFI" header (seek unit 100, so positions
// count seconds), the first frame indexed as key frame at time 0.
inline std::string H264File(const std::vector<RawFrame> &frames, uint32_t width = 640, uint32_t height = 360,
                            uint32_t audioCodec = 0)
{
    std::string out;
    PutLe32(out, 25);
    PutLe32(out, width);
    PutLe32(out, height);
    PutLe32(out, audioCodec);
    for (const RawFrame &f : frames) {
        PutLe32(out, f.magic);
        PutLe32(out, static_cast<uint32_t>(f.payload.size()));
        PutLe32(out, f.stamp);
        PutLe32(out, f.flag);
        out += f.payload;
    }
    PutLe32(out, 0x49465848);  // "HXFI"
    PutLe32(out, 200000);
    PutLe32(out, 100000);
    PutLe32(out, frames.empty() ? 0 : 1);
    std::string index(200000, '\0');
    if (!frames.empty()) {
        index[0] = 16;  // offset of the first frame, time 0
    }
    return out + index;
}

// A NAL unit behind a 4-byte start code, len bytes in all, filled with a pattern.
inline std::string Nal(uint8_t header, size_t len)
{
    std::string n("\0\0\0\1", 4);
    n.push_back(static_cast<char>(header));
    for (size_t i = n.size(); i < len; ++i) {
        n.push_back(static_cast<char>(0x10 + i % 200));
    }
    return n;
}

// Runs a shell command; returns its standard output.
inline std::string RunShell(const std::string &command, int *status = nullptr)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    const int st = pclose(p);
    if (status != nullptr) {
        *status = st;
    }
    return out;
}

// Fills the SD card of the IPC root with sdcardgen (sample "sub" stream,
// 640x360, G.711 audio); extra holds its options (--month, --days, ...).
inline void GenerateSd(const fs::path &root, const std::string &extra)
{
    int status = -1;
    const std::string out = RunShell("'" + BinPath("sdcardgen").string() + "' --root '" + root.string() +
                                         "' --media '" + DataPath("").string() + "' " + extra + " 2>&1",
                                     &status);
    ASSERT_EQ(status, 0) << "sdcardgen failed (is it built?): " << out;
}

}  // namespace vrtest::rec

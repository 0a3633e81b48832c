/*
 * Cuts sample media into frames shaped like the camera's. FindNals scans an Annex-B H.264 stream
 * for unit bounds, and Builder groups those bounds into access units, writing each unit behind a
 * 4-byte start code and putting SPS and PPS first in key frames. LoadSampleMedia keeps the video
 * only if it opens with a key frame, and it slices a raw audio file into fixed 20 ms frames.
 * Builder refers to the stream it is given, so the byte vector must outlive it, and every Nal it
 * receives indexes into that same vector.
 */
#include "sample_media.h"

#include <cstdint>
#include <cstdio>

namespace vrrec {

namespace {

// Half-open byte range [begin, end) of one unit's header and payload, without its start code.
struct Nal {
    size_t begin;
    size_t end;
};

// NAL unit bounds of an Annex-B stream. A zero byte in front of a start code
// belongs to that start code, not to the unit before it.
std::vector<Nal> FindNals(const std::vector<uint8_t> &s)
{
    std::vector<Nal> nals;
    const size_t n = s.size();
    size_t i = 0;
    // SIZE_MAX means no start code has been seen yet, so bytes ahead of the first start code never
    // become part of a unit.
    size_t start = SIZE_MAX;
    while (i + 3 <= n) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                // Trims the zeros in front of the next start code. For ... 65 AA 00 00 00 01 the
                // unit ends at AA, so the leading zero of a 4-byte start code is not kept as
                // payload.
                while (end > start && s[end - 1] == 0) {
                    --end;
                }
                nals.push_back({start, end});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit runs to the end of the buffer, and its trailing zeros are not trimmed.
    if (start != SIZE_MAX && start < n) {
        nals.push_back({start, n});
    }
    // Drop empty units (two start codes back to back).
    std::erase_if(nals, [](const Nal &nal) { return nal.end <= nal.begin; });
    return nals;
}

constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdr = 5;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;

bool IsSlice(uint8_t type)
{
    return type == kNalSlice || type == kNalIdr;
}

// Non-slice units that open a new access unit when they follow a slice:
// SEI, SPS, PPS, access unit delimiter and the reserved types 14..18.
bool StartsAccessUnit(uint8_t type)
{
    return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
}

class Builder {
public:
    explicit Builder(const std::vector<uint8_t> &stream) : s_(stream) {}

    void Add(const Nal &nal)
    {
        // The low five bits of the header byte are nal_unit_type. After FindNals, nal.end >
        // nal.begin, so this byte always exists.
        const uint8_t type = s_[nal.begin] & 0x1f;
        if (IsSlice(type)) {
            // first_mb_in_slice == 0 (ue(v) code "1") starts a new picture.
            const bool firstSlice = nal.end - nal.begin > 1 && (s_[nal.begin + 1] & 0x80) != 0;
            if (!slices_.empty() && firstSlice) {
                Flush();
            }
            slices_.push_back(nal);
            // If any slice of the picture is IDR, the whole access unit is marked key.
            key_ = key_ || type == kNalIdr;
        } else if (StartsAccessUnit(type)) {
            // A parameter set or SEI after slices closes the current picture; before any slice it
            // just joins the prefix of the coming one.
            if (!slices_.empty()) {
                Flush();
            }
            prefix_.push_back(nal);
        } else {
            (slices_.empty() ? prefix_ : slices_).push_back(nal);
        }
    }

    // Flushes any pending slices. Non-slice units still waiting in prefix_ with no slice after
    // them produce no access unit. units_ is moved out, so the result comes back only once.
    std::vector<AccessUnit> Finish()
    {
        if (!slices_.empty()) {
            Flush();
        }
        return std::move(units_);
    }

private:
    // Every unit is written behind 00 00 00 01, whatever start code length the source used.
    void Append(AccessUnit &au, const Nal &nal)
    {
        static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
        au.bytes.insert(au.bytes.end(), kStartCode, kStartCode + 4);
        au.bytes.insert(au.bytes.end(), s_.begin() + static_cast<std::ptrdiff_t>(nal.begin),
                        s_.begin() + static_cast<std::ptrdiff_t>(nal.end));
    }

    void Flush()
    {
        AccessUnit au;
        au.bKey = key_;
        // The three passes put SPS before PPS and keep source order within each group.
        if (key_) {
            // Players and the live path look for the SPS right behind the first start code.
            for (uint8_t want : {kNalSps, kNalPps}) {
                for (const Nal &nal : prefix_) {
                    if ((s_[nal.begin] & 0x1f) == want) {
                        Append(au, nal);
                    }
                }
            }
            for (const Nal &nal : prefix_) {
                const uint8_t type = s_[nal.begin] & 0x1f;
                if (type != kNalSps && type != kNalPps) {
                    Append(au, nal);
                }
            }
        } else {
            for (const Nal &nal : prefix_) {
                Append(au, nal);
            }
        }
        for (const Nal &nal : slices_) {
            Append(au, nal);
        }
        // Starts the next picture with empty prefix and slice lists and the key flag cleared.
        units_.push_back(std::move(au));
        prefix_.clear();
        slices_.clear();
        key_ = false;
    }

    const std::vector<uint8_t> &s_;
    std::vector<Nal> prefix_;
    std::vector<Nal> slices_;
    bool key_ = false;
    std::vector<AccessUnit> units_;
};

}  // namespace

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t> &stream)
{
    Builder builder(stream);
    // The vector FindNals returns is a temporary; the range-for keeps it alive through the loop.
    for (const Nal &nal : FindNals(stream)) {
        builder.Add(nal);
    }
    return builder.Finish();
}

uint32_t AudioFrameBytes(uint32_t codec)
{
    // Any codec other than kAudioG726 counts as G.711, giving 160 bytes at one byte per sample;
    // G.726 gives 40.
    return codec == kAudioG726 ? 40 : 160;
}

std::vector<uint8_t> MakeAudioPacket(const uint8_t *payload, uint32_t len)
{
    // The third byte is the length in 16-bit words, kept to its low 8 bits. A 160-byte G.711 frame
    // gives 80 and a 40-byte G.726 frame gives 20.
    std::vector<uint8_t> packet{0x00, 0x01, static_cast<uint8_t>(len / 2), 0x00};
    packet.insert(packet.end(), payload, payload + len);
    return packet;
}

bool StreamSize(const std::string &stream, uint32_t &width, uint32_t &height)
{
    if (stream == "main") {
        width = 1280;
        height = 720;
    } else if (stream == "sub") {
        width = 640;
        height = 360;
    } else if (stream == "third") {
        width = 320;
        height = 180;
    } else {
        return false;
    }
    return true;
}

std::vector<uint8_t> ReadBinaryFile(const std::string &path)
{
    // A file that cannot be opened gives an empty vector, and reading stops at the first fread
    // that returns nothing. Callers therefore see a missing file as no data.
    std::vector<uint8_t> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return data;
    }
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    std::fclose(f);
    return data;
}

bool LoadSampleMedia(const std::string &mediaDir, const std::string &stream, uint32_t audioCodec,
                     SampleMedia &media, std::string &error)
{
    // media is reset first, so a failed load leaves no data from an earlier call.
    media = SampleMedia{};
    if (!StreamSize(stream, media.u32Width, media.u32Height)) {
        error = "unknown stream \"" + stream + "\" (main, sub or third)";
        return false;
    }
    const std::string videoPath = mediaDir + "/stream_" + stream + ".h264";
    // The vector ReadBinaryFile returns lives until the end of this statement, which covers the
    // Builder inside SplitAccessUnits.
    media.video = SplitAccessUnits(ReadBinaryFile(videoPath));
    if (media.video.empty() || !media.video.front().bKey) {
        error = videoPath + ": missing, or does not begin with a key frame";
        return false;
    }
    // Unknown codec numbers fall back to G.711, in line with AudioFrameBytes.
    media.u32AudioCodec = audioCodec == kAudioG726 ? kAudioG726 : kAudioG711;
    const std::string audioPath =
        mediaDir + (media.u32AudioCodec == kAudioG726 ? "/tone_8k.g726" : "/tone_8k.g711a");
    const std::vector<uint8_t> audio = ReadBinaryFile(audioPath);
    const uint32_t frame = AudioFrameBytes(media.u32AudioCodec);
    // Only whole frames are kept. For example, an 8100-byte G.711 file gives 50 frames of 160
    // bytes, and the last 100 bytes are dropped.
    for (size_t pos = 0; pos + frame <= audio.size(); pos += frame) {
        media.audio.emplace_back(audio.begin() + static_cast<std::ptrdiff_t>(pos),
                                 audio.begin() + static_cast<std::ptrdiff_t>(pos + frame));
    }
    if (media.audio.empty()) {
        error = audioPath + ": missing or shorter than one frame";
        return false;
    }
    return true;
}

}  // namespace vrrec

// Configuration records: reading and writing them, and what a written record
// changes in the camera (streams, clock, users, actions).
#include <cstdio>
#include <cstring>
#include <string>

#include "devnet_cmd.h"
#include "files.h"
#include "libdevnet.h"
#include "service.h"

namespace camsvc {

namespace {

// Returns at most size characters, stopping where TextLength stops, so a fixed-width field with no
// terminator is still bounded.
std::string Field(const uint8_t *p, size_t size)
{
    return std::string(reinterpret_cast<const char *>(p), devnet::TextLength(p, size));
}

// Dereferences FindRecord directly. Callers pass fixed record constants or codes they have already
// looked up.
const RecordSpec &Spec(uint32_t code)
{
    return *FindRecord(code);
}

// Both bounds are inclusive: with keyMin 0 and keyMax 2, key 2 is accepted and key 3 is refused.
bool KeyInRange(const RecordSpec &spec, uint32_t key)
{
    return key >= spec.keyMin && key <= spec.keyMax;
}

// Adds a suffix such as "[1]" to log lines for keyed records, and nothing for other records.
std::string KeyText(const RecordSpec &spec, uint32_t key)
{
    return spec.keyed() ? "[" + std::to_string(key) + "]" : "";
}

// GetWord and PutWord index by 32-bit word, so the byte offsets of the SD fields are divided by 4.
constexpr size_t kSdStatusWord = VR_NET_DEV_SYSTEM_INFO_SD_STATUS_OFFSET / 4;
constexpr size_t kSdFreeWord = VR_NET_DEV_SYSTEM_INFO_SD_FREE_OFFSET / 4;
constexpr size_t kSdTotalWord = VR_NET_DEV_SYSTEM_INFO_SD_TOTAL_OFFSET / 4;

}  // namespace

// Checks run in this order: known code, armed failure, readable flag, exact size, key range. When
// control is true, armed failures are not consulted, so the control interface always sees the real
// record.
int32_t Service::GetRecord(uint32_t code, const uint8_t *in, uint32_t size, std::vector<uint8_t> *out,
                           bool control)
{
    const RecordSpec *spec = FindRecord(code);
    if (spec == nullptr) {
        return VR_NET_DEV_ERR_CMD;
    }
    if (!control) {
        if (const auto fault = faults_.Take("get", code)) {
            return *fault;
        }
    }
    if ((spec->flags & kReadable) == 0) {
        return VR_NET_DEV_ERR_CMD;
    }
    // The input must be exactly one record long, because the key is read from it.
    if (size != spec->size) {
        return VR_NET_DEV_ERR_SIZE;
    }
    const uint32_t key = RecordKey(*spec, in);
    if (spec->keyed() && !KeyInRange(*spec, key)) {
        return VR_NET_DEV_ERR_PARAM;
    }
    std::vector<uint8_t> rec;
    switch (code) {
        // Reports the first admin account found, with its name at byte 0 and its password at byte
        // 32. If there is no admin, both fields stay zero.
        case VR_NET_DEV_CMD_USER: {
            rec.assign(spec->size, 0);
            for (const UserAccount &a : users_.Accounts()) {
                if (a.level == UserTable::kAdminLevel) {
                    devnet::PutText(rec.data(), 32, a.name.c_str());
                    devnet::PutText(rec.data() + 32, 32, a.password.c_str());
                    break;
                }
            }
            break;
        }
        case VR_NET_DEV_CMD_USERNUM:
            rec.assign(spec->size, 0);
            PutWord(rec, 0, static_cast<uint32_t>(users_.Count()));
            break;
        // Both time codes are served from the EX record, and resize cuts it down to the shorter
        // layout when needed. The running clock replaces the text only after a time has been
        // stored; until then the stored default is returned.
        case VR_NET_DEV_CMD_SERVER_TIME:
        case VR_NET_DEV_CMD_SERVER_TIME_EX:
            rec = store_.Get(Spec(VR_NET_DEV_CMD_SERVER_TIME_EX), 0);
            if (store_.Has(VR_NET_DEV_CMD_SERVER_TIME_EX, 0)) {
                clock_.Render(rec.data());  // the camera's clock has kept running since it was set
            }
            rec.resize(spec->size);
            break;
        // Copying the SD words keeps this record in step with the system record, which is the one
        // an SD format updates.
        case VR_NET_DEV_CMD_DEVICE_INFO_EXT: {
            // The SD card fields are those of the system record.
            rec = store_.Get(*spec, 0);
            const std::vector<uint8_t> sys = store_.Get(Spec(VR_NET_DEV_CMD_SYSTEM_INFO), 0);
            for (const size_t w : {kSdStatusWord, kSdFreeWord, kSdTotalWord}) {
                PutWord(rec, w, GetWord(sys.data(), w));
            }
            break;
        }
        default:
            rec = store_.Get(*spec, key);
            break;
    }
    // An empty result from the store means the record has no value yet.
    if (rec.empty()) {
        return VR_NET_DEV_ERR_STATE;  // nothing to report yet (no radio sensor paired)
    }
    *out = std::move(rec);
    return VR_NET_DEV_OK;
}

// Checks run in the same order as in GetRecord, but the length is compared with setSize. Records
// that are not keyed are always stored under key 0.
int32_t Service::SetRecord(uint32_t code, const uint8_t *data, uint32_t size)
{
    const RecordSpec *spec = FindRecord(code);
    if (spec == nullptr) {
        std::printf("camsvc: set of unknown record 0x%X\n", code);
        return VR_NET_DEV_ERR_CMD;
    }
    if (const auto fault = faults_.Take("set", code)) {
        return *fault;
    }
    if ((spec->flags & kWritable) == 0) {
        return VR_NET_DEV_ERR_CMD;
    }
    if (size != spec->setSize) {
        std::printf("camsvc: set %s with %u bytes refused (%u expected)\n", spec->name, size, spec->setSize);
        return VR_NET_DEV_ERR_SIZE;
    }
    const uint32_t key = spec->keyed() ? RecordKey(*spec, data) : 0;
    if (spec->keyed() && !KeyInRange(*spec, key)) {
        return VR_NET_DEV_ERR_PARAM;
    }
    // Records in this switch go to their own handler and return directly, so they are not stored
    // by the generic Put below.
    switch (code) {
        case VR_NET_DEV_CMD_USER:
            // The name is taken from byte 0 and the password from byte 32, both 32-byte text
            // fields.
            return users_.SetAdmin(Field(data, 32), Field(data + 32, 32));
        case VR_NET_DEV_CMD_USER_EXT:
            return users_.Rename(Field(data + 32, 32), Field(data, 32), Field(data + 64, 32));
        case VR_NET_DEV_CMD_VIDEO_PARAM_EXT:
        case VR_NET_DEV_CMD_P2P_STREAM_PARAM:
            return SetVideo(*spec, key, data);
        case VR_NET_DEV_CMD_SERVER_TIME:
            return SetTime(data, size, true);
        case VR_NET_DEV_CMD_SERVER_TIME_EX:
            return SetTime(data, size, false);
        case VR_NET_DEV_CMD_WIFI_CHECK:
        case VR_NET_DEV_CMD_REBOOT:
        case VR_NET_DEV_CMD_RESET:
        case VR_NET_DEV_CMD_SD_FORMAT:
        case VR_NET_DEV_CMD_SET_IMAGE_DEFAULT:
        case VR_NET_DEV_CMD_SET_RELAYOUT:
        case VR_NET_DEV_CMD_SET_PIO:
        case VR_NET_DEV_CMD_SET_TIO:
        case VR_NET_DEV_CMD_MP3_PALY:
        case VR_NET_DEV_CMD_RF_START:
        case VR_NET_DEV_CMD_SET_EMAILTEST:
        case VR_NET_DEV_CMD_SET_FTP_TEST:
            return Action(code, data, size);
        default:
            break;
    }
    // Every other writable record is stored as sent, and some then have the follow-up effects
    // below.
    store_.Put(*spec, key, std::vector<uint8_t>(data, data + size));
    std::printf("camsvc: set %s%s\n", spec->name, KeyText(*spec, key).c_str());
    switch (code) {
        case VR_NET_DEV_CMD_AUDIO_PARAM_EXT:
            // An audio change is applied to the running engine of the same stream.
            ApplyStreamParams(key);
            break;
        case VR_NET_DEV_CMD_DISPLAY: {
            // Brightness, saturation and contrast are the colour record's first words.
            const RecordSpec &color = Spec(VR_NET_DEV_CMD_COLOR);
            std::vector<uint8_t> rec = store_.Get(color, 0);
            // Twelve bytes are three 32-bit words.
            std::memcpy(rec.data(), data, 12);
            store_.Put(color, 0, std::move(rec));
            break;
        }
        case VR_NET_DEV_CMD_INFRARED:
            activity_.Note("infrared", std::to_string(GetWord(data, 0)));
            break;
        default:
            break;
    }
    return VR_NET_DEV_OK;
}

// Reads bit rate, frame rate, width and height from words 2, 3, 7 and 8. For example, 2048 kbit/s
// at 25 fps and 1920x1080 passes, while 0 fps or a width of 8 is refused before anything is
// stored.
int32_t Service::SetVideo(const RecordSpec &spec, uint32_t key, const uint8_t *data)
{
    const uint32_t kbps = GetWord(data, 2);
    const uint32_t fps = GetWord(data, 3);
    const uint32_t width = GetWord(data, 7);
    const uint32_t height = GetWord(data, 8);
    if (fps < 1 || fps > 60 || kbps < 1 || kbps > 100000 || width < 16 || width > 4096 || height < 16 ||
        height > 4096) {
        std::printf("camsvc: set %s[%u] refused: %u kbit/s, %u fps, %ux%u\n", spec.name, key, kbps, fps,
                    width, height);
        return VR_NET_DEV_ERR_PARAM;
    }
    // The stored record is the first VR_NET_DEV_VIDEO_PARAM_SIZE bytes of data.
    const std::vector<uint8_t> rec(data, data + VR_NET_DEV_VIDEO_PARAM_SIZE);
    // P2P_STREAM_PARAM changes the running stream only; VIDEO_PARAM_EXT is a
    // lasting setting and becomes the origin the servers restore.
    store_.Put(Spec(VR_NET_DEV_CMD_VIDEO_PARAM_EXT), key, rec);
    if (spec.code == VR_NET_DEV_CMD_VIDEO_PARAM_EXT) {
        store_.Put(Spec(VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM), key, rec);
    }
    std::printf("camsvc: set %s[%u]: %u kbit/s, %u fps, I-frame interval %u, %ux%u\n", spec.name, key, kbps,
                fps, GetWord(data, 4), width, height);
    // ApplyStreamParams reads the record back from the store, so it must run after the Put.
    ApplyStreamParams(key);
    return VR_NET_DEV_OK;
}

// Only the first 32 bytes of text are parsed. With textOnly, only that text overwrites the EX
// record, and the zone at byte 32 and the DST word 16 keep their stored values; otherwise the
// whole size bytes are copied. MarkSet makes GetRecord render the running clock from now on.
int32_t Service::SetTime(const uint8_t *data, uint32_t size, bool textOnly)
{
    time_t t = 0;
    if (!ParseCameraTime(data, 32, &t)) {
        std::printf("camsvc: malformed time text \"%s\" refused\n", Field(data, 32).c_str());
        return VR_NET_DEV_ERR_PARAM;
    }
    const RecordSpec &ex = Spec(VR_NET_DEV_CMD_SERVER_TIME_EX);
    std::vector<uint8_t> rec = store_.Get(ex, 0);
    std::memcpy(rec.data(), data, textOnly ? 32 : size);
    store_.Put(ex, 0, rec);
    clock_.MarkSet();
    const uint32_t dst = GetWord(rec.data(), 16);
    std::printf("camsvc: clock set to %s (zone %s, DST %u)\n", Field(rec.data(), 32).c_str(),
                Field(rec.data() + 32, 32).c_str(), dst);
    // The TZ file is written only for the full time record, and only when the zone is known. An
    // unknown zone still answers OK and leaves the file unchanged.
    if (textOnly) {
        return VR_NET_DEV_OK;
    }
    const Zone *zone = FindZone(rec.data() + 32, 32);
    if (zone == nullptr) {
        std::printf("camsvc: zone %s unknown, TZ file unchanged\n", Field(rec.data() + 32, 32).c_str());
        return VR_NET_DEV_OK;
    }
    const std::string line = TzLine(*zone, dst) + "\n";
    const std::string path = options_.root + "/conf/TZ";
    if (WriteFileAtomic(path, line.data(), line.size())) {
        std::printf("camsvc: TZ file %s: %s", path.c_str(), line.c_str());
    } else {
        std::printf("camsvc: cannot write TZ file %s\n", path.c_str());
    }
    return VR_NET_DEV_OK;
}

// Maps the code to an activity name and picks a detail: a text field for wifi_check, rf_start,
// email_test and ftp_test, or otherwise the first two words. For example, a relay record whose
// first two words are 1 and 0 gives the detail "1 0".
int32_t Service::Action(uint32_t code, const uint8_t *data, uint32_t size)
{
    const RecordSpec &spec = Spec(code);
    std::string last;
    const std::string name = [&] {
        switch (code) {
            case VR_NET_DEV_CMD_WIFI_CHECK:
                last = Field(data, 32);
                return "wifi_check";
            case VR_NET_DEV_CMD_REBOOT:
                return "reboot";
            case VR_NET_DEV_CMD_RESET:
                return "reset";
            case VR_NET_DEV_CMD_SD_FORMAT:
                return "sd_format";
            case VR_NET_DEV_CMD_SET_IMAGE_DEFAULT:
                return "image_default";
            case VR_NET_DEV_CMD_SET_RELAYOUT:
                return "relay";
            case VR_NET_DEV_CMD_SET_PIO:
                return "pio";
            case VR_NET_DEV_CMD_SET_TIO:
                return "tio";
            case VR_NET_DEV_CMD_MP3_PALY:
                return "mp3_play";
            case VR_NET_DEV_CMD_RF_START:
                last = Field(data, 8);
                return "rf_start";
            case VR_NET_DEV_CMD_SET_EMAILTEST:
                last = Field(data, 64);
                return "email_test";
            default:
                last = Field(data, 64);
                return "ftp_test";
        }
    }();
    // An empty text field also falls back to the two words. Records shorter than 8 bytes get no
    // detail.
    if (last.empty() && size >= 8) {
        last = std::to_string(GetWord(data, 0)) + " " + std::to_string(GetWord(data, 1));
    }
    if (code == VR_NET_DEV_CMD_SD_FORMAT) {
        const RecordSpec &sysSpec = Spec(VR_NET_DEV_CMD_SYSTEM_INFO);
        std::vector<uint8_t> sys = store_.Get(sysSpec, 0);
        // A status word of 0 means no card is present. Otherwise a format frees the whole card by
        // setting the free word to the total.
        if (GetWord(sys.data(), kSdStatusWord) == 0) {
            std::printf("camsvc: SD format refused: no card\n");
            return VR_NET_DEV_ERR_REFUSED;
        }
        PutWord(sys, kSdFreeWord, GetWord(sys.data(), kSdTotalWord));
        store_.Put(sysSpec, 0, std::move(sys));
    } else if (code == VR_NET_DEV_CMD_SET_IMAGE_DEFAULT) {
        // Every image record goes back to its default value.
        for (const uint32_t c : kImageRecords) {
            store_.Reset(c);
        }
    }
    activity_.Note(name, last);
    std::printf("camsvc: %s (%s) %s\n", name.c_str(), spec.name, last.c_str());
    return VR_NET_DEV_OK;
}

// Turns the stored video and audio records of one stream into engine parameters. Bit rate and
// I-frame interval are only logged, because the sample dictates them. The log line is printed only
// when it differs from the last one for this stream, so repeated identical applies stay quiet.
void Service::ApplyStreamParams(uint32_t stream)
{
    const std::vector<uint8_t> video = store_.Get(Spec(VR_NET_DEV_CMD_VIDEO_PARAM_EXT), stream);
    const std::vector<uint8_t> audio = store_.Get(Spec(VR_NET_DEV_CMD_AUDIO_PARAM_EXT), stream);
    const uint32_t kbps = GetWord(video.data(), 2);
    const uint32_t fps = GetWord(video.data(), 3);
    const uint32_t gop = GetWord(video.data(), 4);
    const uint32_t width = GetWord(video.data(), 7);
    const uint32_t height = GetWord(video.data(), 8);
    const uint32_t audioType = GetWord(audio.data(), 3);

    std::lock_guard<std::mutex> lock(paramsMutex_);
    // The current parameters are copied first, so a size with no matching sample keeps the
    // previous sample. For example, 1280x720 with no such sample keeps the old one and adds a
    // note.
    StreamEngine::Params p = params_[stream];
    std::string notes;
    if (const VideoSample *match = media_.FindBySize(width, height)) {
        p.sample = match;
    } else {
        notes += "; " + std::to_string(width) + "x" + std::to_string(height) + " requested, no such sample";
    }
    // A frame rate outside 1..60, including 0 from an unset record, becomes 25.
    p.fps = fps >= 1 && fps <= 60 ? fps : 25;
    p.audio = GetWord(audio.data(), 2) != 0;
    // Any type other than G.726 is streamed as G.711, and an unknown type is noted in the log.
    p.g726 = audioType == VR_NET_DEV_AUDIO_TYPE_G726;
    if (audioType != VR_NET_DEV_AUDIO_TYPE_G711 && audioType != VR_NET_DEV_AUDIO_TYPE_G726) {
        notes += "; audio type " + std::to_string(audioType) + " unknown, G.711 sent";
    }
    if (kbps != p.sample->kbps || gop != p.sample->gop) {
        notes += "; " + std::to_string(kbps) + " kbit/s and I-frame interval " + std::to_string(gop) +
                 " noted, the sample keeps " + std::to_string(p.sample->kbps) + " kbit/s and " +
                 std::to_string(p.sample->gop);
    }
    char head[160];
    (void)std::snprintf(head, sizeof(head), "camsvc: stream %u: %ux%u at %u fps, audio %s", stream,
                        p.sample->width, p.sample->height, p.fps,
                        !p.audio ? "off" : (p.g726 ? "G.726" : "G.711"));
    const std::string line = head + notes;
    if (line != paramNotes_[stream]) {
        std::printf("%s\n", line.c_str());
        paramNotes_[stream] = line;
    }
    // The stored copy and the engine are updated under paramsMutex_, so StateText never shows
    // parameters that differ from those the engine was given.
    params_[stream] = p;
    engines_[stream]->SetParams(p);
}

}  // namespace camsvc

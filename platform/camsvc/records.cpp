/*
 * Declares every configuration record the service knows, with its command code, its size for
 * reading and for setting, its access flags and, for keyed records, which word holds the key and
 * its inclusive range. FindRecord and AllRecords expose that table. RecordKey reads a buffer's key
 * word. DefaultRecord builds a factory record by zero-filling spec.size bytes and then writing
 * little-endian words and text fields chosen by the code. The sample stream sizes, bit rates and
 * GOPs in DefaultsContext feed the video, resolution and motion-area defaults.
 */
#include "records.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "devnet_cmd.h"

namespace camsvc {

namespace {

// RO records are stored but rejected by SetConfig; WO records lack kStored, so RecordStore::Load
// drops them from the state file.
constexpr uint32_t RW = kReadable | kWritable | kStored;
constexpr uint32_t RO = kReadable | kStored;
constexpr uint32_t WO = kWritable;

// REC uses the same size for reading and setting, and keyWord -1 marks a single unkeyed record.
#define REC(name, flags)                                                                                  \
    RecordSpec                                                                                            \
    {                                                                                                     \
        VR_NET_DEV_CMD_##name, #name, VR_NET_DEV_##name##_SIZE, VR_NET_DEV_##name##_SIZE, flags, -1, 0, 0 \
    }
// KEYED adds the index of the key word and its inclusive key range; for example, KEYED(MD_PARAM,
// RW, 1, 1, 4) reads the key from word 1 and accepts keys 1 to 4.
#define KEYED(name, flags, word, lo, hi)                                                                   \
    RecordSpec                                                                                             \
    {                                                                                                      \
        VR_NET_DEV_CMD_##name, #name, VR_NET_DEV_##name##_SIZE, VR_NET_DEV_##name##_SIZE, flags, word, lo, \
            hi                                                                                             \
    }

// PRODUCT_VENDOR is built from a different code name, and WIFI_CHECK has a setting size that
// differs from its read size, so both are written out by hand instead of with the macros.
const std::vector<RecordSpec> kRecords = {
    {VR_NET_DEV_GET_PRODUCT_VENDOR, "PRODUCT_VENDOR", VR_NET_DEV_PRODUCT_VENDOR_SIZE,
     VR_NET_DEV_PRODUCT_VENDOR_SIZE, RO, -1, 0, 0},
    REC(DISPLAY, RW),
    REC(DISPLAY_EXT, RW),
    REC(INFRARED, RW),
    REC(OSD_PARAM, RW),
    KEYED(RESOLUTION, RW, 1, 0, 1),
    REC(FREQUENCY, RW),
    REC(PTZ_PARAM, RW),
    KEYED(MD_PARAM, RW, 1, 1, 4),
    REC(NET_INFO, RW),
    REC(HTTP_PORT, RW),
    REC(DEVICE_INFO, RO),
    REC(USERNUM, kReadable),
    REC(SERVER_TIME, kReadable | kWritable),
    REC(REBOOT, WO),
    REC(RESET, WO),
    KEYED(COVER_PARAM, RW, 0, 1, 4),
    REC(EMAIL_PARAM, RW),
    REC(FTP_PARAM, RW),
    REC(ATTR_EXT, RW),
    REC(WIFI_PARAM, RW),
    REC(WIFI_SEARCH, RO),
    REC(USER, kReadable | kWritable),
    REC(SYSTEM_INFO, RO),
    {VR_NET_DEV_CMD_WIFI_CHECK, "WIFI_CHECK", VR_NET_DEV_WIFI_CHECK_SIZE, VR_NET_DEV_WIFI_CHECK_SET_SIZE, RW,
     -1, 0, 0},
    REC(SERVER_TIME_EX, RW),
    REC(NET_STATE, RO),
    REC(NTP, RW),
    REC(COLOR, RW),
    REC(DEVID, RW),
    REC(RTSP_INFO, RW),
    REC(MD_ALARM, RW),
    KEYED(VIDEO_PARAM_EXT, RW, 1, 0, 2),
    KEYED(AUDIO_PARAM_EXT, RW, 1, 0, 2),
    KEYED(RESOLUTION_EXT, RW, 1, 0, 2),
    REC(AUDIO_VOLUME_IN, RW),
    REC(AUDIO_VOLUME_OUT, RW),
    KEYED(QUANTUM_TIME, RW, 0, 0, 2),
    REC(PLAN_REC_PARAM, RW),
    REC(SD_FORMAT, WO),
    REC(ALARM_LINKAGE_PARAM, RW),
    REC(AUDIO_ALARM, RW),
    REC(SNAP_ALARM, RW),
    REC(SOUND_PLAY_MODE, RW),
    REC(SET_EMAILTEST, WO),
    REC(SET_RELAYOUT, WO),
    REC(SNAP_QUANTUM, RW),
    REC(MD_ALARM_EXT, RW),
    REC(SE_UART_SERVER, RW),
    REC(SE_UART_ATTR, RW),
    REC(ALARM_SERVER, RW),
    REC(SET_IMAGE_DEFAULT, WO),
    REC(GET_ENVIRONMENT_INFO, RO),
    REC(RF_START, WO),
    REC(GET_RF_PAIRED, RO),
    KEYED(P2P_STREAM_PARAM, WO, 1, 0, 2),
    KEYED(GET_ORIGIN_VIDEO_PARAM, RO, 1, 0, 2),
    REC(MOTO_PARAM, RW),
    REC(LIGHT_CONTROL, RW),
    REC(SENIOR_IMAGE, RW),
    REC(FTP_PARAM_EXT, RW),
    REC(SET_FTP_TEST, WO),
    REC(ONVIF_PARAM_EXT, RW),
    REC(VIDEO_ENCODE_INFO, RW),
    REC(AUDIO_INPUT_EXT, RW),
    REC(DEVICE_INFO_EXT, RO),
    REC(LAMP, RW),
    REC(LAMP_EXT, RW),
    REC(ALARM_REC_PARAM, RW),
    KEYED(GET_PRESET_STATE, RO, 0, 0, 255),
    REC(GET_MP3_LIST_INFO, RO),
    REC(MP3_PALY, WO),
    REC(SET_PIO, WO),
    REC(SET_TIO, WO),
    REC(USER_EXT, WO),
};

#undef REC
#undef KEYED

constexpr const char *kModel = "IPC100";
constexpr const char *kSoftVersion = "V12.01.08.20";
constexpr const char *kDeviceName = "IPCAM";
constexpr uint32_t kSdTotalKb = 7600000;
constexpr uint32_t kSdFreeKb = 7000000;

// Copies at most size - 1 bytes and writes no terminator, so it relies on the record being
// zero-filled to leave the last byte of the field at zero. Longer text is cut off. The field from
// offset to offset + size must lie inside rec.
void PutText(std::vector<uint8_t> &rec, size_t offset, size_t size, const char *text)
{
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(rec.data() + offset, text, n);
}

// Words are written in order from word 0, each one little-endian through PutWord.
void PutWords(std::vector<uint8_t> &rec, std::initializer_list<uint32_t> words)
{
    size_t i = 0;
    for (const uint32_t w : words) {
        PutWord(rec, i++, w);
    }
}

// Resolution codes of the RESOLUTION records: 0 = 320x180, 1 = 640x360, 2 = 1280x720.
uint32_t ResolutionCode(uint32_t width)
{
    // For example, a width of 800 is at least 640 but below 1280, so it gives code 1.
    return width >= 1280 ? 2 : (width >= 640 ? 1 : 0);
}

}  // namespace

const std::array<uint32_t, 5> kImageRecords = {VR_NET_DEV_CMD_COLOR, VR_NET_DEV_CMD_DISPLAY,
                                               VR_NET_DEV_CMD_DISPLAY_EXT, VR_NET_DEV_CMD_SENIOR_IMAGE,
                                               VR_NET_DEV_CMD_FREQUENCY};

// Linear scan in table order; an unknown code gives nullptr, which callers treat as a rejected
// record.
const RecordSpec *FindRecord(uint32_t code)
{
    for (const RecordSpec &r : kRecords) {
        if (r.code == code) {
            return &r;
        }
    }
    return nullptr;
}

const std::vector<RecordSpec> &AllRecords()
{
    return kRecords;
}

uint32_t RecordKey(const RecordSpec &spec, const uint8_t *data)
{
    // The caller must make sure data holds at least keyWord + 1 words.
    return spec.keyed() ? GetWord(data, static_cast<size_t>(spec.keyWord)) : 0;
}

std::vector<uint8_t> DefaultRecord(const RecordSpec &spec, uint32_t key, const DefaultsContext &ctx)
{
    // Every field that is not written below stays zero, and that includes each code that falls to
    // the default case.
    std::vector<uint8_t> r(spec.size, 0);
    const auto &s0 = ctx.streams[0];
    switch (spec.code) {
        case VR_NET_DEV_GET_PRODUCT_VENDOR:
            PutText(r, 0, 32, kModel);
            PutText(r, 32, 32, "Simulated Camera");
            break;
        case VR_NET_DEV_CMD_DISPLAY:
            PutWords(r, {50, 50, 50, 0});
            break;
        case VR_NET_DEV_CMD_COLOR:
            PutWords(r, {50, 50, 50, 0, 0, 0, 0});
            break;
        case VR_NET_DEV_CMD_OSD_PARAM:
            PutWords(r, {1, 1});
            PutText(r, 8, 64, kDeviceName);
            break;
        case VR_NET_DEV_CMD_RESOLUTION:
        case VR_NET_DEV_CMD_RESOLUTION_EXT:
            // The key indexes the three-entry streams array; the table allows keys 0 to 1 for
            // RESOLUTION and 0 to 2 for RESOLUTION_EXT. Word 1 holds the key, which matches
            // keyWord 1.
            PutWords(r, {0, key, ResolutionCode(ctx.streams[key].width)});
            break;
        case VR_NET_DEV_CMD_FREQUENCY:
            PutWords(r, {50});
            break;
        case VR_NET_DEV_CMD_PTZ_PARAM:
            PutWords(r, {0, 1, 9600, 8, 1, 0});
            break;
        case VR_NET_DEV_CMD_MD_PARAM:
            // Word 1 holds the key, as keyWord 1 requires, so a default passes the key check in
            // RecordStore::Load.
            PutWords(r, {1, key, 0, 50});
            if (key == 1) {
                PutWord(r, 4, 0);
                PutWord(r, 5, 32);
                PutWord(r, 6, s0.width);
                // The test stops the unsigned subtraction from wrapping; for example, a height of
                // 720 gives 688, and a height of 32 or less gives 0.
                PutWord(r, 7, s0.height > 32 ? s0.height - 32 : 0);
            }
            break;
        case VR_NET_DEV_CMD_NET_INFO:
            PutText(r, 0, 40, "192.168.1.100");
            PutText(r, 40, 40, "255.255.255.0");
            PutText(r, 80, 40, "192.168.1.1");
            PutText(r, 120, 40, "00:12:34:56:78:9A");
            PutText(r, 160, 40, "192.168.1.1");
            PutText(r, 200, 40, "8.8.8.8");
            break;
        case VR_NET_DEV_CMD_HTTP_PORT:
            PutWords(r, {ctx.httpPort});
            break;
        case VR_NET_DEV_CMD_DEVICE_INFO:
            PutText(r, 0, 40, kModel);
            PutText(r, VR_NET_DEV_DEVICE_INFO_SOFTVER_OFFSET, VR_NET_DEV_DEVICE_INFO_SOFTVER_LEN,
                    kSoftVersion);
            PutText(r, 72, 32, "H1.00");
            PutText(r, 104, 40, "SIM0000000001");
            break;
        case VR_NET_DEV_CMD_COVER_PARAM:
            // COVER_PARAM's key word is word 0.
            PutWords(r, {key});
            break;
        case VR_NET_DEV_CMD_EMAIL_PARAM:
            PutWord(r, 16, 25);  // port behind the 64-character server name
            break;
        case VR_NET_DEV_CMD_FTP_PARAM:
            PutWord(r, 8, 21);
            PutText(r, 88, 256, "/");
            break;
        case VR_NET_DEV_CMD_WIFI_SEARCH: {
            struct Net {
                const char *ssid;
                uint32_t signal, cipher, auth;
            };
            const Net nets[] = {{"HomeNet", 82, 1, 3}, {"Office-2G", 61, 0, 2}, {"Guest", 35, 0, 0}};
            PutWords(r, {3});
            for (size_t i = 0; i < 3; ++i) {
                // Entries follow the 4-byte count word; word offsets inside an entry are counted
                // from o / 4.
                const size_t o = 4 + i * VR_NET_DEV_WIFI_SEARCH_ENTRY_SIZE;
                PutText(r, o, 32, nets[i].ssid);
                PutWord(r, o / 4 + 9, nets[i].signal);
                PutWord(r, o / 4 + 10, nets[i].cipher);
                PutWord(r, o / 4 + 11, nets[i].auth);
            }
            break;
        }
        case VR_NET_DEV_CMD_SYSTEM_INFO:
            PutText(r, 0, 40, kModel);
            PutText(r, VR_NET_DEV_SYSTEM_INFO_SOFTVER_OFFSET, 32, kSoftVersion);
            // The SD offsets are byte offsets and are divided by 4 to give word indexes.
            PutWord(r, VR_NET_DEV_SYSTEM_INFO_SD_STATUS_OFFSET / 4, 1);
            PutWord(r, VR_NET_DEV_SYSTEM_INFO_SD_FREE_OFFSET / 4, kSdFreeKb);
            PutWord(r, VR_NET_DEV_SYSTEM_INFO_SD_TOTAL_OFFSET / 4, kSdTotalKb);
            break;
        case VR_NET_DEV_CMD_WIFI_CHECK:
            PutWords(r, {1});
            break;
        case VR_NET_DEV_CMD_SERVER_TIME_EX: {
            // The default is the current UTC time, written as dot-separated numbers without zero
            // padding, so 09:05:03 ends in "9.5.3". Because it is built on each call, an unstored
            // SERVER_TIME_EX record changes between reads.
            const time_t now = time(nullptr);
            tm t{};
            gmtime_r(&now, &t);
            char text[32];
            (void)std::snprintf(text, sizeof(text), "%d.%d.%d.%d.%d.%d", t.tm_year + 1900, t.tm_mon + 1,
                                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
            PutText(r, 0, 32, text);
            PutText(r, 32, 32, "Europe/Dublin");
            break;
        }
        case VR_NET_DEV_CMD_NTP:
            PutWords(r, {1, 24});
            PutText(r, 8, 32, "ntp.example.org");
            break;
        case VR_NET_DEV_CMD_DEVID:
            PutText(r, 0, 32, kDeviceName);
            break;
        case VR_NET_DEV_CMD_RTSP_INFO:
            PutWords(r, {554, 0});
            break;
        case VR_NET_DEV_CMD_VIDEO_PARAM_EXT:
        case VR_NET_DEV_CMD_GET_ORIGIN_VIDEO_PARAM: {
            // The key selects the stream, and the table limits it to 0 to 2. Words 2, 4, 7 and 8
            // take that stream's bit rate, GOP, width and height.
            const auto &s = ctx.streams[key];
            PutWords(r, {0, key, s.kbps, 25, s.gop, 0, 4, s.width, s.height});
            break;
        }
        case VR_NET_DEV_CMD_AUDIO_PARAM_EXT:
            PutWords(r, {0, key, 1, 0});
            break;
        case VR_NET_DEV_CMD_AUDIO_VOLUME_IN:
        case VR_NET_DEV_CMD_AUDIO_VOLUME_OUT:
            PutWords(r, {50});
            break;
        case VR_NET_DEV_CMD_QUANTUM_TIME: {
            PutWords(r, {key});
            // After the key word come seven 49-byte slots at offsets 4, 53, 102 and so on up to
            // 298. Each slot gets 48 '1' characters, and its 49th byte stays zero. The last slot
            // ends at byte 346, so the record must be at least 347 bytes.
            const std::string day(48, '1');
            for (size_t d = 0; d < 7; ++d) {
                std::memcpy(r.data() + 4 + d * 49, day.data(), day.size());
            }
            break;
        }
        case VR_NET_DEV_CMD_PLAN_REC_PARAM:
            PutWords(r, {0, 10, 12});
            break;
        case VR_NET_DEV_CMD_AUDIO_ALARM:
            PutWords(r, {0, 50});
            break;
        case VR_NET_DEV_CMD_SNAP_ALARM:
            PutWords(r, {0, 0, 1, 1});
            break;
        case VR_NET_DEV_CMD_SNAP_QUANTUM:
            PutWords(r, {0, 0, 0, 60, 0, 60});
            break;
        case VR_NET_DEV_CMD_SE_UART_SERVER:
            PutWord(r, 32, 80);
            break;
        case VR_NET_DEV_CMD_GET_ENVIRONMENT_INFO: {
            const float values[2] = {23.5f, 45.0f};
            // The floats are copied in host byte order, unlike the words, which PutWord always
            // writes little-endian.
            std::memcpy(r.data(), values, sizeof(values));
            break;
        }
        case VR_NET_DEV_CMD_GET_RF_PAIRED:
            // An empty vector is how a record with no default is reported to callers of Get.
            r.clear();  // nothing paired until a sensor reports in
            break;
        case VR_NET_DEV_CMD_MOTO_PARAM:
            // These are single bytes, not words.
            r[0] = 5;
            r[1] = 5;
            break;
        case VR_NET_DEV_CMD_SENIOR_IMAGE:
            PutWords(r, {0, 50, 50, 50, 0, 0, 0, 0, 0, 50});
            break;
        case VR_NET_DEV_CMD_FTP_PARAM_EXT:
            PutWord(r, 16, 21);
            PutText(r, 200, 256, "/");
            break;
        case VR_NET_DEV_CMD_ONVIF_PARAM_EXT:
            PutWords(r, {1, 8080, 0, 0, 1});
            break;
        case VR_NET_DEV_CMD_VIDEO_ENCODE_INFO:
            PutWords(r, {50, 0});
            break;
        case VR_NET_DEV_CMD_DEVICE_INFO_EXT:
            PutText(r, 0, 40, kModel);
            PutText(r, 40, 64, kSoftVersion);
            PutText(r, 104, 40, kDeviceName);
            PutText(r, 144, 40, "2024-01-01");
            PutText(r, 196, 64, "W1.0.0");
            break;
        case VR_NET_DEV_CMD_ALARM_REC_PARAM:
            PutWords(r, {30});
            break;
        case VR_NET_DEV_CMD_GET_PRESET_STATE:
            // GET_PRESET_STATE's key word is word 0, and keys run from 0 to 255.
            PutWords(r, {key});
            break;
        case VR_NET_DEV_CMD_GET_MP3_LIST_INFO: {
            const char *const files[] = {"alarm1.mp3", "alarm2.mp3", "doorbell.mp3"};
            for (size_t i = 0; i < 3; ++i) {
                // The file names fill three consecutive 128-byte slots from byte 0.
                PutText(r, i * 128, 128, files[i]);
            }
            break;
        }
        default:
            break;  // all zero
    }
    return r;
}

}  // namespace camsvc

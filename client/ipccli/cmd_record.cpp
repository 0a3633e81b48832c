// Recording steps of ipccli: the days of a month that have recordings, the
// recordings of a time range, playback of a recording into files and the
// download of a recording file.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "base/vr_calendar.h"
#include "base/vr_le.h"
#include "cmd/commands.h"
#include "cmd/media.h"
#include "cmd/record_io.h"
#include "commands.h"
#include "libp2papi.h"

namespace ipccli {
namespace {

namespace layout = vr::cmd::layout;
using vr::DaysInMonth;
using vr::cmd::RecordReader;
using vr::cmd::RecordWriter;
using vr::client::Ms;
using vr::client::Response;
using Clock = std::chrono::steady_clock;

// EVENT is accepted from 0 up to this constant, through ParseCount in CheckList and RunList.
constexpr long kMaxEvent = VR_PB_EVENT_ALL;


// ---- dates ---------------------------------------------------------------

// The camera keeps recordings of the years 1970 to 9999.
constexpr int kMinYear = 1970;
// Both bounds keep a year within four digits, which ParseMonth reads and PutDateTime stores in 16
// bits.
constexpr int kMaxYear = 9999;

// One parsed moment. Key packs the fields in radixes 16, 32, 32, 64 and 64, each above its field's
// largest value (12, 31, 23, 59, 59), so lower parts never carry into higher ones.
// 2024-01-31T23:59:59 therefore orders below 2024-02-01T00:00:00 because month 1 is less than
// month 2.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // Orders moments: later moments have larger keys.
    long Key() const { return ((((year * 16L + month) * 32 + day) * 32 + hour) * 64 + minute) * 64 + second; }
};

// Digits at text[pos, pos + n) as a number, or -1.
int Digits(const std::string &text, size_t pos, size_t n)
{
    // The length test comes first, so a short string gives -1 instead of reading past its end. Any
    // non-digit, as in "2a", also gives -1, which every caller's range test refuses.
    if (pos + n > text.size()) {
        return -1;
    }
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// "YYYY-MM"
bool ParseMonth(const std::string &text, int *year, int *month)
{
    // The text must be exactly seven characters with the dash at index 4, so "2024-3" fails on
    // length. A non-digit makes Digits return -1, which the range test below refuses.
    if (text.size() != 7 || text[4] != '-') {
        return false;
    }
    *year = Digits(text, 0, 4);
    *month = Digits(text, 5, 2);
    return *year >= kMinYear && *year <= kMaxYear && *month >= 1 && *month <= 12;
}

// "YYYY-MM-DDTHH:MM:SS", a real moment.
bool ParseDateTime(const std::string &text, DateTime *dt)
{
    // The separators at 10, 13 and 16 and the month part are checked before the dash at index 7.
    // For example, "2024-02-29T12:00:00" passes.
    if (text.size() != 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        !ParseMonth(text.substr(0, 7), &dt->year, &dt->month) || text[7] != '-') {
        return false;
    }
    dt->day = Digits(text, 8, 2);
    dt->hour = Digits(text, 11, 2);
    dt->minute = Digits(text, 14, 2);
    dt->second = Digits(text, 17, 2);
    // Day is checked against the real month length, so 2023-02-29 fails while 2024-02-29 passes.
    // Second 60 is refused.
    return dt->day >= 1 && dt->day <= DaysInMonth(dt->year, dt->month) && dt->hour >= 0 && dt->hour < 24 &&
           dt->minute >= 0 && dt->minute < 60 && dt->second >= 0 && dt->second < 60;
}

constexpr char kTimeUsage[] = "must be a moment as YYYY-MM-DDTHH:MM:SS";

// A client date-time field of a request: year u16, month, day, hour, minute,
// second, one spare byte.
void PutDateTime(RecordWriter &w, const vr::cmd::Field &field, const DateTime &dt)
{
    // At gives null when the field does not fit the writer, and then nothing is written.
    uint8_t *p = w.At(field);
    if (p == nullptr) {
        return;
    }
    // The field holds the year as 16-bit little endian, then one byte each for month, day, hour,
    // minute and second, then a zero spare. 2024-03-05T06:07:08 becomes E8 07 03 05 06 07 08 00.
    vr::PutLe16(p, static_cast<uint16_t>(dt.year));
    const int rest[] = {dt.month, dt.day, dt.hour, dt.minute, dt.second, 0};
    for (size_t i = 0; i < std::size(rest); ++i) {
        p[2 + i] = static_cast<uint8_t>(rest[i]);
    }
}

std::string FormatDateTime(RecordReader &r, const vr::cmd::Field &field)
{
    // Reads bytes 0 to 6 of the layout PutDateTime writes, and gives "?" when the field lies
    // outside the record. Values are printed as they come, without range checks.
    const uint8_t *p = r.At(field);
    if (p == nullptr) {
        return "?";
    }
    char text[32];
    // The widest output, 65535-255-255T255:255:255, is 25 characters, so the 32-byte buffer never
    // truncates.
    std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u", vr::GetLe16(p), p[2], p[3], p[4], p[5],
                  p[6]);
    return text;
}

// A request body of a whole layout, zero-filled, and a writer for its fields.
struct RequestBody {
    // bytes is declared before writer, so it is built first and writer gets a pointer to its final
    // storage. Swapping the two declarations would hand writer an unbuilt buffer.
    explicit RequestBody(const vr::cmd::Layout &layout)
        : bytes(layout.size, 0), writer(bytes.data(), bytes.size(), bytes.size())
    {
    }
    std::vector<uint8_t> bytes;
    RecordWriter writer;
};

// ---- requests ------------------------------------------------------------

// Sends a request and insists on status 0.
int Expect(Context &ctx, const char *step, uint32_t cmd, const std::vector<uint8_t> &body, Response *r)
{
    // On kExitOk, r holds the reply. A transport failure goes through Failed; a nonzero status
    // prints a refusal and gives kExitStep.
    const int rc = ctx.client.Request(cmd, body.data(), body.size(), r, ctx.timeout);
    if (rc != VR_P2P_OK) {
        return Failed(step, rc);
    }
    if (r->status != 0) {
        std::fprintf(stderr, "ipccli: %s refused (status %d)\n", step, r->status);
        return kExitStep;
    }
    return kExitOk;
}

// Forgets what an earlier step left queued on a media channel.
void DiscardQueued(Context &ctx, int chn)
{
    // The zero time-out takes only what is already queued. The loop ends at the first result other
    // than VR_P2P_OK, whether time-out or error.
    std::vector<uint8_t> stale;
    while (ctx.client.ReadFrame(chn, &stale, Ms(0)) == VR_P2P_OK) {
    }
}

// ---- month YYYY-MM ---------------------------------------------------------

std::string CheckMonth(const std::vector<std::string> &args)
{
    int year;
    int month;
    return ParseMonth(args[0], &year, &month) ? "" : "the month must be YYYY-MM (year 1970 to 9999)";
}

int RunMonth(Context &ctx, const std::vector<std::string> &args)
{
    int year = 0;
    int month = 0;
    // The result is not checked because CheckMonth already accepted the same text.
    ParseMonth(args[0], &year, &month);
    RequestBody body(layout::Month::kLayout);
    body.writer.U32(layout::Month::kYear, static_cast<uint32_t>(year));
    body.writer.U32(layout::Month::kMonth, static_cast<uint32_t>(month));
    Response r;
    if (const int rc = Expect(ctx, "month", VR_P2P_PB_MONTH_QUERY, body.bytes, &r); rc != kExitOk) {
        return rc;
    }
    // The reply is a day map in which a nonzero byte d-1 means day d has recordings. A reply
    // shorter than the map is refused.
    if (r.body.size() < VR_PB_MONTH_MAP_SIZE) {
        std::fprintf(stderr, "ipccli: month: the reply holds %zu bytes instead of %u\n", r.body.size(),
                     VR_PB_MONTH_MAP_SIZE);
        return kExitStep;
    }
    std::string days;
    int count = 0;
    // Only the days of this month are read, for example bytes 0 to 27 for 2023-02. Bytes further
    // on are ignored.
    for (int d = 1; d <= DaysInMonth(year, month); ++d) {
        if (r.body[static_cast<size_t>(d - 1)] != 0) {
            // count places the commas and ends as the number of days listed. With none, days=
            // stays empty.
            days += (count++ == 0 ? "" : ",") + std::to_string(d);
        }
    }
    std::printf("month %04d-%02d days=%s count=%d\n", year, month, days.c_str(), count);
    return kExitOk;
}

// ---- list START END ORDER EVENT -----------------------------------------------

std::string CheckList(const std::vector<std::string> &args)
{
    DateTime start;
    DateTime end;
    long event;
    if (!ParseDateTime(args[0], &start)) {
        return std::string("START ") + kTimeUsage;
    }
    if (!ParseDateTime(args[1], &end)) {
        return std::string("END ") + kTimeUsage;
    }
    // Equal moments are accepted, with Key giving the order.
    if (end.Key() < start.Key()) {
        return "END lies before START";
    }
    if (args[2] != "asc" && args[2] != "desc") {
        return "ORDER must be asc (oldest first) or desc (newest first)";
    }
    return ParseCount(args[3], kMaxEvent, &event) ? "" : "EVENT must be 0 (every type) to 4";
}

int RunList(Context &ctx, const std::vector<std::string> &args)
{
    DateTime start;
    DateTime end;
    long event = 0;
    // The results are not checked, since CheckList accepted these arguments.
    ParseDateTime(args[0], &start);
    ParseDateTime(args[1], &end);
    ParseCount(args[3], kMaxEvent, &event);
    const bool desc = args[2] == "desc";
    // The order is chosen by the command code alone; both codes get the same body.
    const uint32_t cmd = desc ? VR_P2P_PB_LIST_EXT : VR_P2P_PB_LIST;

    // Channel 0, and zone code 0: the times are the camera's own.
    using L = layout::ListRequest;
    // The zero-filled body leaves the channel and zone code fields at 0.
    RequestBody body(L::kLayout);
    PutDateTime(body.writer, L::kStart, start);
    PutDateTime(body.writer, L::kEnd, end);
    body.writer.U8(L::kEventType, static_cast<uint8_t>(event));
    // Send is used instead of Request because the answer comes as several pages. Each page is
    // taken below by WaitResponse under the same command code.
    if (const int rc = ctx.client.Send(cmd, body.bytes.data(), body.bytes.size()); rc != VR_P2P_OK) {
        return Failed("list", rc);
    }

    // The camera answers in pages of up to 40 recordings, numbered from 0, each
    // with the running total; the last page carries the end flag.
    uint32_t pages = 0;
    uint32_t recordings = 0;
    unsigned long long bytes = 0;
    // pages grows after each page. Inside the loop it is the index of the page being read; after
    // the loop it is the page count.
    for (bool last = false; !last; ++pages) {
        Response r;
        if (const int rc = ctx.client.WaitResponse(cmd, &r, ctx.timeout); rc != VR_P2P_OK) {
            return Failed("list", rc);
        }
        if (r.status != 0) {
            std::fprintf(stderr, "ipccli: list refused (status %d)\n", r.status);
            return kExitStep;
        }
        using H = layout::ListHead;
        using E = layout::ListEntry;
        const std::vector<uint8_t> &b = r.body;
        RecordReader head(b.data(), b.size());
        // count is read only when the head reaches its field, otherwise it is 0. The size tests
        // below then refuse a bad page before any entry is read.
        const size_t count = head.Has(H::kCount) ? head.U8(H::kCount) : 0;
        // A page needs the head plus count entries, so count 3 needs the head and three entries. A
        // count above the page limit is refused on its own.
        if (b.size() < VR_PB_LIST_HEAD_SIZE || count > VR_PB_LIST_PAGE_ENTRIES ||
            b.size() < VR_PB_LIST_HEAD_SIZE + count * VR_PB_LIST_ENTRY_SIZE) {
            std::fprintf(stderr, "ipccli: list: malformed page of %zu bytes\n", b.size());
            return kExitStep;
        }
        // Pages must arrive in order with a running total. Pages of 40 and 12 recordings must say
        // page 0 total 40, then page 1 total 52. A gap, repeat or reorder ends the step.
        if (head.U32(H::kPage) != pages || head.U32(H::kTotal) != recordings + count) {
            std::fprintf(stderr, "ipccli: list: page %u (total %u) arrived where page %u (total %u) was due\n",
                         head.U32(H::kPage), head.U32(H::kTotal), pages, recordings + static_cast<uint32_t>(count));
            return kExitStep;
        }
        last = head.U8(H::kLast) != 0;
        for (size_t i = 0; i < count; ++i) {
            // Each entry reader spans exactly one entry, so its fields cannot reach into the next.
            RecordReader e(b.data() + VR_PB_LIST_HEAD_SIZE + i * VR_PB_LIST_ENTRY_SIZE, VR_PB_LIST_ENTRY_SIZE);
            const uint32_t size = e.U32(E::kSize);
            std::printf("rec %s %s type=%u size=%u\n", FormatDateTime(e, E::kStart).c_str(),
                        FormatDateTime(e, E::kEnd).c_str(), e.U8(E::kType), size);
            // Sizes are 32-bit but summed in a 64-bit total, so a long list cannot wrap it.
            bytes += size;
        }
        recordings += static_cast<uint32_t>(count);
    }
    std::printf("list order=%s recordings=%u bytes=%llu pages=%u\n", desc ? "desc" : "asc", recordings, bytes,
                pages);
    return kExitOk;
}

// ---- play TIME SECONDS VIDEO AUDIO [seek=POS] [pause=S] [resume=S] ---------------

struct PlayOptions {
    DateTime at;
    long seconds = 0;
    long seek = 0;  // 0: play from the start of the recording
    // These are seconds after the playback start at which to pause and resume, empty when not
    // given.
    std::optional<long> pauseAt;
    std::optional<long> resumeAt;
};

std::string ParsePlay(const std::vector<std::string> &args, PlayOptions *o)
{
    if (!ParseDateTime(args[0], &o->at)) {
        return std::string("TIME ") + kTimeUsage;
    }
    if (!ParseCount(args[1], 86400, &o->seconds) || o->seconds == 0) {
        return "SECONDS must be a number of seconds from 1 to 86400";
    }
    // Options follow TIME, SECONDS, VIDEO and AUDIO, from index 4.
    for (size_t i = 4; i < args.size(); ++i) {
        const std::string &field = args[i];
        // Without '=', find gives npos and npos + 1 wraps to 0, so both name and value become the
        // whole argument. Such a word matches no option unless spelled exactly like one, and then
        // its value fails the number test.
        const size_t eq = field.find('=');
        const std::string name = field.substr(0, eq);
        const std::string value = field.substr(eq + 1);
        long v = 0;
        // A parsed seek is never 0, so !o->seek turns false only after an earlier seek=. A second
        // one falls to the unknown-or-repeated branch, as do a repeated pause= and resume=.
        if (name == "seek" && !o->seek) {
            if (!ParseCount(value, 86400, &v) || v == 0) {
                return "seek=POS needs a position of 1 to 86400 seconds into the recording";
            }
            o->seek = v;
        } else if ((name == "pause" && !o->pauseAt) || (name == "resume" && !o->resumeAt)) {
            // Pause and resume must fall before playback ends: SECONDS 10 allows 0 to 9.
            if (!ParseCount(value, o->seconds - 1, &v)) {
                return name + "=S needs a second within the SECONDS played";
            }
            (name == "pause" ? o->pauseAt : o->resumeAt) = v;
        } else {
            return "unknown or repeated option '" + field + "' (seek=POS, pause=S, resume=S)";
        }
    }
    // Resume needs a pause strictly before it. A pause alone is allowed and holds playback until
    // SECONDS run out.
    if (o->resumeAt && (!o->pauseAt || *o->resumeAt <= *o->pauseAt)) {
        return "resume=S needs an earlier pause=S";
    }
    return "";
}

std::string CheckPlay(const std::vector<std::string> &args)
{
    // The parse here only checks; RunPlay parses the same arguments again.
    PlayOptions o;
    return ParsePlay(args, &o);
}

// A video frame a decoder can start with: it holds an SPS or an IDR picture.
bool StartsDecoding(const uint8_t *p, size_t len)
{
    // The scan looks for the three-byte start code 00 00 01, so a four-byte code matches at its
    // last three bytes. The low five bits of the next byte give the unit type: 00 00 00 01 67
    // gives 0x67 & 0x1f = 7. After a code, i += 2 and the loop's ++ land on that type byte. The
    // bound i + 3 < len keeps it inside the payload.
    for (size_t i = 0; i + 3 < len; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const uint8_t nal = p[i + 3] & 0x1f;
            if (nal == 5 || nal == 7) {
                return true;
            }
            i += 2;
        }
    }
    return false;
}

// Run sends play, opens both files, optionally seeks, then reads the playback channel until
// SECONDS elapse or the end marker arrives. It feeds every frame to Take and sends pause and
// resume on schedule. Stop then ends the playback and drains to the end marker. The options are
// held by reference, so they must outlive the Player, as RunPlay's local does.
class Player {
public:
    Player(Context &ctx, const PlayOptions &o) : ctx_(ctx), o_(o) {}
    int Run(const std::string &videoPath, const std::string &audioPath);

private:
    std::vector<uint8_t> CtrlBody(uint16_t command) const;
    int Control(const char *step, uint16_t command);
    // Handles one frame of the playback channel.
    void Take(const std::vector<uint8_t> &frame);
    // Stops a playback that has not ended and waits for its end marker.
    int Stop();
    // Runs Stop, ignores its result, and returns rc unchanged.
    int Abort(int rc);

    Context &ctx_;
    const PlayOptions &o_;
    std::ofstream video_;
    std::ofstream audio_;
    // Set by the end marker, either in Take during playback or in Stop's drain.
    bool ended_ = false;
    bool seeking_ = false;    // frames before the position marker belong to the old position
    bool decodable_ = false;  // a key frame has been written since the start or the seek
    unsigned long long videoFrames_ = 0;
    unsigned long long keyFrames_ = 0;
    unsigned long long audioFrames_ = 0;
    unsigned long long videoBytes_ = 0;
    unsigned long long audioBytes_ = 0;
    // Counts frames dropped during a seek or before the first key frame.
    unsigned long long skipped_ = 0;
    // Counts frames with a bad header or an unknown magic.
    unsigned long long malformed_ = 0;
};

std::vector<uint8_t> Player::CtrlBody(uint16_t command) const
{
    // Every control carries the recording time o_.at besides its command.
    RequestBody body(layout::PbCtrl::kLayout);  // channel 0
    body.writer.U16(layout::PbCtrl::kCommand, command);
    PutDateTime(body.writer, layout::PbCtrl::kTime, o_.at);
    return body.bytes;
}

int Player::Control(const char *step, uint16_t command)
{
    Response r;
    // The reply body is not needed, only its status.
    return Expect(ctx_, step, VR_P2P_PB_CTRL, CtrlBody(command), &r);
}

void Player::Take(const std::vector<uint8_t> &frame)
{
    // This is the same header test as live view: a full header and a length word at offset 4 equal
    // to the bytes after it.
    if (frame.size() < VR_MEDIA_HEAD_SIZE || vr::GetLe32(frame.data() + 4) != frame.size() - VR_MEDIA_HEAD_SIZE) {
        ++malformed_;
        return;
    }
    const uint32_t magic = vr::GetLe32(frame.data());
    const uint8_t *payload = frame.data() + VR_MEDIA_HEAD_SIZE;
    const size_t len = frame.size() - VR_MEDIA_HEAD_SIZE;
    // The end and position markers are handled before the media test and never reach the files.
    if (magic == VR_PB_MAGIC_END) {
        ended_ = true;
        return;
    }
    // The marker ends a seek. From here frames belong to the new position, so the video must start
    // again at a key frame.
    if (magic == VR_PB_MAGIC_POS) {
        seeking_ = false;
        decodable_ = false;
        return;
    }
    if (magic != VR_MEDIA_MAGIC_VIDEO && magic != VR_MEDIA_MAGIC_AUDIO) {
        ++malformed_;
        return;
    }
    // During a seek, audio and video are both dropped.
    if (seeking_) {
        ++skipped_;
        return;
    }
    if (magic == VR_MEDIA_MAGIC_AUDIO) {
        audio_.write(reinterpret_cast<const char *>(payload), static_cast<std::streamsize>(len));
        ++audioFrames_;
        audioBytes_ += len;
        return;
    }
    // The video file starts with a key frame, so that it decodes from its first byte.
    const bool key = StartsDecoding(payload, len);
    // Until a key frame arrives, video is skipped, while audio is still written above.
    if (!decodable_ && !key) {
        ++skipped_;
        return;
    }
    decodable_ = true;
    video_.write(reinterpret_cast<const char *>(payload), static_cast<std::streamsize>(len));
    ++videoFrames_;
    keyFrames_ += key ? 1 : 0;
    videoBytes_ += len;
}

int Player::Stop()
{
    // When playback has already ended, no stop is sent and the loop below does not run.
    if (!ended_) {
        if (const int rc = Control("play stop", VR_PB_CMD_STOP); rc != kExitOk) {
            return rc;
        }
    }
    // The end marker follows the last frame; frames still in flight are not written.
    std::vector<uint8_t> frame;
    while (!ended_) {
        // Frames read here go nowhere. A time-out or error before the end marker fails the step.
        const int rc = ctx_.client.ReadFrame(VR_P2P_CHN_PLAYBACK, &frame, ctx_.timeout);
        if (rc != VR_P2P_OK) {
            return Failed("play stop", rc);
        }
        // Only the magic is checked here, not the length word.
        ended_ = frame.size() >= VR_MEDIA_HEAD_SIZE && vr::GetLe32(frame.data()) == VR_PB_MAGIC_END;
    }
    return kExitOk;
}

int Player::Abort(int rc)
{
    Stop();
    return rc;
}

int Player::Run(const std::string &videoPath, const std::string &audioPath)
{
    // Frames queued by an earlier step would otherwise be taken as frames of this recording.
    DiscardQueued(ctx_, VR_P2P_CHN_PLAYBACK);
    Response r;
    if (const int rc = Expect(ctx_, "play", VR_P2P_PB_CTRL, CtrlBody(VR_PB_CMD_PLAY), &r); rc != kExitOk) {
        return rc;
    }
    // The line is printed only when the reply reaches the audio-codec field.
    RecordReader reply(r.body.data(), r.body.size());
    if (reply.Has(layout::PbCtrlReply::kAudioCodec)) {
        std::printf("play width=%u height=%u audio_codec=%u\n", reply.U32(layout::PbCtrlReply::kWidth),
                    reply.U32(layout::PbCtrlReply::kHeight), reply.U32(layout::PbCtrlReply::kAudioCodec));
    }
    // SECONDS, pause and resume count from here, so file opening and the seek use up playback
    // time.
    const auto start = Clock::now();
    video_.open(videoPath, std::ios::binary | std::ios::trunc);
    audio_.open(audioPath, std::ios::binary | std::ios::trunc);
    if (!video_ || !audio_) {
        std::fprintf(stderr, "ipccli: cannot write %s or %s\n", videoPath.c_str(), audioPath.c_str());
        return Abort(kExitStep);
    }
    if (o_.seek != 0) {
        RequestBody body(layout::PbPos::kLayout);  // channel 0
        // The position goes out as signed 32-bit seconds into the recording; ParsePlay caps it at
        // 86400.
        body.writer.I32(layout::PbPos::kPos, static_cast<int32_t>(o_.seek));
        PutDateTime(body.writer, layout::PbPos::kTime, o_.at);
        // Set before the seek request, because frames queued or arriving before the position
        // marker come from the old position. Take drops them.
        seeking_ = true;
        // A position the camera cannot take gets no answer at all: the time-out tells.
        if (const int rc = Expect(ctx_, "play seek", VR_P2P_PB_POS_SET, body.bytes, &r); rc != kExitOk) {
            return Abort(rc);
        }
        std::printf("play seek=%ld\n", o_.seek);
    }

    const auto end = start + std::chrono::seconds(o_.seconds);
    // Turns an offset in seconds into a time point after start. An absent option stays absent.
    auto at = [&](const std::optional<long> &s) {
        return s ? std::optional<Clock::time_point>(start + std::chrono::seconds(*s)) : std::nullopt;
    };
    std::optional<Clock::time_point> pause = at(o_.pauseAt);
    std::optional<Clock::time_point> resume = at(o_.resumeAt);
    std::vector<uint8_t> frame;
    for (auto now = Clock::now(); now < end && !ended_; now = Clock::now()) {
        // Each control fires once: resetting its time point keeps it from repeating, and continue
        // rereads the clock.
        if (pause && now >= *pause) {
            pause.reset();
            if (const int rc = Control("play pause", VR_PB_CMD_PAUSE); rc != kExitOk) {
                return Abort(rc);
            }
            std::printf("play paused at %lds\n", *o_.pauseAt);
            continue;
        }
        // Resume waits until the pause has fired, even if its own time has passed.
        if (!pause && resume && now >= *resume) {
            resume.reset();
            if (const int rc = Control("play resume", VR_PB_CMD_PAUSE); rc != kExitOk) {
                return Abort(rc);
            }
            std::printf("play resumed at %lds\n", *o_.resumeAt);
            continue;
        }
        // A read never sleeps past the next scheduled event. With end at 30 s, pause at 10 s and
        // now at 4 s, it waits 6 s plus 1 ms, the extra millisecond offsetting duration_cast's
        // truncation.
        auto wake = end;
        for (const auto &t : {pause, resume}) {
            if (t && *t < wake) {
                wake = *t;
            }
        }
        const int rc =
            ctx_.client.ReadFrame(VR_P2P_CHN_PLAYBACK, &frame, std::chrono::duration_cast<Ms>(wake - now) + Ms(1));
        if (rc == VR_P2P_ERR_TIMEOUT) {
            continue;
        }
        if (rc != VR_P2P_OK) {
            return Failed("play", rc);
        }
        Take(frame);
        // Each write is checked at once, so a failed write ends the playback through Abort.
        if (!video_ || !audio_) {
            std::fprintf(stderr, "ipccli: writing %s or %s failed\n", videoPath.c_str(), audioPath.c_str());
            return Abort(kExitStep);
        }
    }
    // Read before Stop, which leaves ended_ true whenever it succeeds. Afterwards it could no
    // longer tell a recording that ended by itself from one that was stopped.
    const bool reachedEnd = ended_;
    if (const int rc = Stop(); rc != kExitOk) {
        return rc;
    }
    video_.close();
    audio_.close();
    std::printf(
        "play video_frames=%llu key_frames=%llu video_bytes=%llu audio_frames=%llu audio_bytes=%llu "
        "skipped=%llu malformed=%llu dropped=%llu end=%s\n",
        videoFrames_, keyFrames_, videoBytes_, audioFrames_, audioBytes_, skipped_, malformed_,
        static_cast<unsigned long long>(ctx_.client.Dropped(VR_P2P_CHN_PLAYBACK)),
        reachedEnd ? "recording" : "stopped");
    // close flushes, so a failure that appears only then is caught here, after the tallies are
    // printed.
    if (!video_ || !audio_) {
        std::fprintf(stderr, "ipccli: writing %s or %s failed\n", videoPath.c_str(), audioPath.c_str());
        return kExitStep;
    }
    return kExitOk;
}

int RunPlay(Context &ctx, const std::vector<std::string> &args)
{
    PlayOptions o;
    // The result is not checked because CheckPlay accepted the same arguments. o stays alive until
    // Run returns, as the Player's reference needs.
    ParsePlay(args, &o);
    Player player(ctx, o);
    return player.Run(args[2], args[3]);
}

// ---- download TIME FILE ----------------------------------------------------------

std::string CheckDownload(const std::vector<std::string> &args)
{
    DateTime at;
    if (!ParseDateTime(args[0], &at)) {
        return std::string("TIME ") + kTimeUsage;
    }
    return args[1].empty() ? "FILE must name a file" : "";
}

// Writes the upload packets of channel 5 to a file until the end packet, and
// refuses a file of another size than the camera announced.
class Downloader {
public:
    // expected is the size the camera announced in its reply.
    Downloader(Context &ctx, uint64_t expected) : ctx_(ctx), expected_(expected) {}
    // Receives into out; kExitOk when the whole file arrived.
    int Receive(std::ofstream &out);
    uint64_t bytes() const { return bytes_; }
    uint64_t packets() const { return packets_; }

private:
    Context &ctx_;
    const uint64_t expected_;
    uint64_t bytes_ = 0;
    uint64_t packets_ = 0;
};

int Downloader::Receive(std::ofstream &out)
{
    // Any rise in the channel's drop count during the download means a gap in the file, so the
    // step fails.
    const uint64_t droppedBefore = ctx_.client.Dropped(VR_P2P_CHN_UPLOAD);
    std::vector<uint8_t> raw;
    for (;;) {
        const int rc = ctx_.client.ReadFrame(VR_P2P_CHN_UPLOAD, &raw, ctx_.timeout);
        if (rc != VR_P2P_OK) {
            return Failed("download", rc);
        }
        if (ctx_.client.Dropped(VR_P2P_CHN_UPLOAD) != droppedBefore) {
            std::fprintf(stderr, "ipccli: download: packets were lost\n");
            return kExitStep;
        }
        // The header holds the magic at 0, the payload length at 4 and the kind at 8, with bytes 9
        // to 11 zero. A short packet gets kind 0 and fails wellFormed anyway.
        const uint8_t kind = raw.size() >= VR_UP_HEAD_SIZE ? raw[8] : 0;
        const bool wellFormed = raw.size() >= VR_UP_HEAD_SIZE && vr::GetLe32(raw.data()) == VR_UP_MAGIC &&
                                vr::GetLe32(raw.data() + 4) == raw.size() - VR_UP_HEAD_SIZE && raw[9] == 0 &&
                                raw[10] == 0 && raw[11] == 0;
        // FIRST must be the first packet and only the first; later ones are DATA or END. FIRST,
        // DATA, DATA, END passes, while a DATA first or a second FIRST fails.
        const bool inOrder = (kind == VR_UP_KIND_FIRST) == (packets_ == 0) &&
                             (kind == VR_UP_KIND_FIRST || kind == VR_UP_KIND_DATA || kind == VR_UP_KIND_END);
        if (!wellFormed || !inOrder) {
            std::fprintf(stderr, "ipccli: download: malformed packet %llu of %zu bytes\n",
                         static_cast<unsigned long long>(packets_), raw.size());
            return kExitStep;
        }
        ++packets_;
        const size_t len = raw.size() - VR_UP_HEAD_SIZE;
        // The end packet must carry no data.
        if (kind == VR_UP_KIND_END && len != 0) {
            std::fprintf(stderr, "ipccli: download: end packet with %zu bytes\n", len);
            return kExitStep;
        }
        // bytes_ never exceeds expected_, so the subtraction cannot wrap and bytes_ + len cannot
        // overflow. With 1000 announced and 900 arrived, a 150-byte packet is refused.
        if (len > expected_ - bytes_) {
            std::fprintf(stderr, "ipccli: download: over %llu bytes arrived, the camera announced %llu\n",
                         static_cast<unsigned long long>(bytes_ + len),
                         static_cast<unsigned long long>(expected_));
            return kExitStep;
        }
        out.write(reinterpret_cast<const char *>(raw.data() + VR_UP_HEAD_SIZE),
                  static_cast<std::streamsize>(len));
        if (!out) {
            std::fprintf(stderr, "ipccli: download: writing the file failed\n");
            return kExitStep;
        }
        bytes_ += len;
        // An empty file is a single empty first packet.
        if (kind == VR_UP_KIND_END || (kind == VR_UP_KIND_FIRST && len == 0)) {
            break;
        }
    }
    // An end packet before the announced size is reached is refused here, for example after 800 of
    // 1000 bytes. So is an empty first packet when a nonzero size was announced.
    if (bytes_ != expected_) {
        std::fprintf(stderr, "ipccli: download: %llu bytes arrived, the camera announced %llu\n",
                     static_cast<unsigned long long>(bytes_), static_cast<unsigned long long>(expected_));
        return kExitStep;
    }
    return kExitOk;
}

int RunDownload(Context &ctx, const std::vector<std::string> &args)
{
    DateTime at;
    ParseDateTime(args[0], &at);
    const std::string &path = args[1];
    // Upload packets left from an earlier step would otherwise be taken as this file's first
    // packets.
    DiscardQueued(ctx, VR_P2P_CHN_UPLOAD);
    RequestBody body(layout::Upload::kLayout);  // channel 0
    PutDateTime(body.writer, layout::Upload::kTime, at);
    Response r;
    if (const int rc = Expect(ctx, "download", VR_P2P_START_REC_UPLOAD, body.bytes, &r); rc != kExitOk) {
        return rc;
    }
    using R = layout::UploadReply;
    RecordReader reply(r.body.data(), r.body.size());
    // Has on this field is the length test, so a reply that does not reach it is refused before
    // any field is read.
    if (!reply.Has(R::kMarks)) {
        std::fprintf(stderr, "ipccli: download: the reply holds %zu bytes instead of %u\n", r.body.size(),
                     R::kLayout.size);
        return kExitStep;
    }
    // The announced size becomes the Downloader's expected byte count.
    const uint32_t size = reply.U32(R::kSize);
    std::printf("download size=%u width=%u height=%u audio_codec=%u\n", size, reply.U16(R::kWidth),
                reply.U16(R::kHeight), reply.U8(R::kAudioCodec));

    // The file appears under its name only once all of it has arrived.
    const std::string part = path + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    Downloader d(ctx, size);
    // rc starts as failure so that an unopenable part file takes the cleanup path below.
    int rc = kExitStep;
    if (!out) {
        std::fprintf(stderr, "ipccli: cannot write %s: %s\n", part.c_str(), std::strerror(errno));
    } else {
        rc = d.Receive(out);
        // Closing flushes, so a failure that appears only then still fails the download.
        out.close();
        if (rc == kExitOk && !out) {
            std::fprintf(stderr, "ipccli: download: writing %s failed\n", part.c_str());
            rc = kExitStep;
        }
    }
    if (rc != kExitOk) {
        // Ends the camera's upload (a no-op when it has ended) and drops what it sent before.
        Response stopped;
        // The stop request carries a one-byte zero body. Its result is ignored because the step
        // has already failed.
        const uint8_t any = 0;
        ctx.client.Request(VR_P2P_STOP_REC_UPLOAD, &any, sizeof(any), &stopped, ctx.timeout);
        DiscardQueued(ctx, VR_P2P_CHN_UPLOAD);
        // The partial file is removed, so nothing is left under either name.
        std::remove(part.c_str());
        return rc;
    }
    // On a failed rename, the part file is removed as well.
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "ipccli: cannot rename %s to %s: %s\n", part.c_str(), path.c_str(),
                     std::strerror(errno));
        std::remove(part.c_str());
        return kExitStep;
    }
    std::printf("download bytes=%llu packets=%llu file=%s\n", static_cast<unsigned long long>(d.bytes()),
                static_cast<unsigned long long>(d.packets()), path.c_str());
    return kExitOk;
}

}  // namespace

const std::vector<Command> &RecordCommands()
{
    // The list is built once on first call and returned by reference.
    static const std::vector<Command> kCommands = {
        {"month", "YYYY-MM", "print the days of a month that have recordings", 1, CheckMonth, RunMonth},
        {"list", "START END asc|desc EVENT",
         "list the recordings of a time range, oldest or newest first; EVENT 0 for all, else 1 to 4", 4,
         CheckList, RunList},
        {"play", "TIME SECONDS VIDEO AUDIO [seek=POS] [pause=S] [resume=S]",
         "play the recording at TIME for up to SECONDS, video (Annex-B) to VIDEO, audio to AUDIO; "
         "seek POS seconds into it first, pause and resume S seconds after the start",
         4, CheckPlay, RunPlay, true},
        {"download", "TIME FILE", "download the recording at TIME (YYYY-MM-DDTHH:MM:SS) into FILE", 2,
         CheckDownload, RunDownload},
    };
    return kCommands;
}

}  // namespace ipccli

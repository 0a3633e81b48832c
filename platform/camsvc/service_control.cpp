// The control interface: commands for tests and the demo (alarms, state,
// records, stalls, failures on purpose).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "devnet_cmd.h"
#include "libdevnet.h"
#include "service.h"

namespace camsvc {

namespace {

// The help text begins with "ok" because it is a successful answer.
constexpr const char *kHelp =
    "ok commands:\n"
    "alarm <type>                         raise an alarm on every login with the alarm stream\n"
    "state                                logins, streams, counters, speaker, armed failures\n"
    "get <code> [key]                     a record as hex\n"
    "set <code> <hex>                     store a record (keyed records by their key word)\n"
    "stall on|off                         stop or resume all frames, connections stay\n"
    "fail get|set <code> <error> [once]   make requests of a record fail\n"
    "fail <op> <error> [once]             op: login start keyframe snap voice ptz upgrade\n"
    "fail clear                           forget all armed failures\n"
    "drop                                 close every client connection\n";

// Splits on any whitespace: "  get  5 " gives "get" and "5", and an empty line gives no words.
std::vector<std::string> Words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Decimal or 0x-prefixed hexadecimal; negative values allowed for error codes.
bool ParseNumber(const std::string &text, int64_t lo, int64_t hi, int64_t *out)
{
    // strtoll with base 0 accepts decimal, a 0x prefix and a leading 0 for octal, so "0x1F" is 31
    // and "010" is 8. The whole text must be consumed, so "12abc" fails, and both bounds are
    // inclusive.
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

// Each pair of digits is parsed as a 0x number in 0..255, so "0aFF" gives 0x0a and 0xff. Odd
// lengths fail, and an empty string gives an empty vector and succeeds.
bool ParseHex(const std::string &text, std::vector<uint8_t> *out)
{
    if (text.size() % 2 != 0) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int64_t v = 0;
        if (!ParseNumber("0x" + text.substr(i, 2), 0, 255, &v)) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// Writes the high nibble first, in lower case: 0xA5 becomes "a5".
std::string ToHex(const std::vector<uint8_t> &data)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(data.size() * 2);
    for (const uint8_t b : data) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// Prints the code as unsigned, so -1 appears as "error 0xFFFFFFFF".
std::string Error(int32_t code)
{
    char b[48];
    (void)std::snprintf(b, sizeof(b), "error 0x%X", static_cast<uint32_t>(code));
    return b;
}

}  // namespace

// state, alarm, stall and drop need their exact word counts here. get, set and fail check their
// own arguments, and any other input gets the unknown-command answer.
std::string Service::Control(const std::string &line)
{
    const std::vector<std::string> w = Words(line);
    if (w.empty() || w[0] == "help") {
        return kHelp;
    }
    const std::string &cmd = w[0];
    if (cmd == "state" && w.size() == 1) {
        return StateText();
    }
    if (cmd == "alarm" && w.size() == 2) {
        int64_t type = 0;
        if (!ParseNumber(w[1], 0, UINT32_MAX, &type)) {
            return "error: alarm type";
        }
        return ControlAlarm(static_cast<uint32_t>(type));
    }
    if (cmd == "get") {
        return ControlGet(w);
    }
    if (cmd == "set") {
        return ControlSet(w);
    }
    if (cmd == "stall" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        const bool on = w[1] == "on";
        // stalled_ only feeds the state text; the engines themselves stop or resume the frames.
        stalled_ = on;
        for (auto &e : engines_) {
            e->SetStalled(on);
        }
        std::printf("camsvc: frames %s\n", on ? "stalled" : "flowing again");
        return "ok";
    }
    if (cmd == "fail") {
        return ControlFail(w);
    }
    // Every connection in the list is closed, including finished ones that have not been reaped,
    // and all of them are counted.
    if (cmd == "drop" && w.size() == 1) {
        size_t n = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto &c : clients_) {
                c->conn->Close();
                ++n;
            }
        }
        std::printf("camsvc: %zu connections dropped\n", n);
        return "ok " + std::to_string(n);
    }
    return "error: unknown command (try help)";
}

// Sends a 4-byte alarm message carrying the type. It goes only to clients that are logged in and
// streaming with alarm content, and a client is counted only when Enqueue accepts the message.
std::string Service::ControlAlarm(uint32_t type)
{
    uint8_t body[4];
    devnet::PutU32(body, type);
    const Message m = MakeMessage(devnet::kAlarm, 0, body, sizeof(body));
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &c : clients_) {
            if (c->loggedIn && c->streaming && (c->content & kContentAlarm) != 0 && c->conn->Enqueue(m)) {
                ++n;
            }
        }
    }
    activity_.Note("alarm", std::to_string(type));
    std::printf("camsvc: alarm %u raised on %zu logins\n", type, n);
    return "ok " + std::to_string(n);
}

// Builds a zeroed request of the record's size with the key, which defaults to 0, in the record's
// key word. GetRecord is called with control set, so armed failures do not apply.
std::string Service::ControlGet(const std::vector<std::string> &w)
{
    int64_t code = 0;
    int64_t key = 0;
    if (w.size() < 2 || w.size() > 3 || !ParseNumber(w[1], 0, UINT32_MAX, &code) ||
        (w.size() == 3 && !ParseNumber(w[2], 0, UINT32_MAX, &key))) {
        return "error: get <code> [key]";
    }
    const RecordSpec *spec = FindRecord(static_cast<uint32_t>(code));
    if (spec == nullptr || (spec->flags & kReadable) == 0) {
        return "error: no readable record " + w[1];
    }
    std::vector<uint8_t> in(spec->size, 0);
    if (spec->keyed()) {
        PutWord(in, static_cast<size_t>(spec->keyWord), static_cast<uint32_t>(key));
    }
    std::vector<uint8_t> out;
    const int32_t rc = GetRecord(spec->code, in.data(), spec->size, &out, true);
    return rc == VR_NET_DEV_OK ? "ok " + ToHex(out) : Error(rc);
}

// Unlike SetRecord, this stores the record directly: it requires the kStored flag and the full
// record size, and it skips the handlers. It then repeats the two effects that keep the engines
// and the clock consistent with the store.
std::string Service::ControlSet(const std::vector<std::string> &w)
{
    int64_t code = 0;
    std::vector<uint8_t> data;
    if (w.size() != 3 || !ParseNumber(w[1], 0, UINT32_MAX, &code) || !ParseHex(w[2], &data)) {
        return "error: set <code> <hex>";
    }
    const RecordSpec *spec = FindRecord(static_cast<uint32_t>(code));
    if (spec == nullptr || (spec->flags & kStored) == 0) {
        return "error: no stored record " + w[1];
    }
    if (data.size() != spec->size) {
        return "error: " + std::string(spec->name) + " has " + std::to_string(spec->size) + " bytes";
    }
    const uint32_t key = RecordKey(*spec, data.data());
    if (spec->keyed() && (key < spec->keyMin || key > spec->keyMax)) {
        return "error: key " + std::to_string(key) + " out of range";
    }
    store_.Put(*spec, key, std::move(data));
    if (spec->code == VR_NET_DEV_CMD_VIDEO_PARAM_EXT || spec->code == VR_NET_DEV_CMD_AUDIO_PARAM_EXT) {
        ApplyStreamParams(key);
    } else if (spec->code == VR_NET_DEV_CMD_SERVER_TIME_EX) {
        clock_.MarkSet();
    }
    return "ok";
}

// For get and set the code is word 2, which moves the error to word 3. For example, "fail set
// 0x123 -1 once" has 5 words, errorAt + 2, so the last word is read as once. "always", or no last
// word, arms a lasting failure.
std::string Service::ControlFail(const std::vector<std::string> &w)
{
    if (w.size() == 2 && w[1] == "clear") {
        faults_.Clear();
        return "ok";
    }
    const bool withCode = w.size() >= 2 && (w[1] == "get" || w[1] == "set");
    const size_t errorAt = withCode ? 3 : 2;
    int64_t code = 0;
    int64_t error = 0;
    const bool onceWord = w.size() == errorAt + 2;
    if (w.size() < errorAt + 1 || w.size() > errorAt + 2 ||
        (onceWord && w[errorAt + 1] != "once" && w[errorAt + 1] != "always") ||
        (withCode && !ParseNumber(w[2], 0, UINT32_MAX, &code)) ||
        !ParseNumber(w[errorAt], INT32_MIN, UINT32_MAX, &error) || error == 0) {
        return "error: fail get|set <code> <error> [once|always] | fail <op> <error> [once|always] | fail "
               "clear";
    }
    // get and set are listed here as well, because they also reach this check, after taking the
    // withCode path.
    static const char *const kOps[] = {"get",  "set",   "login", "start",  "keyframe",
                                       "snap", "voice", "ptz",   "upgrade"};
    bool known = false;
    for (const char *op : kOps) {
        known = known || w[1] == op;
    }
    if (!known) {
        return "error: unknown operation " + w[1];
    }
    const bool once = onceWord && w[errorAt + 1] == "once";
    faults_.Arm(w[1], withCode ? std::optional<uint32_t>(static_cast<uint32_t>(code)) : std::nullopt,
                static_cast<int32_t>(static_cast<uint32_t>(error)), once);
    return "ok";
}

// connections counts only clients whose reader is still running, while the list may also hold
// finished clients awaiting Reap. Each lock is taken and released in turn, never nested.
std::string Service::StateText()
{
    std::string s = "ok\n";
    auto line = [&](const std::string &text) { s += text + "\n"; };
    line("port " + std::to_string(options_.port));
    size_t connections = 0;
    size_t logins = 0;
    size_t alarmListeners = 0;
    uint64_t total = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &c : clients_) {
            connections += c->done ? 0 : 1;
            logins += c->loggedIn ? 1 : 0;
            alarmListeners += c->loggedIn && c->streaming && (c->content & kContentAlarm) != 0 ? 1 : 0;
        }
        total = loginsTotal_;
    }
    line("connections " + std::to_string(connections));
    line("logins " + std::to_string(logins));
    line("logins_total " + std::to_string(total));
    line("alarm_listeners " + std::to_string(alarmListeners));
    line("stalled " + std::to_string(stalled_ ? 1 : 0));
    {
        std::lock_guard<std::mutex> lock(paramsMutex_);
        for (size_t i = 0; i < Media::kStreams; ++i) {
            const StreamEngine::Params &p = params_[i];
            char b[200];
            (void)std::snprintf(
                b, sizeof(b),
                "stream %zu viewers %zu video_frames %llu audio_frames %llu size %ux%u fps %u audio %s", i,
                engines_[i]->Subscribers(), static_cast<unsigned long long>(engines_[i]->videoFrames()),
                static_cast<unsigned long long>(engines_[i]->audioFrames()), p.sample->width,
                p.sample->height, p.fps, !p.audio ? "off" : (p.g726 ? "g726" : "g711"));
            line(b);
        }
    }
    {
        std::lock_guard<std::mutex> lock(voiceMutex_);
        line("voice active " + std::to_string(voiceOwner_ != 0 ? 1 : 0) + " codec " +
             std::to_string(voiceCodec_) + " packets " + std::to_string(voicePackets_) + " bytes " +
             std::to_string(voiceBytes_) + " sessions " + std::to_string(voiceSessions_));
    }
    s += activity_.Describe();
    s += faults_.Describe();
    return s;
}

}  // namespace camsvc

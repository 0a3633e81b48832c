// Requests of a logged-in client: login, streams, key frames, configuration,
// snapshots, the speaker, PTZ and firmware upgrade.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files.h"
#include "libdevnet.h"
#include "service.h"

namespace camsvc {

namespace {

using devnet::GetU32;

constexpr uint32_t kVoiceG711 = VR_NET_DEV_VOICE_G711;
constexpr uint32_t kVoiceG726 = VR_NET_DEV_VOICE_G726;

std::string Field(const uint8_t *p, size_t size)
{
    return std::string(reinterpret_cast<const char *>(p), devnet::TextLength(p, size));
}

std::string Hex(uint32_t v)
{
    char b[16];
    (void)std::snprintf(b, sizeof(b), "0x%X", v);
    return b;
}

}  // namespace

// Login is handled in any state. Every other request needs a prior successful login and otherwise
// gets VR_NET_DEV_ERR_STATE. Each reply echoes the request's type and sequence number.
void Service::Handle(Client &c, const devnet::Header &h, const uint8_t *body)
{
    auto &conn = *c.conn;
    if (h.type == devnet::kLogin) {
        Login(c, h, body);
        return;
    }
    bool loggedIn = false;
    {
        // Login writes c.loggedIn under mutex_, so it is read under the same lock here and only
        // the copy is used afterwards.
        std::lock_guard<std::mutex> lock(mutex_);
        loggedIn = c.loggedIn;
    }
    if (!loggedIn) {
        conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_STATE);
        return;
    }
    switch (h.type) {
        case devnet::kLogout:
            conn.Respond(h.type, h.seq, VR_NET_DEV_OK);
            conn.CloseAfterFlush();
            return;
        case devnet::kStartStream:
            StartStream(c, h, body);
            return;
        case devnet::kStopStream:
            // Unsubscribed before the answer: no frame follows it.
            StopStreaming(c);
            conn.Respond(h.type, h.seq, VR_NET_DEV_OK);
            return;
        case devnet::kKeyFrame:
            conn.Respond(h.type, h.seq, KeyFrame(body, h.len));
            return;
        case devnet::kGetConfig:
        case devnet::kSetConfig: {
            // The config body is a u32 record code, a u32 payload length and then the payload, and
            // the length must match exactly. Example: h.len 20 needs 12 at body+4.
            if (h.len < 8 || GetU32(body + 4) != h.len - 8) {
                conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_PARAM);
                return;
            }
            const uint32_t code = GetU32(body);
            if (h.type == devnet::kSetConfig) {
                conn.Respond(h.type, h.seq, SetRecord(code, body + 8, h.len - 8));
                return;
            }
            std::vector<uint8_t> out;
            const int32_t rc = GetRecord(code, body + 8, h.len - 8, &out, false);
            // Record bytes go back only on success; an error reply carries just the code.
            conn.Respond(h.type, h.seq, rc, out.data(), rc == VR_NET_DEV_OK ? out.size() : 0);
            return;
        }
        case devnet::kSnap:
            Snap(c, h, body);
            return;
        case devnet::kVoiceStart:
            conn.Respond(h.type, h.seq, VoiceStart(c, body, h.len));
            return;
        case devnet::kVoiceStop:
            conn.Respond(h.type, h.seq, VoiceStop(c));
            return;
        case devnet::kVoiceData:
            conn.Respond(h.type, h.seq, VoiceData(c, body, h.len));
            return;
        case devnet::kPtz:
            conn.Respond(h.type, h.seq, Ptz(body, h.len));
            return;
        case devnet::kUpgrade:
            conn.Respond(h.type, h.seq, Upgrade(body, h.len));
            return;
        default:
            conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_CMD);
            return;
    }
}

// The body is a u32 wire version followed by two fixed name fields, user then password. A wrong
// size, wrong version or refused credentials closes the connection after the reply. A repeated
// login on a logged-in connection gets VR_NET_DEV_ERR_STATE and the connection stays open.
void Service::Login(Client &c, const devnet::Header &h, const uint8_t *body)
{
    auto &conn = *c.conn;
    if (h.len != 4 + 2 * devnet::kNameSize) {
        conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_PARAM);
        conn.CloseAfterFlush();
        return;
    }
    if (GetU32(body) != devnet::kWireVersion) {
        std::printf("camsvc: conn %u: protocol version %u not supported\n", conn.id(), GetU32(body));
        conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_REFUSED);
        conn.CloseAfterFlush();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (c.loggedIn) {
            conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_STATE);
            return;
        }
    }
    // Each field becomes a string of its first devnet::TextLength bytes, read from a slot of
    // devnet::kNameSize bytes.
    const std::string user = Field(body + 4, devnet::kNameSize);
    const std::string password = Field(body + 4 + devnet::kNameSize, devnet::kNameSize);
    // A pending fault taken for "login" becomes the reply code, and the password is then not
    // checked.
    int32_t rc = faults_.Take("login").value_or(VR_NET_DEV_OK);
    if (rc == VR_NET_DEV_OK && !users_.Check(user, password)) {
        rc = VR_NET_DEV_ERR_AUTH;
    }
    if (rc != VR_NET_DEV_OK) {
        std::printf("camsvc: conn %u: login refused for user %s (0x%X)\n", conn.id(), user.c_str(),
                    static_cast<uint32_t>(rc));
        conn.Respond(h.type, h.seq, rc);
        conn.CloseAfterFlush();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        c.loggedIn = true;
        c.user = user;
        ++loginsTotal_;
    }
    std::printf("camsvc: conn %u: login %s\n", conn.id(), user.c_str());
    conn.Respond(h.type, h.seq, VR_NET_DEV_OK);
}

// The 16-byte record holds a u32 that must be 1 and a u32 stream index below Media::kStreams.
// body[12] is a content byte that must be non-zero with no bit beyond video, audio and alarm.
// Example: content 3 asks for video and audio, and content 8 is refused.
void Service::StartStream(Client &c, const devnet::Header &h, const uint8_t *body)
{
    auto &conn = *c.conn;
    if (h.len != 16) {
        conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_PARAM);
        return;
    }
    const uint32_t one = GetU32(body);
    const uint32_t stream = GetU32(body + 4);
    const uint8_t content = body[12];
    if (one != 1 || stream >= Media::kStreams || content == 0 ||
        (content & ~(kContentVideo | kContentAudio | kContentAlarm)) != 0) {
        conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_PARAM);
        return;
    }
    if (const auto fault = faults_.Take("start")) {
        conn.Respond(h.type, h.seq, *fault);
        return;
    }
    // The client's earlier subscription is dropped first, so switching streams never leaves it on
    // two engines.
    StopStreaming(c);
    // The answer goes out before the first frame.
    conn.Respond(h.type, h.seq, VR_NET_DEV_OK);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        c.streaming = true;
        c.stream = stream;
        c.content = content;
    }
    // Only video and audio come from an engine. An alarm-only start (content 4) marks the client
    // as streaming but subscribes it nowhere.
    if ((content & (kContentVideo | kContentAudio)) != 0) {
        engines_[stream]->Subscribe(c.conn, content);
    }
    std::printf("camsvc: conn %u: stream %u started (content %u)\n", conn.id(), stream, content);
}

// Key-frame channels count from 11. Example: channel 11 goes to engine 0 and channel 12 to engine
// 1; any channel outside 11 to 10 + Media::kStreams is a parameter error.
int32_t Service::KeyFrame(const uint8_t *body, uint32_t len)
{
    if (len != 4) {
        return VR_NET_DEV_ERR_PARAM;
    }
    const uint32_t channel = GetU32(body);
    if (channel < 11 || channel >= 11 + Media::kStreams) {
        return VR_NET_DEV_ERR_PARAM;
    }
    if (const auto fault = faults_.Take("keyframe")) {
        return *fault;
    }
    engines_[channel - 11]->RequestKeyFrame();
    activity_.Note("keyframe", std::to_string(channel));
    return VR_NET_DEV_OK;
}

// The body is a u32 picture selector and a u32 capacity. kSnapMain picks the main JPEG and any
// other accepted selector picks the small one. A JPEG larger than the capacity is refused with
// VR_NET_DEV_ERR_BUFFER and nothing is sent.
void Service::Snap(Client &c, const devnet::Header &h, const uint8_t *body)
{
    auto &conn = *c.conn;
    if (h.len != 8 || GetU32(body) > devnet::kSnapQqvga) {
        conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_PARAM);
        return;
    }
    const bool main = GetU32(body) == devnet::kSnapMain;
    const uint32_t capacity = GetU32(body + 4);
    if (const auto fault = faults_.Take("snap")) {
        conn.Respond(h.type, h.seq, *fault);
        return;
    }
    const std::vector<uint8_t> &jpeg = main ? media_.snapMain : media_.snapQqvga;
    if (capacity < jpeg.size()) {
        std::printf("camsvc: conn %u: snapshot of %zu bytes does not fit %u bytes\n", conn.id(), jpeg.size(),
                    capacity);
        conn.Respond(h.type, h.seq, VR_NET_DEV_ERR_BUFFER);
        return;
    }
    activity_.Note("snap", main ? "main" : "qqvga");
    conn.Respond(h.type, h.seq, VR_NET_DEV_OK, jpeg.data(), jpeg.size());
}

// Only one connection owns the speaker at a time; voiceOwner_ holds its id, and 0 means free. The
// owner may call again to switch codec without reopening the file. Any other connection gets
// VR_NET_DEV_ERR_STATE until the speaker is released.
int32_t Service::VoiceStart(Client &c, const uint8_t *body, uint32_t len)
{
    if (len != 4) {
        return VR_NET_DEV_ERR_PARAM;
    }
    const uint32_t codec = GetU32(body);
    if (codec != kVoiceG711 && codec != kVoiceG726) {
        std::printf("camsvc: conn %u: voice codec %u not supported\n", c.conn->id(), codec);
        return VR_NET_DEV_ERR_PARAM;
    }
    if (const auto fault = faults_.Take("voice")) {
        return *fault;
    }
    std::lock_guard<std::mutex> lock(voiceMutex_);
    if (voiceOwner_ != 0 && voiceOwner_ != c.conn->id()) {
        std::printf("camsvc: conn %u: speaker busy (conn %u)\n", c.conn->id(), voiceOwner_);
        return VR_NET_DEV_ERR_STATE;
    }
    // The file is opened for appending only when none is open, so voiceSessions_ counts opened
    // sessions, not calls.
    if (voiceFd_ < 0) {
        voiceFd_ = open(SpeakerPath(options_.root).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (voiceFd_ < 0) {
            std::printf("camsvc: cannot open speaker file: %s\n", ErrnoText().c_str());
            return VR_NET_DEV_ERR_REFUSED;
        }
        ++voiceSessions_;
    }
    voiceOwner_ = c.conn->id();
    voiceCodec_ = codec;
    std::printf("camsvc: conn %u: speaker on (%s)\n", c.conn->id(), codec == kVoiceG711 ? "G.711" : "G.726");
    return VR_NET_DEV_OK;
}

int32_t Service::VoiceStop(Client &c)
{
    ReleaseVoice(c.conn->id());
    return VR_NET_DEV_OK;  // stopping a speaker that is off is fine
}

// Frees the speaker when clientId owns it. A clientId of 0 frees it whatever the owner, and a free
// speaker is left as it is. The file is closed here, so the next VoiceStart opens a new session.
void Service::ReleaseVoice(uint32_t clientId)
{
    std::lock_guard<std::mutex> lock(voiceMutex_);
    if (voiceOwner_ == 0 || (clientId != 0 && voiceOwner_ != clientId)) {
        return;
    }
    if (voiceFd_ >= 0) {
        close(voiceFd_);
        voiceFd_ = -1;
    }
    std::printf("camsvc: conn %u: speaker off\n", voiceOwner_);
    voiceOwner_ = 0;
    voiceCodec_ = 0;
}

int32_t Service::VoiceData(Client &c, const uint8_t *body, uint32_t len)
{
    std::lock_guard<std::mutex> lock(voiceMutex_);
    if (voiceOwner_ != c.conn->id()) {
        return VR_NET_DEV_ERR_STATE;
    }
    // Camera audio packet: 00 01 L 00 and L 16-bit words of the talk codec.
    const uint32_t payload = voiceCodec_ == kVoiceG711 ? 160 : 40;
    // Example: a G.711 packet is 164 bytes with 80 in body[2], and a G.726 packet is 44 bytes with
    // 20 in body[2].
    if (len != 4 + payload || body[0] != 0 || body[1] != 1 || body[2] != payload / 2 || body[3] != 0) {
        std::printf("camsvc: conn %u: malformed voice packet (%u bytes)\n", c.conn->id(), len);
        return VR_NET_DEV_ERR_PARAM;
    }
    if (const auto fault = faults_.Take("voice")) {
        return *fault;
    }
    size_t done = 0;
    // The whole packet, header included, goes to the file. A partial or interrupted write resumes
    // at done, and a zero or failed write gives VR_NET_DEV_ERR_REFUSED.
    while (done < len) {
        const ssize_t n = write(voiceFd_, body + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::printf("camsvc: speaker write failed: %s\n", ErrnoText().c_str());
            return VR_NET_DEV_ERR_REFUSED;
        }
        done += static_cast<size_t>(n);
    }
    ++voicePackets_;
    voiceBytes_ += len;
    return VR_NET_DEV_OK;
}

// The 16-byte body holds a u32 kind indexing kKinds, a u32 command in 0x3000..0x30FF and two
// values printed as signed. The command is only recorded and logged. Example: kind 2, command
// 0x3005 and values 1 and 0xFFFFFFFF give "preset 0x3005 1 -1".
int32_t Service::Ptz(const uint8_t *body, uint32_t len)
{
    static const char *const kKinds[] = {"standard", "standard_ex", "preset", "extend"};
    if (len != 16 || GetU32(body) > devnet::kPtzExtend) {
        return VR_NET_DEV_ERR_PARAM;
    }
    const uint32_t kind = GetU32(body);
    const uint32_t cmd = GetU32(body + 4);
    if (cmd < 0x3000 || cmd > 0x30FF) {
        return VR_NET_DEV_ERR_PARAM;
    }
    if (const auto fault = faults_.Take("ptz")) {
        return *fault;
    }
    const std::string text = std::string(kKinds[kind]) + " " + Hex(cmd) + " " +
                             std::to_string(static_cast<int32_t>(GetU32(body + 8))) + " " +
                             std::to_string(static_cast<int32_t>(GetU32(body + 12)));
    activity_.Note("ptz", text);
    activity_.NotePtz(text);
    std::printf("camsvc: ptz %s\n", text.c_str());
    return VR_NET_DEV_OK;
}

// Succeeds only when a regular file exists at tmpfs/upgrade.zip under options_.root. The parameter
// and the file size are recorded; nothing here reads or installs the package.
int32_t Service::Upgrade(const uint8_t *body, uint32_t len)
{
    if (len != 4) {
        return VR_NET_DEV_ERR_PARAM;
    }
    if (const auto fault = faults_.Take("upgrade")) {
        return *fault;
    }
    const int32_t param = static_cast<int32_t>(GetU32(body));
    const std::string package = options_.root + "/tmpfs/upgrade.zip";
    struct stat st {};
    if (stat(package.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::printf("camsvc: upgrade(%d) refused: no package %s\n", param, package.c_str());
        activity_.Note("upgrade_refused", std::to_string(param));
        return VR_NET_DEV_ERR_REFUSED;
    }
    std::printf("camsvc: upgrade(%d) with %s (%lld bytes) accepted\n", param, package.c_str(),
                static_cast<long long>(st.st_size));
    activity_.Note("upgrade", std::to_string(param) + " " + std::to_string(st.st_size));
    return VR_NET_DEV_OK;
}

}  // namespace camsvc

/*
 * Wraps a p2pt Link as a session with a device. Connect builds the link and hands it to a
 * P2PClient, whose constructor starts a reader thread. Under mu_, the reader sorts what arrives by
 * channel: responses from channel 0 go into one queue and frames into per-channel media queues,
 * and cv_ is signalled. Request, WaitResponse, NextResponse and ReadFrame wait on cv_ for their
 * entry or for open_ to fall. Sends go straight to the link from the caller's thread. Once open_
 * is false, waiters and senders return ClosedResult, which tells a local Close apart from an end
 * seen by the reader or a failed send.
 */
#include "p2p_client.h"

#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/vr_base64.h"
#include "base/vr_le.h"
#include "cmd/p2p_cmd.h"
#include "libp2papi.h"
#include "p2pt/wire.h"

namespace vr::client {
namespace {

namespace wire = p2pt::wire;
using p2pt::client::Link;

int FromLink(p2pt::client::Result r)
{
    switch (r) {
    case p2pt::client::Result::kOk: return VR_P2P_OK;
    case p2pt::client::Result::kParam: return VR_P2P_ERR_PARAM;
    case p2pt::client::Result::kTimeout: return VR_P2P_ERR_TIMEOUT;
    case p2pt::client::Result::kClosed: return VR_P2P_ERR_CLOSED;
    // Refusal gets its own code; any Result not listed becomes VR_P2P_ERR_SYSTEM.
    case p2pt::client::Result::kRefused: return VR_P2P_ERR_SESSION;
    default: return VR_P2P_ERR_SYSTEM;
    }
}

// The longest message the device may send on a channel: responses on 0, media on 2..7.
size_t MaxFromDevice(uint8_t chn)
{
    // Passed to Link::Receive as the per-channel bound; channel 1, the talk channel, gets 0.
    return chn == 0 ? wire::kResponseHeadSize + wire::kResponseBodyMax : chn >= 2 ? wire::kMediaFrameMax : 0;
}

}  // namespace

std::string Base64Encode(const void *data, size_t len)
{
    // Keeps the encoded length, four characters for every three bytes, within int, since
    // base64Encode takes int sizes.
    if (len > static_cast<size_t>(INT_MAX / 4 * 3 - 3)) {
        return {};
    }
    std::string out(VR_BASE64_ENCODED_SIZE(len), '\0');
    const int n = base64Encode(static_cast<const char *>(data), static_cast<int>(len), out.data(),
                               static_cast<int>(out.size()));
    // A non-positive result from base64Encode leaves an empty string.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::vector<uint8_t> LoginBody(uint32_t userIndex, const std::string &user, const std::string &password)
{
    const std::string joined = user + ":" + password;
    const std::string text = Base64Encode(joined.data(), joined.size());
    // The byte after the text stays 0 as its NUL: user "a" and password "b" join to 3 bytes,
    // encode to 4 characters and give a 9-byte body.
    std::vector<uint8_t> body(4 + text.size() + 1, 0);
    vr::PutLe32(body.data(), userIndex);
    std::memcpy(body.data() + 4, text.data(), text.size());
    return body;
}

int P2PClient::Connect(const std::string &address, const std::string &uid, const std::string &key,
                       std::unique_ptr<P2PClient> *out, std::string *why, Ms timeout, int recvBuffer)
{
    std::string scratch;
    // reason always names a string, so Link::Connect can write its reason even when the caller
    // passed no why.
    std::string &reason = why != nullptr ? *why : scratch;
    if (out == nullptr) {
        return VR_P2P_ERR_PARAM;
    }
    Link link;
    const int rc = FromLink(Link::Connect(address, uid, key, timeout, recvBuffer, &link, &reason));
    if (rc == VR_P2P_OK) {
        out->reset(new P2PClient(std::move(link)));
    }
    return rc;
}

P2PClient::P2PClient(p2pt::client::Link link) : link_(std::move(link))
{
    // The reader starts only after link_ holds the connected link, and it uses this object until
    // the destructor joins it.
    reader_ = std::thread(&P2PClient::ReadLoop, this);
}

P2PClient::~P2PClient()
{
    // Close must come first: its Shutdown makes a blocked Receive return, so the reader leaves its
    // loop and join can finish.
    Close();
    reader_.join();
}

void P2PClient::Close()
{
    std::lock_guard<std::mutex> lk(mu_);
    // Shutdown runs at most once; every call still clears open_ and wakes waiters, which then get
    // VR_P2P_ERR_SESSION.
    if (!closedLocally_) {
        closedLocally_ = true;
        link_.Shutdown();  // wakes the reader
    }
    open_ = false;
    cv_.notify_all();
}

bool P2PClient::connected() const
{
    std::lock_guard<std::mutex> lk(mu_);
    return open_;
}

// Callers hold mu_. A Close by this side reports VR_P2P_ERR_SESSION; an end seen by the reader or
// a failed send reports VR_P2P_ERR_CLOSED.
int P2PClient::ClosedResult() const { return closedLocally_ ? VR_P2P_ERR_SESSION : VR_P2P_ERR_CLOSED; }

void P2PClient::ReadLoop()
{
    for (;;) {
        // While paused the socket is left unread; the loop checks every 10 ms and stops waiting
        // once the session is closed, so Close still ends the reader.
        while (receivePaused_ && connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        uint8_t chn = 0;
        std::vector<uint8_t> payload;
        // Bounds before the payload is read: a malformed device ends the session.
        if (!link_.Receive(MaxFromDevice, &chn, &payload)) {
            break;
        }
        const bool isResponse = chn == 0;
        // A channel 0 message needs the full response head, with command, status and channel words
        // at offsets 0, 4 and 8; a shorter one ends the session.
        if (isResponse && payload.size() < wire::kResponseHeadSize) {
            break;
        }
        std::lock_guard<std::mutex> lk(mu_);
        if (isResponse) {
            Response r;
            r.cmd = vr::GetLe32(payload.data());
            r.status = static_cast<int32_t>(vr::GetLe32(payload.data() + 4));
            r.chn = vr::GetLe32(payload.data() + 8);
            r.body.assign(payload.begin() + wire::kResponseHeadSize, payload.end());
            // At kResponseQueueMax (64) queued responses the oldest is discarded to make room.
            if (responses_.size() >= kResponseQueueMax) {
                responses_.pop_front();
            }
            responses_.push_back(std::move(r));
        } else {
            MediaQueue &q = media_[chn];
            // The budget is per channel and counts payload bytes: with 15 MiB queued, a 2 MiB
            // frame is counted as dropped while a 1 MiB frame is kept.
            if (q.bytes + payload.size() > kMediaQueueBytes) {
                ++q.dropped;
            } else {
                q.bytes += payload.size();
                q.frames.push_back(std::move(payload));
            }
        }
        cv_.notify_all();
    }
    std::lock_guard<std::mutex> lk(mu_);
    // open_ falls only after the loop, so entries queued before the end can still be taken.
    open_ = false;
    cv_.notify_all();
}

int P2PClient::SendMessage(int chn, const void *a, size_t alen, const void *b, size_t blen)
{
    {
        std::lock_guard<std::mutex> lk(mu_);
        // The lock is released before the send, so the reader and waiters are not held up while
        // the link writes.
        if (!open_) {
            return ClosedResult();
        }
    }
    const iovec pieces[2] = {{const_cast<void *>(a), alen}, {const_cast<void *>(b), blen}};
    if (!link_.Send(static_cast<uint8_t>(chn), pieces, blen > 0 ? 2 : 1)) {
        // A message cut short would corrupt the stream: the link is shut, the session ends.
        std::lock_guard<std::mutex> lk(mu_);
        open_ = false;
        cv_.notify_all();
        return VR_P2P_ERR_CLOSED;
    }
    return VR_P2P_OK;
}

int P2PClient::Send(uint32_t cmd, const void *body, size_t len)
{
    // An oversize body reports VR_P2P_ERR_TOO_BIG ahead of any null-pointer check.
    if (len > wire::kRequestBodyMax || (len > 0 && body == nullptr)) {
        return len > wire::kRequestBodyMax ? VR_P2P_ERR_TOO_BIG : VR_P2P_ERR_PARAM;
    }
    uint8_t code[wire::kRequestHeadSize];
    vr::PutLe32(code, cmd);
    return SendMessage(0, code, sizeof(code), body, len);
}

int P2PClient::WaitResponse(uint32_t cmd, Response *resp, Ms timeout)
{
    std::unique_lock<std::mutex> lk(mu_);
    auto found = responses_.end();
    auto ready = [&] {
        for (found = responses_.begin(); found != responses_.end(); ++found) {
            if (found->cmd == cmd) {
                return true;
            }
        }
        // A matching response wins over a closed session, so one queued before the end is still
        // handed out.
        return !open_;
    };
    if (!cv_.wait_for(lk, timeout, ready)) {
        return VR_P2P_ERR_TIMEOUT;
    }
    // Responses with other command codes stay queued for their own waiter or for NextResponse.
    if (found == responses_.end()) {
        return ClosedResult();
    }
    *resp = std::move(*found);
    responses_.erase(found);
    return VR_P2P_OK;
}

int P2PClient::Request(uint32_t cmd, const void *body, size_t len, Response *resp, Ms timeout)
{
    const int rc = Send(cmd, body, len);
    return rc != VR_P2P_OK ? rc : WaitResponse(cmd, resp, timeout);
}

int P2PClient::NextResponse(Response *resp, Ms timeout)
{
    std::unique_lock<std::mutex> lk(mu_);
    if (!cv_.wait_for(lk, timeout, [&] { return !responses_.empty() || !open_; })) {
        return VR_P2P_ERR_TIMEOUT;
    }
    if (responses_.empty()) {
        return ClosedResult();
    }
    *resp = std::move(responses_.front());
    responses_.pop_front();
    return VR_P2P_OK;
}

int P2PClient::Login(uint32_t userIndex, const std::string &user, const std::string &password, Response *resp,
                     Ms timeout)
{
    const std::vector<uint8_t> body = LoginBody(userIndex, user, password);
    return Request(VR_P2P_LOGIN, body.data(), body.size(), resp, timeout);
}

int P2PClient::ReadFrame(int chn, std::vector<uint8_t> *frame, Ms timeout)
{
    // Only media channels 2 to kChannels-1 can be read; a null frame pointer gets the same channel
    // error.
    if (chn < 2 || chn >= wire::kChannels || frame == nullptr) {
        return VR_P2P_ERR_CHANNEL;
    }
    std::unique_lock<std::mutex> lk(mu_);
    MediaQueue &q = media_[chn];
    if (!cv_.wait_for(lk, timeout, [&] { return !q.frames.empty() || !open_; })) {
        return VR_P2P_ERR_TIMEOUT;
    }
    if (q.frames.empty()) {
        return ClosedResult();
    }
    *frame = std::move(q.frames.front());
    q.frames.pop_front();
    // Gives the frame's bytes back to the channel's budget, which the reader checks against
    // kMediaQueueBytes.
    q.bytes -= frame->size();
    return VR_P2P_OK;
}

int P2PClient::WriteFrame(int chn, const void *data, size_t len)
{
    if (chn != VR_P2P_CHN_TALK) {
        return VR_P2P_ERR_CHANNEL;
    }
    // An oversize frame reports VR_P2P_ERR_TOO_BIG even with a null pointer; a null or empty frame
    // reports VR_P2P_ERR_PARAM.
    if (data == nullptr || len == 0 || len > wire::kTalkFrameMax) {
        return len > wire::kTalkFrameMax ? VR_P2P_ERR_TOO_BIG : VR_P2P_ERR_PARAM;
    }
    return SendMessage(chn, data, len, nullptr, 0);
}

uint64_t P2PClient::Dropped(int chn) const
{
    std::lock_guard<std::mutex> lk(mu_);
    return chn >= 0 && chn < wire::kChannels ? media_[chn].dropped : 0;
}

}  // namespace vr::client

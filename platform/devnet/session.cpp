/*
 * Opens a login by connecting, sending the login message and reading its answer directly, then
 * starts a reader thread that owns all later receiving. Requests go through Call: each is
 * registered in pending_ under its sequence number, sent under sendMutex_, and waited for on
 * answered_. The reader matches answers in OnResponse, hands frames and alarms to the callbacks
 * while holding callbackMutex_, and on connection end fails every waiter in OnLost. Close marks
 * the session closed, sends the logout, shuts the socket down and then joins the reader.
 */
#include "session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devnet_wire.h"
#include "recv_buffer.h"

namespace devnet {

namespace {

// A dotted IPv4 literal is used as is; otherwise the first IPv4 address the resolver returns is
// taken.
bool Resolve(const char *host, in_addr *addr)
{
    if (inet_pton(AF_INET, host, addr) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        return false;
    }
    *addr = reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

void SetTimeout(int fd, int option, std::chrono::milliseconds ms)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv));
}

// Connects with a bounded wait; returns the blocking socket or -1.
int ConnectTo(const in_addr &addr, uint16_t port, std::chrono::milliseconds timeout)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = addr;
    int rc = connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa));
    // EINPROGRESS means the connect goes on in the background. poll waits up to timeout for
    // writability, retrying on EINTR, and SO_ERROR then tells whether it succeeded; a poll
    // time-out gives -1.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd pfd{fd, POLLOUT, 0};
        do {
            rc = poll(&pfd, 1, static_cast<int>(timeout.count()));
        } while (rc < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof(err);
        rc = (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
    }
    if (rc != 0) {
        close(fd);
        return -1;
    }
    // Back to blocking so the send and receive time-outs set by Open apply. TCP_NODELAY makes
    // small requests leave at once.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// Copies a name into a fixed field; the field may be filled completely.
bool PutName(uint8_t *field, const char *text)
{
    // strnlen stops at kNameSize + 1, enough to detect a too-long name. A null text gives a zeroed
    // field, and a name of exactly kNameSize bytes has no terminator.
    const size_t n = text == nullptr ? 0 : strnlen(text, kNameSize + 1);
    if (n > kNameSize) {
        return false;
    }
    std::memset(field, 0, kNameSize);
    if (n > 0) {
        std::memcpy(field, text, n);
    }
    return true;
}

}  // namespace

int Session::Open(int handle, const char *user, const char *password, const char *host, uint16_t port,
                  std::shared_ptr<Session> *out)
{
    uint8_t login[4 + 2 * kNameSize];
    PutU32(login, kWireVersion);
    if (!PutName(login + 4, user) || !PutName(login + 4 + kNameSize, password)) {
        return VR_NET_DEV_ERR_PARAM;
    }
    in_addr addr{};
    if (!Resolve(host, &addr)) {
        return VR_NET_DEV_ERR_CONNECT;
    }
    const int fd = ConnectTo(addr, port, kConnectTimeout);
    if (fd < 0) {
        return VR_NET_DEV_ERR_CONNECT;
    }
    SetTimeout(fd, SO_SNDTIMEO, kConnectTimeout);
    SetTimeout(fd, SO_RCVTIMEO, kCallTimeout);

    Header h;
    h.type = kLogin;
    h.seq = 1;
    h.len = sizeof(login);
    uint8_t head[kHeaderSize];
    uint8_t answer[64];
    Header ah;
    int status = VR_NET_DEV_ERR_CONNECT;
    // Cleared so that only a time-out on this send or receive is reported as ERR_TIMEOUT; any
    // other failure gives ERR_CONNECT.
    errno = 0;
    if (SendMessage(fd, h, login, sizeof(login)) && RecvExact(fd, head, sizeof(head))) {
        // The answer must be a login response of 4 to sizeof(answer) bytes. Its first 32-bit value
        // is the service's status, which is returned unchanged when not OK.
        if (!DecodeHeader(head, sizeof(answer), &ah) || ah.type != (kLogin | kResponseBit) || ah.len < 4 ||
            !RecvExact(fd, answer, ah.len)) {
            status = VR_NET_DEV_ERR_CONNECT;
        } else {
            status = static_cast<int>(GetU32(answer));
        }
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        status = VR_NET_DEV_ERR_TIMEOUT;
    }
    if (status != VR_NET_DEV_OK) {
        close(fd);
        return status;
    }
    // From here on the reader waits for pushed frames without a time limit.
    SetTimeout(fd, SO_RCVTIMEO, std::chrono::milliseconds(0));
    std::shared_ptr<Session> s(new Session(handle, fd));
    s->nextSeq_ = 2;
    s->Start();
    *out = std::move(s);
    return VR_NET_DEV_OK;
}

Session::Session(int handle, int fd) : handle_(handle), fd_(fd) {}

// The reader lambda owns a shared_ptr, so the last owner may be the reader thread itself, which
// cannot join itself; detaching is the only option there.
Session::~Session()
{
    if (reader_.joinable()) {
        reader_.detach();
    }
    close(fd_);
}

void Session::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The reader keeps the session alive until its loop and OnLost end. Waiting on mutex_ first
    // ensures readerId_ is set before the reader reaches any OnReaderThread check.
    reader_ = std::thread([self = shared_from_this()] {
        {
            // Start() publishes readerId_ under this lock.
            std::lock_guard<std::mutex> started(self->mutex_);
        }
        self->ReaderLoop();
    });
    readerId_ = reader_.get_id();
}

void Session::SetEventCallback(VR_NET_DEV_EVENT_CB cb, void *user)
{
    std::lock_guard<std::mutex> lock(mutex_);
    eventCb_ = cb;
    eventUser_ = user;
}

void Session::SetStreamCallback(VR_NET_DEV_STREAM_CB cb, void *user)
{
    std::lock_guard<std::mutex> lock(mutex_);
    streamCb_ = cb;
    streamUser_ = user;
}

void Session::SetDataCallback(VR_NET_DEV_DATA_CB cb, void *user)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dataCb_ = cb;
    dataUser_ = user;
}

void Session::ReaderLoop()
{
    RecvBuffer buffer(kMaxBody);
    Header h;
    const uint8_t *body = nullptr;
    while (buffer.Next(fd_, &h, &body)) {
        if ((h.type & kResponseBit) != 0) {
            OnResponse(static_cast<uint16_t>(h.type & ~kResponseBit), h.seq, body, h.len);
        } else if (h.type == kFrame) {
            OnFrame(const_cast<uint8_t *>(body), h.len);
        } else if (h.type == kAlarm) {
            OnAlarm(body, h.len);
        }
        // Other pushed messages are not known to this version and are skipped.
    }
    OnLost();
}

// An answer under 4 bytes counts as lost. For a sink, length is always set, but data is copied
// only on success and when it fits, so a 70000-byte answer into a 65536-byte sink is detectable
// and leaves the sink's data unwritten.
void Session::OnResponse(uint16_t type, uint32_t seq, const uint8_t *body, uint32_t len)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pending_.find(seq);
    if (it == pending_.end()) {
        return;  // an answer nobody waits for any more
    }
    Pending *p = it->second;
    pending_.erase(it);
    p->done = true;
    if (len < 4) {
        p->status = VR_NET_DEV_ERR_LOST;
    } else {
        p->status = static_cast<int>(GetU32(body));
        if (p->sink != nullptr) {
            const uint32_t n = len - 4;
            p->sink->length = n;
            if (p->status == VR_NET_DEV_OK && n <= p->sink->capacity && n > 0) {
                std::memcpy(p->sink->data, body + 4, n);
            }
        }
        if (type == kStartStream && p->status == VR_NET_DEV_OK && !closed_) {
            streaming_ = true;
        }
    }
    answered_.notify_all();
}

// The frame's second 32-bit value must equal its payload size, e.g. a len of kFrameHeaderSize +
// 1000 needs 1000 there. callbackMutex_ is taken before streaming_ is checked, so after StopStream
// clears the flag and passes WaitCallbacksDone, no further frame reaches the callback.
void Session::OnFrame(uint8_t *body, uint32_t len)
{
    if (len < kFrameHeaderSize || GetU32(body + 4) != len - kFrameHeaderSize) {
        return;  // inconsistent frame header
    }
    std::lock_guard<std::mutex> running(callbackMutex_);
    VR_NET_DEV_STREAM_CB cb = nullptr;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!streaming_) {
            return;
        }
        cb = streamCb_;
        user = streamUser_;
    }
    if (cb != nullptr) {
        cb(handle_, VR_NET_DEV_STREAM_FRAME, body, static_cast<int>(len), user);
    }
}

// An alarm is exactly one 32-bit code, delivered to the data callback only while streaming.
void Session::OnAlarm(const uint8_t *body, uint32_t len)
{
    if (len != 4) {
        return;
    }
    std::lock_guard<std::mutex> running(callbackMutex_);
    VR_NET_DEV_DATA_CB cb = nullptr;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!streaming_) {
            return;
        }
        cb = dataCb_;
        user = dataUser_;
    }
    if (cb != nullptr) {
        cb(handle_, static_cast<int>(GetU32(body)), user);
    }
}

// Fails every waiting call with ERR_LOST and wakes them. The loss event fires only when the login
// was not ended by Close.
void Session::OnLost()
{
    VR_NET_DEV_EVENT_CB cb = nullptr;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lost_ = true;
        streaming_ = false;
        for (auto &[seq, p] : pending_) {
            p->done = true;
            p->status = VR_NET_DEV_ERR_LOST;
        }
        pending_.clear();
        answered_.notify_all();
        if (!closed_) {
            cb = eventCb_;
            user = eventUser_;
        }
    }
    if (cb != nullptr) {
        std::lock_guard<std::mutex> running(callbackMutex_);
        cb(handle_, VR_NET_DEV_EVENT_LOST, user);
    }
}

int Session::Call(uint16_t type, const void *body1, size_t len1, const void *body2, size_t len2,
                  ResponseSink *sink)
{
    if (OnReaderThread()) {
        return VR_NET_DEV_ERR_STATE;  // the answer could only be read by this very thread
    }
    // Pending lives on this stack frame, and every exit after registration leaves pending_ without
    // it. OnResponse and OnLost remove it, and the time-out path erases it here.
    Pending p;
    p.sink = sink;
    Header h;
    h.type = type;
    h.len = static_cast<uint32_t>(len1 + len2);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return VR_NET_DEV_ERR_HANDLE;
        }
        if (lost_) {
            return VR_NET_DEV_ERR_LOST;
        }
        h.seq = nextSeq_++;
        if (nextSeq_ == 0) {
            nextSeq_ = 1;
        }
        pending_[h.seq] = &p;
    }
    bool sent = false;
    {
        // sendMutex_ keeps two requests from interleaving on the socket. mutex_ is not held, so
        // the reader keeps delivering answers meanwhile.
        std::lock_guard<std::mutex> lock(sendMutex_);
        sent = SendMessage(fd_, h, body1, len1, body2, len2);
    }
    if (!sent) {
        // A half-sent request leaves the connection unusable: end it, the reader reports the loss.
        shutdown(fd_, SHUT_RDWR);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!answered_.wait_for(lock, kCallTimeout, [&] { return p.done; })) {
        pending_.erase(h.seq);
        return VR_NET_DEV_ERR_TIMEOUT;
    }
    return p.status;
}

// Unlike Call it ignores closed_, which lets Close send the logout after marking the session
// closed. It registers no pending entry, so any answer is dropped in OnResponse.
int Session::SendOnly(uint16_t type, const void *body, size_t len)
{
    Header h;
    h.type = type;
    h.len = static_cast<uint32_t>(len);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lost_) {
            return VR_NET_DEV_ERR_LOST;
        }
        h.seq = nextSeq_++;
        if (nextSeq_ == 0) {
            nextSeq_ = 1;
        }
    }
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (!SendMessage(fd_, h, body, len)) {
        shutdown(fd_, SHUT_RDWR);
        return VR_NET_DEV_ERR_LOST;
    }
    return VR_NET_DEV_OK;
}

void Session::WaitCallbacksDone()
{
    // On the reader thread, callbackMutex_ may already be held by the running callback, and
    // locking it again would deadlock.
    if (!OnReaderThread()) {
        std::lock_guard<std::mutex> running(callbackMutex_);
    }
}

int Session::StartStream(const VR_NET_DEV_STREAM_START_S &start)
{
    uint8_t body[16] = {};
    PutU32(body, start.u32One);
    PutU32(body + 4, start.u32Stream);
    PutU32(body + 8, start.u32Mode);
    body[12] = start.u8Content;
    return Call(kStartStream, body, sizeof(body));
}

int Session::StopStream()
{
    int rc;
    // From a callback, streaming_ is cleared first so later frames are dropped, then the stop is
    // sent without waiting, since Call refuses there. Otherwise it waits for the answer, clears
    // the flag, then waits for a running callback to finish.
    if (OnReaderThread()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            streaming_ = false;
        }
        rc = SendOnly(kStopStream, nullptr, 0);
    } else {
        rc = Call(kStopStream, nullptr, 0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            streaming_ = false;
        }
        WaitCallbacksDone();
    }
    return rc;
}

int Session::MakeKeyFrame(uint32_t channel)
{
    uint8_t body[4];
    PutU32(body, channel);
    return OnReaderThread() ? SendOnly(kKeyFrame, body, sizeof(body)) : Call(kKeyFrame, body, sizeof(body));
}

// Only the first call acts. The logout is skipped on a lost connection. shutdown makes the
// reader's receive fail, so ReaderLoop ends through OnLost, which sees closed_ and fires no event.
void Session::Close()
{
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        streaming_ = false;
        lost = lost_;
    }
    if (!lost) {
        SendOnly(kLogout, nullptr, 0);
    }
    shutdown(fd_, SHUT_RDWR);
    if (OnReaderThread()) {
        reader_.detach();  // logged out from its own callback; the thread ends after it
    } else {
        reader_.join();
    }
}

}  // namespace devnet

#include "service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devnet_cmd.h"
#include "files.h"

namespace camsvc {

namespace {

// Builds the defaults handed to the record store: each stream starts with the width, height, bit
// rate and I-frame interval of its sample, and the HTTP port is the listening port.
DefaultsContext MakeDefaults(const Media &media, uint16_t port)
{
    DefaultsContext ctx;
    for (size_t s = 0; s < Media::kStreams; ++s) {
        ctx.streams[s] = {media.video[s].width, media.video[s].height, media.video[s].kbps,
                          media.video[s].gop};
    }
    ctx.httpPort = port;
    return ctx;
}

}  // namespace

// All three paths lie under <root>/tmpfs/camsvc, which Start creates before it loads the state or
// opens the control socket.
std::string SpeakerPath(const std::string &root)
{
    return root + "/tmpfs/camsvc/speaker.raw";
}
std::string StatePath(const std::string &root)
{
    return root + "/tmpfs/camsvc/state.bin";
}
std::string ControlPath(const std::string &root)
{
    return root + "/tmpfs/camsvc/ctl.sock";
}

// store_ can read options_.port and options_.root here because options_ is declared before store_
// and so is built first. media_ is a reference, so the Media must outlive the Service, and each
// params_ entry points into it. The engines are only created here; Start gives them their
// settings.
Service::Service(ServiceOptions options, const Media &media)
    : options_(std::move(options)),
      media_(media),
      store_(MakeDefaults(media, options_.port), StatePath(options_.root)),
      users_(options_.root + "/conf/config_user.ini")
{
    for (size_t s = 0; s < Media::kStreams; ++s) {
        engines_[s] = std::make_unique<StreamEngine>(media_, options_.fast);
        params_[s].sample = &media_.video[s];
    }
}

Service::~Service()
{
    Stop();
}

bool Service::Start(std::string *error)
{
    if (!MakeDirs(options_.root + "/tmpfs/camsvc")) {
        *error = "cannot create " + options_.root + "/tmpfs/camsvc";
        return false;
    }
    // The saved records must be loaded before ApplyStreamParams reads them below.
    store_.Load();
    users_.Reload();

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Only the loopback interface is bound, so only local programs can log in.
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(options_.port);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) != 0 ||
        listen(listenFd_, 32) != 0) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + ErrnoText();
        return false;
    }
    // Stop writes a byte into this pipe to wake the accept thread at once, without waiting out the
    // poll timeout.
    if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
        *error = "pipe: " + ErrnoText();
        return false;
    }
    if (!control_.Start(
            ControlPath(options_.root), [this](const std::string &line) { return Control(line); }, error)) {
        return false;
    }
    // ApplyStreamParams takes paramsMutex_ itself, and std::mutex is not recursive, so the lock is
    // taken only after that call returns.
    for (uint32_t s = 0; s < Media::kStreams; ++s) {
        ApplyStreamParams(s);
        std::lock_guard<std::mutex> lock(paramsMutex_);
        engines_[s]->Start(params_[s]);
    }
    // The accept thread is started last, so no client can connect before every engine has its
    // settings.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void Service::Stop()
{
    // After the first call the thread is no longer joinable and every descriptor is -1, so the
    // second call from the destructor does nothing harmful.
    if (acceptThread_.joinable()) {
        const char c = 'x';
        (void)!write(wakePipe_[1], &c, 1);
        acceptThread_.join();
    }
    control_.Stop();
    // With all set, Reap closes every connection and joins every reader and writer thread, before
    // the engines and the speaker are shut down.
    Reap(true);
    for (auto &e : engines_) {
        e->Stop();
    }
    ReleaseVoice(0);
    for (int *fd : {&listenFd_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void Service::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // The 200 ms timeout makes finished clients get reaped regularly even when no connection
        // arrives.
        const int rc = poll(fds, 2, 200);
        // Reap runs before the result is examined, so clients are collected after timeouts and
        // interrupted polls too.
        Reap(false);
        if (rc < 0 && errno != EINTR) {
            return;
        }
        // Any event on the wake pipe, whether data or hangup, ends the loop.
        if (fds[1].revents != 0) {
            return;
        }
        // rc is 0 on a timeout, and it is negative with EINTR when a signal interrupted the poll.
        if (rc <= 0 || (fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // mutex_ stays held until the client is in clients_, so a reader that reaches OnClientGone
        // at once waits here. nextClientId_ also stays consistent under the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        // The count also includes finished clients that have not been reaped yet.
        if (clients_.size() >= options_.maxClients) {
            std::printf("camsvc: too many connections (%zu), refused\n", clients_.size());
            close(fd);
            continue;
        }
        const int on = 1;
        // Without TCP_NODELAY, small answers could be held back by the kernel waiting for more
        // data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        if (options_.sendBuffer > 0) {
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &options_.sendBuffer, sizeof(options_.sendBuffer));
        }
        auto c = std::make_unique<Client>();
        c->conn = std::make_shared<Connection>(fd, nextClientId_++, options_.backlog);
        // The threads capture a reference because c is moved into the list. The unique_ptr keeps
        // the Client at one address until Reap destroys it, after both threads have been joined.
        Client &ref = *c;
        c->writer = std::thread([&ref] {
            ref.conn->RunWriter();
            // writerDone tells Reap that the queued answers have been flushed, so the client can
            // be collected before the grace period ends.
            ref.writerDone = true;
        });
        c->reader = std::thread([this, &ref] { ReaderLoop(ref); });
        clients_.push_back(std::move(c));
    }
}

void Service::ReaderLoop(Client &c)
{
    const int fd = c.conn->fd();
    // The body buffer is allocated once at the largest size DecodeHeader accepts, so h.len never
    // exceeds it.
    std::vector<uint8_t> body(devnet::kMaxRequestBody);
    uint8_t head[devnet::kHeaderSize];
    while (devnet::RecvExact(fd, head, sizeof(head))) {
        devnet::Header h;
        // A message carrying the response bit is refused, because a client may only send requests.
        if (!devnet::DecodeHeader(head, devnet::kMaxRequestBody, &h) ||
            (h.type & devnet::kResponseBit) != 0) {
            std::printf("camsvc: conn %u: malformed message, connection closed\n", c.conn->id());
            break;
        }
        if (h.len > 0 && !devnet::RecvExact(fd, body.data(), h.len)) {
            break;
        }
        Handle(c, h, body.data());
        // A handler can close the connection, for instance after a refused login.
        if (c.conn->closed()) {
            break;
        }
    }
    // OnClientGone runs on every exit path: end of stream, receive error, malformed header or a
    // closed connection.
    OnClientGone(c);
}

void Service::OnClientGone(Client &c)
{
    StopStreaming(c);
    ReleaseVoice(c.conn->id());
    bool wasLoggedIn = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasLoggedIn = c.loggedIn;
        c.loggedIn = false;
    }
    // Answers that are already queued still go out, and the writer stops after them.
    c.conn->CloseAfterFlush();
    if (wasLoggedIn) {
        std::printf("camsvc: conn %u: logged out\n", c.conn->id());
    }
    // doneAt is stored before the atomic done, so Reap sees a valid time whenever it sees done
    // set.
    c.doneAt = std::chrono::steady_clock::now();
    c.done = true;
}

// The flags are read and cleared under mutex_, but the engine is called outside the lock. A second
// call finds streaming false and returns without logging.
void Service::StopStreaming(Client &c)
{
    uint32_t stream = 0;
    uint8_t content = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!c.streaming) {
            return;
        }
        c.streaming = false;
        stream = c.stream;
        content = c.content;
    }
    // Only video and audio content is subscribed to an engine, so a stream carrying only alarms
    // has nothing to unsubscribe.
    if ((content & (kContentVideo | kContentAudio)) != 0) {
        engines_[stream]->Unsubscribe(c.conn.get());
    }
    std::printf("camsvc: conn %u: stream %u stopped\n", c.conn->id(), stream);
}

void Service::Reap(bool all)
{
    // A finished client is kept until its last answers are sent, or for a
    // short grace period when it does not read them.
    constexpr auto kFlushGrace = std::chrono::seconds(2);
    const auto now = std::chrono::steady_clock::now();
    std::list<std::unique_ptr<Client>> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            Client &c = **it;
            if (all) {
                // When all is set, every connection is closed and every client is taken, whatever
                // its flags.
                c.conn->Close();
            }
            // For example, if a client finished at time t and its writer is still blocked on a
            // peer that reads nothing, it stays in the list until t plus 2 s.
            if (all || (c.done && (c.writerDone || now - c.doneAt > kFlushGrace))) {
                // it++ moves past the node before splice unlinks it, and splice moves the node
                // into finished without copying the Client.
                finished.splice(finished.end(), clients_, it++);
            } else {
                ++it;
            }
        }
    }
    // The joins happen after mutex_ is released, because a reader still inside OnClientGone needs
    // that lock to finish.
    for (auto &c : finished) {
        c->reader.join();
        c->conn->Close();  // a writer still flushing to a client that is gone
        c->writer.join();
    }
}

}  // namespace camsvc

/*
 * Runs one background thread that accepts control clients on a UNIX socket one at a time, reads
 * one command line from each, passes it to the handler and writes back the answer before closing.
 * Stop wakes that thread through a pipe, joins it, then closes the descriptors and removes the
 * socket file. ControlRequest is the client side: it sends one line and reads until the server
 * closes.
 */
#include "control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devnet_wire.h"
#include "files.h"

namespace camsvc {

namespace {

bool MakeAddress(const std::string &path, sockaddr_un *sa)
{
    std::memset(sa, 0, sizeof(*sa));
    sa->sun_family = AF_UNIX;
    // The path must be shorter than sun_path so its terminating NUL fits, and the copy includes
    // that NUL.
    if (path.size() >= sizeof(sa->sun_path)) {
        return false;
    }
    std::memcpy(sa->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A blocked recv or send on fd then fails with a time-out error after the given seconds.
void SetTimeouts(int fd, int seconds)
{
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

}  // namespace

ControlSocket::~ControlSocket()
{
    Stop();
}

bool ControlSocket::Start(const std::string &path, Handler handler, std::string *error)
{
    sockaddr_un sa{};
    if (!MakeAddress(path, &sa)) {
        *error = "control socket path too long: " + path;
        return false;
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || pipe2(wakePipe_, O_CLOEXEC) != 0) {
        *error = "control socket: " + ErrnoText();
        return false;
    }
    // Removes a socket file left by an earlier run, since bind fails on an existing path. On
    // failure here, opened descriptors stay set and Stop closes them.
    unlink(path.c_str());
    if (bind(listenFd_, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) != 0 ||
        listen(listenFd_, 8) != 0) {
        *error = "control socket " + path + ": " + ErrnoText();
        return false;
    }
    path_ = path;
    handler_ = std::move(handler);
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void ControlSocket::Stop()
{
    if (thread_.joinable()) {
        // The byte makes the pipe readable, which ends Loop's poll.
        const char c = 'x';
        (void)!write(wakePipe_[1], &c, 1);
        thread_.join();
    }
    // Descriptors go back to -1 and the path is cleared, so the destructor's call after an
    // explicit Stop does nothing more.
    for (int *fd : {&listenFd_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    if (!path_.empty()) {
        unlink(path_.c_str());
        path_.clear();
    }
}

void ControlSocket::Loop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake pipe is checked before accepting, so a stop request wins over a pending client.
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Clients are served one after another on this thread; the two-second time-outs
                // bound how long one client can hold up the next.
                Serve(fd);
                close(fd);
            }
        }
    }
}

void ControlSocket::Serve(int fd)
{
    // A stuck control client costs at most the time-out, never the service.
    SetTimeouts(fd, 2);
    std::string line;
    char buf[4096];
    // Reads until a newline arrives, the client ends or fails, or kMaxLine bytes are buffered.
    // Shorter text without a newline is still taken as the command, and anything after the first
    // newline is dropped.
    while (line.size() < kMaxLine && line.find('\n') == std::string::npos) {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        line.append(buf, static_cast<size_t>(n));
    }
    const size_t nl = line.find('\n');
    if (nl == std::string::npos && line.size() >= kMaxLine) {
        devnet::SendAll(fd, "error: command too long\n", 24);
        return;
    }
    if (nl != std::string::npos) {
        line.resize(nl);
    }
    std::string answer = handler_(line);
    // An empty answer still sends a newline.
    if (answer.empty() || answer.back() != '\n') {
        answer += '\n';
    }
    devnet::SendAll(fd, answer.data(), answer.size());
}

bool ControlRequest(const std::string &path, const std::string &line, std::string *answer)
{
    sockaddr_un sa{};
    if (!MakeAddress(path, &sa)) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    SetTimeouts(fd, 10);
    bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) == 0;
    const std::string request = line + "\n";
    ok = ok && devnet::SendAll(fd, request.data(), request.size());
    answer->clear();
    char buf[4096];
    // The answer ends when the server closes. A receive error, including the ten-second time-out,
    // fails the request and leaves any partial text in answer.
    while (ok) {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
        }
        if (n <= 0) {
            break;
        }
        answer->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

}  // namespace camsvc

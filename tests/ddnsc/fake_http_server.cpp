#include "fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ddnsc_test {

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler))
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
        listen(listenFd_, 8) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr *>(&sa), &len) != 0 ||
        pipe2(stopPipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("fake HTTP server: cannot listen");
    }
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Run(); });
}

FakeHttpServer::~FakeHttpServer()
{
    const char c = 'x';
    (void)!write(stopPipe_[1], &c, 1);
    thread_.join();
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::vector<std::string> FakeHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

void FakeHttpServer::Run()
{
    for (;;) {
        pollfd pfd[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(pfd, 2, -1) < 0) {
            continue;
        }
        if (pfd[1].revents != 0) {
            return;
        }
        const int conn = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) {
            Serve(conn);
            close(conn);
        }
    }
}

// Waits for the connection to become readable; true when the server is stopping
// or the wait failed.
bool FakeHttpServer::Stopping(int conn)
{
    pollfd pfd[2] = {{conn, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    return poll(pfd, 2, 5000) <= 0 || pfd[1].revents != 0;
}

std::string FakeHttpServer::ReadRequest(int conn)
{
    std::string req;
    char buf[2048];
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 64 * 1024) {
        if (Stopping(conn)) {
            break;
        }
        const ssize_t n = recv(conn, buf, sizeof(buf), 0);
        if (n <= 0) {
            break;
        }
        req.append(buf, static_cast<size_t>(n));
    }
    return req;
}

void FakeHttpServer::Serve(int conn)
{
    const std::string req = ReadRequest(conn);
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        index = requests_.size();
        requests_.push_back(req);
    }
    const Reply reply = handler_(req, index);
    if (reply.mode == Reply::Mode::Hang) {
        // Keep the connection open without a word until the client closes it.
        char buf[256];
        while (!Stopping(conn) && recv(conn, buf, sizeof(buf), 0) > 0) {
        }
        return;
    }
    size_t sent = 0;
    while (sent < reply.body.size()) {
        const ssize_t n = send(conn, reply.body.data() + sent, reply.body.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
}

}  // namespace ddnsc_test

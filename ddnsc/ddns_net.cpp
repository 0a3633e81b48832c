/*
 * Implements the updater's IPv4 TCP client. Names resolve through getaddrinfo to the first IPv4
 * answer. A connection opens with a non-blocking connect, whose completion poll waits for up to
 * the time-out, and the socket is then handed back in blocking mode. Sending and receiving each
 * fix one deadline per call on a steady clock, and poll waits before every non-blocking send or
 * recv, so a single call cannot outlast its time-out.
 */
#include "ddns_net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, never negative.
int MsLeft(Clock::time_point deadline)
{
    // The steady clock keeps wall-clock changes from moving a deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamping to 0 matters because poll treats a negative time-out as an endless wait; an expired
    // deadline instead makes poll return at once.
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point DeadlineIn(int timeoutMs)
{
    // A time-out of zero or below gives a deadline of now, so the first wait only checks what is
    // already pending.
    return Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

// Waits for events on sock until the deadline; poll has no FD_SETSIZE limit.
// Returns the received events, 0 on time-out, -1 on error.
int WaitFor(int sock, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd pfd{sock, events, 0};
        // The time left is recomputed after each EINTR, so retries never stretch the total wait
        // past the deadline.
        const int r = poll(&pfd, 1, MsLeft(deadline));
        if (r > 0) {
            // revents may hold POLLERR or POLLHUP instead of the asked-for event. Callers treat
            // any positive value as ready and let send, recv or SO_ERROR report the failure.
            return pfd.revents;
        }
        if (r == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

bool SetBlocking(int sock, bool blocking)
{
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(sock, F_SETFL, wanted) == 0;
}

// First IPv4 address of host; numeric addresses are accepted as they are.
bool ResolveIpv4(const char *host, in_addr *out)
{
    if (host == nullptr || host[0] == '\0') {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        return false;
    }
    bool ok = false;
    // Family and length are checked before ai_addr is read as a sockaddr_in.
    if (res->ai_family == AF_INET && res->ai_addrlen >= sizeof(sockaddr_in)) {
        *out = reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr;
        ok = true;
    }
    freeaddrinfo(res);
    return ok;
}

}  // namespace

extern "C" int get_host_ip(const char *host, char *ip, size_t size)
{
    in_addr addr{};
    if (ip == nullptr || size < INET_ADDRSTRLEN || !ResolveIpv4(host, &addr)) {
        return -1;
    }
    // size is at least INET_ADDRSTRLEN, which is room for any dotted IPv4 address, so inet_ntop
    // has enough space.
    return inet_ntop(AF_INET, &addr, ip, static_cast<socklen_t>(size)) != nullptr ? 0 : -1;
}

extern "C" int ddns_socket_connect(const char *host, int port, int timeoutMs, int *sock)
{
    if (host == nullptr || sock == nullptr || port <= 0 || port > 65535) {
        return -1;
    }
    *sock = -1;
    char ip[DDNS_IP_SIZE] = {0};
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (get_host_ip(host, ip, sizeof(ip)) == 0) {
        inet_pton(AF_INET, ip, &sa.sin_addr);
    } else if (inet_pton(AF_INET, host, &sa.sin_addr) != 1) {
        printf("ddns_socket_connect: cannot resolve %s\n", host);
        return -1;
    }
    const int fd = ddns_open_tcp(reinterpret_cast<const sockaddr *>(&sa), sizeof(sa), timeoutMs);
    if (fd < 0) {
        return -1;
    }
    *sock = fd;
    return 0;
}

extern "C" int ddns_open_tcp(const struct sockaddr *addr, socklen_t len, int timeoutMs)
{
    if (addr == nullptr) {
        return -1;
    }
    // SOCK_CLOEXEC keeps the descriptor out of programs started through exec.
    const int fd = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (!SetBlocking(fd, false)) {
        close(fd);
        return -1;
    }
    // On a non-blocking socket, connect usually answers EINPROGRESS. Writability then marks
    // completion, and SO_ERROR gives the real outcome, such as a refused connection.
    if (connect(fd, addr, len) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        const int ev = WaitFor(fd, POLLOUT, DeadlineIn(timeoutMs));
        int err = 0;
        socklen_t errLen = sizeof(err);
        // ev <= 0 covers both the time-out and a poll error.
        if (ev <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) {
            close(fd);
            return -1;
        }
    }
    if (!SetBlocking(fd, true)) {
        close(fd);
        return -1;
    }
    return fd;
}

extern "C" int ddns_data_request(int sock, const char *data, size_t len, int timeoutMs)
{
    if (sock < 0 || (data == nullptr && len > 0)) {
        return -1;
    }
    const auto deadline = DeadlineIn(timeoutMs);
    size_t sent = 0;
    while (sent < len) {
        const int ev = WaitFor(sock, POLLOUT, deadline);
        if (ev <= 0) {
            return -1;
        }
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. MSG_DONTWAIT
        // makes just this send non-blocking on the blocking socket, so it cannot stall past the
        // deadline.
        const ssize_t n = send(sock, data + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // Partial sends advance the offset: with len 100 and a first send of 60, the next call
            // sends the last 40 bytes from data + 60.
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            return -1;
        }
    }
    return 0;
}

extern "C" int ddns_data_response(int sock, char *buf, size_t size, int timeoutMs)
{
    if (buf == nullptr || size == 0) {
        return -1;
    }
    buf[0] = '\0';
    if (sock < 0) {
        return -1;
    }
    // One deadline for the whole answer, so that a peer trickling bytes cannot
    // hold the updater longer than a silent one.
    const auto deadline = DeadlineIn(timeoutMs);
    size_t held = 0;
    // The last byte of buf is kept for the NUL, so size 1 returns an empty string without
    // receiving.
    while (held + 1 < size) {
        const int ev = WaitFor(sock, POLLIN, deadline);
        if (ev <= 0) {
            break;
        }
        const ssize_t n = recv(sock, buf + held, size - 1 - held, MSG_DONTWAIT);
        if (n > 0) {
            held += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            // recv returning 0 means the peer closed, which ends the answer like an error does.
            break;
        }
    }
    buf[held] = '\0';
    return static_cast<int>(held);
}

extern "C" void ddns_socket_close(int sock)
{
    if (sock >= 0) {
        // A negative value is ignored, so the -1 left by a failed connect can be passed here.
        close(sock);
    }
}

extern "C" int ddns_check_host(const char *host, const char *ip)
{
    char resolved[DDNS_IP_SIZE] = {0};
    if (ip == nullptr || get_host_ip(host, resolved, sizeof(resolved)) != 0) {
        return -1;
    }
    return std::strcmp(resolved, ip) == 0 ? 0 : -1;
}

/*
 * Answers LAN search probes on a UDP port. Open binds a non-blocking datagram socket on every
 * address, creates an eventfd and starts Run on its own thread. Run waits on both descriptors and
 * answers each matching probe with the uid and session port most recently given to SetIdentity,
 * which it reads under mu_. The destructor signals the eventfd to end Run and joins the thread.
 */
#include "lan_search.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "orb/av_wire.h"

namespace orbav {

std::unique_ptr<LanSearch> LanSearch::Open(uint16_t port)
{
    vr::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    vr::UniqueFd wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!sock || !wake) {
        return nullptr;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(sock.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) != 0) {
        return nullptr;
    }
    std::unique_ptr<LanSearch> s(new LanSearch(std::move(sock), std::move(wake)));
    try {
        s->thread_ = std::thread(&LanSearch::Run, s.get());
    } catch (const std::exception &) {
        // Returning drops s. Its destructor signals the eventfd, and since the thread was never
        // started there is nothing to join.
        return nullptr;
    }
    return s;
}

LanSearch::~LanSearch()
{
    const uint64_t one = 1;
    (void)!write(wake_.Get(), &one, sizeof(one));
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LanSearch::SetIdentity(const std::string &uid, uint16_t sessionPort)
{
    std::lock_guard<std::mutex> lk(mu_);
    uid_ = uid;
    sessionPort_ = sessionPort;
}

void LanSearch::Run()
{
    pollfd fds[2] = {{sock_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    for (;;) {
        // A timeout of -1 waits without limit. A poll interrupted by a signal is retried, and any
        // other error ends the thread.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake descriptor is checked first, so a stop request wins over datagrams still
        // waiting.
        if (fds[1].revents != 0) {
            return;
        }
        // Every datagram waiting, each answered or ignored on its own.
        for (;;) {
            // One byte longer than a record, so an oversized datagram arrives with more than
            // kRecordSize bytes instead of being cut to exactly a record's size.
            uint8_t in[search::kRecordSize + 1];
            sockaddr_storage from{};
            socklen_t fromLen = sizeof(from);
            const ssize_t n =
                recvfrom(sock_.Get(), in, sizeof(in), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 0) {
                // The socket is non-blocking, so a drained queue (or any receive error) ends this
                // inner loop and returns to poll.
                break;
            }
            search::Record probe;
            if (!search::Decode(in, static_cast<size_t>(n), &probe) || probe.magic != search::kProbeMagic) {
                continue;
            }
            search::Record answer;
            answer.magic = search::kAnswerMagic;
            {
                std::lock_guard<std::mutex> lk(mu_);
                // Nothing is answered until SetIdentity has given a uid. A probe with an empty uid
                // matches any device; otherwise the uids must be equal.
                if (uid_.empty() || (probe.uid[0] != '\0' && uid_ != probe.uid)) {
                    continue;
                }
                answer.port = sessionPort_;
                // At most kUidField - 1 bytes are copied, so a uid longer than the field is cut
                // short.
                std::memcpy(answer.uid, uid_.data(), std::min(uid_.size(), search::kUidField - 1));
            }
            uint8_t out[search::kRecordSize];
            search::Encode(answer, out);
            (void)sendto(sock_.Get(), out, sizeof(out), MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr *>(&from), fromLen);
        }
    }
}

}  // namespace orbav

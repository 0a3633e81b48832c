// A tiny HTTP server on 127.0.0.1 for the ddnsc tests. It plays an address-check
// service or an update server: records every request and answers as the test's
// handler says, one connection at a time (ddnsc talks to one server at a time).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ddnsc_test {

struct Reply {
    enum class Mode {
        Answer,  // send body (possibly empty), then close
        Hang,    // accept and read, never answer; wait until the client gives up
    };
    Mode mode = Mode::Answer;
    std::string body;

    static Reply Text(std::string b) { return {Mode::Answer, std::move(b)}; }
    static Reply Silent() { return {Mode::Hang, {}}; }
};

// Called for each request with the request text and its 0-based number at this server.
using Handler = std::function<Reply(const std::string &request, size_t index)>;

class FakeHttpServer {
public:
    explicit FakeHttpServer(Handler handler);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    uint16_t port() const { return port_; }
    std::vector<std::string> Requests() const;

private:
    void Run();
    void Serve(int conn);
    // Reads one request head (up to the blank line); anything sent with it is kept.
    std::string ReadRequest(int conn);
    bool Stopping(int conn);

    Handler handler_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    mutable std::mutex mu_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The same reply to every request.
inline Handler Always(Reply r)
{
    return [r](const std::string &, size_t) { return r; };
}

// Replies in turn; the last one repeats.
inline Handler InTurn(std::vector<Reply> replies)
{
    return [replies](const std::string &, size_t i) { return replies[std::min(i, replies.size() - 1)]; };
}

}  // namespace ddnsc_test

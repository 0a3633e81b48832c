// The control interface of camsvc: a UNIX stream socket that takes one line of
// command per connection and answers with text, and the client side used by
// "camsvc ctl".
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace camsvc {

class ControlSocket {
public:
    static constexpr size_t kMaxLine = size_t{64} * 1024;

    using Handler = std::function<std::string(const std::string &line)>;

    ControlSocket() = default;
    ~ControlSocket();
    ControlSocket(const ControlSocket &) = delete;
    ControlSocket &operator=(const ControlSocket &) = delete;

    // Binds path (replacing a stale socket) and serves it on a thread.
    bool Start(const std::string &path, Handler handler, std::string *error);
    void Stop();

private:
    void Loop();
    void Serve(int fd);

    std::string path_;
    Handler handler_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
};

// Sends one command line and returns the answer; false when the socket is not reachable.
bool ControlRequest(const std::string &path, const std::string &line, std::string *answer);

}  // namespace camsvc

// Fixtures for tests that run the system's real programs: a temporary
// directory, free loopback ports and child processes with captured output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vrtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh directory below $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const fs::path &path() const { return path_; }
    // Path of rel inside the directory; its parent directories are created.
    fs::path Make(const std::string &rel) const;

private:
    fs::path path_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeTcpPort();
// A UDP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeUdpPort();

// Where the build puts its programs and shared libraries, and the test data.
fs::path BinPath(const std::string &program);
fs::path LibPath(const std::string &library);
fs::path DataPath(const std::string &file);

std::string ReadFile(const fs::path &file);
void WriteFile(const fs::path &file, const std::string &content);

// Polls cond every 10 ms until it holds or the time is up; returns its last value.
template <typename Cond>
bool WaitUntil(Cond cond, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return cond();
        }
        struct timespec ts {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

// A child process whose standard output and error go to a log file.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Starts argv[0] (a path) with the current environment plus env.
    // Returns false when the program could not be started.
    bool Start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
               const fs::path &logFile);

    pid_t pid() const { return pid_; }
    bool running();
    std::string Output() const;
    // Waits until the output contains text; false on time-out or early exit.
    bool WaitForOutput(const std::string &text, std::chrono::milliseconds timeout = 10s);
    // Number of times text occurs in the output so far.
    size_t CountOutput(const std::string &text) const;

    void Signal(int sig);
    // Waits for the end; returns the exit status, 128+signal for a signal, or -1 on time-out.
    int Wait(std::chrono::milliseconds timeout = 10s);
    // SIGTERM, a grace period, then SIGKILL. Returns what Wait returns.
    int Stop(std::chrono::milliseconds grace = 5s);

private:
    pid_t pid_ = -1;
    int status_ = -1;
    fs::path log_;
};

}  // namespace vrtest

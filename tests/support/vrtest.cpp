/*
 * Implements the test fixtures. A temporary directory is made with mkdtemp and removed recursively
 * on destruction. Free loopback ports are found by probing, paths are rooted at build-time
 * directories, and whole files are read and written. Process shares pid_ and status_ across its
 * methods: Start sets pid_, running() reaps the child and moves its result into status_, and Wait
 * and Stop poll running() through WaitUntil. Output rereads the log on every call, so
 * WaitForOutput and CountOutput see whatever the child has written so far.
 */
#include "vrtest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vrtest {

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    // mkdtemp needs a writable, NUL-terminated buffer ending in XXXXXX. An empty TMPDIR falls back
    // to /tmp.
    std::string tmpl = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vrtest.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    fs::remove_all(path_, ec);
}

fs::path TempDir::Make(const std::string &rel) const
{
    fs::path p = path_ / rel;
    // Only the parents are created, never p itself: Make("a/b/c.txt") creates a/b and returns the
    // path to c.txt.
    fs::create_directories(p.parent_path());
    return p;
}

static uint16_t FreePort(int type)
{
    int fd = socket(AF_INET, type, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and getsockname reads the choice back. Closing the socket
    // releases the port, so another process may take it before the test binds it.
    sa.sin_port = 0;
    socklen_t len = sizeof(sa);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        close(fd);
        throw std::runtime_error("bind failed");
    }
    close(fd);
    return ntohs(sa.sin_port);
}

uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }
uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }

fs::path BinPath(const std::string &program) { return fs::path(VRTEST_BIN_DIR) / program; }
fs::path LibPath(const std::string &library) { return fs::path(VRTEST_LIB_DIR) / library; }
fs::path DataPath(const std::string &file) { return fs::path(VRTEST_DATA_DIR) / file; }

std::string ReadFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    // A missing file gives an empty string.
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path &file, const std::string &content)
{
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

Process::~Process()
{
    if (pid_ > 0) {
        // A child still running when the object dies gets SIGTERM and two seconds before SIGKILL.
        Stop(2s);
    }
}

bool Process::Start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                    const fs::path &logFile)
{
    if (argv.empty() || pid_ > 0) {
        return false;
    }
    log_ = logFile;
    std::vector<char *> args;
    for (const auto &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    // execv needs a null-terminated array. The pointers refer to argv's strings, which outlive the
    // call.
    args.push_back(nullptr);
    // Empty the log before the child exists, so that nobody reads an older run's lines.
    const int logFd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (logFd >= 0) {
        close(logFd);
    }

    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // O_APPEND keeps stdout and stderr writing at the shared end of the log instead of
        // overwriting each other.
        const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            close(devnull);
        }
        for (const auto &[k, v] : env) {
            // This changes only the child's environment, overriding inherited values of the same
            // name.
            setenv(k.c_str(), v.c_str(), 1);
        }
        execv(args[0], args.data());
        std::fprintf(stderr, "exec %s failed: %s\n", args[0], std::strerror(errno));
        // A failed exec still counts as a started process: Start has already returned true, and
        // Wait later reports 127.
        _exit(127);
    }
    pid_ = pid;
    // Clears the previous run's status.
    status_ = -1;
    return true;
}

bool Process::running()
{
    if (pid_ <= 0) {
        return false;
    }
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // A child killed by SIGTERM (15) is recorded as 128 + 15 = 143.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        pid_ = -1;
        return false;
    }
    return true;
}

std::string Process::Output() const { return ReadFile(log_); }

bool Process::WaitForOutput(const std::string &text, std::chrono::milliseconds timeout)
{
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeout);
}

size_t Process::CountOutput(const std::string &text) const
{
    const std::string out = Output();
    size_t n = 0;
    // The search resumes after each match, so matches never overlap: "aa" occurs once in "aaa".
    for (size_t pos = out.find(text); pos != std::string::npos; pos = out.find(text, pos + text.size())) {
        ++n;
    }
    return n;
}

void Process::Signal(int sig)
{
    if (pid_ > 0) {
        kill(pid_, sig);
    }
}

int Process::Wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) {
        return status_;
    }
    if (!WaitUntil([&] { return !running(); }, timeout)) {
        // On time-out the child keeps running and pid_ is kept, so Stop can escalate.
        return -1;
    }
    return status_;
}

int Process::Stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0) {
        return status_;
    }
    Signal(SIGTERM);
    int st = Wait(grace);
    // pid_ > 0 separates a time-out from a child that has already been reaped.
    if (st == -1 && pid_ > 0) {
        Signal(SIGKILL);
        st = Wait(5s);
    }
    return st;
}

}  // namespace vrtest

// camsvc: the camera's main service as the servers see it through libdevnet.
//
//   camsvc [--media DIR] [--port N] [--fast] [--backlog BYTES] [--sndbuf BYTES]
//          [--record SECONDS [--record-format avi|264]]
//   camsvc ctl <command...>
//
// See README.md in this folder.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/vr_path.h"
#include "control_socket.h"
#include "ini/vr_ini.h"
#include "media.h"
#include "sd_recording.h"
#include "service.h"
#include "stream_engine.h"

namespace {

void Usage()
{
    std::printf(
        "usage: camsvc [--media DIR] [--port N] [--fast] [--backlog BYTES] [--sndbuf BYTES]\n"
        "              [--record SECONDS [--record-format avi|264]]\n"
        "       camsvc ctl <command...>   (camsvc ctl help lists the commands)\n");
}

bool FileExists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The samples of the source tree when run from a build tree
// (build/<preset>/bin/camsvc), else <IPC root>/media.
std::string DefaultMediaDir(const std::string &root)
{
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it. Three levels above the bin
    // directory is the source tree holding tests/data.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string dir(exe);
        dir = dir.substr(0, dir.rfind('/')) + "/../../../tests/data";
        // The directory counts only if it holds the main stream sample.
        if (FileExists(dir + "/stream_main.h264")) {
            return dir;
        }
    }
    return root + "/media";
}

uint16_t ConfiguredPort(const std::string &root)
{
    const std::string path = root + "/conf/config_net.ini";
    // Port 80 is used when the file or the key is missing and when the value is outside 1 to
    // 65535.
    int port = 80;
    if (sIniDict *dict = iniparser_load(path.c_str())) {
        port = ini_GetInt(dict, "netsvr:httpport", 80);
        ini_FreeDict(dict);
    }
    if (port <= 0 || port > 65535) {
        std::printf("camsvc: netsvr:httpport %d out of range, using 80\n", port);
        port = 80;
    }
    return static_cast<uint16_t>(port);
}

bool ParseSize(const char *text, long long lo, long long hi, long long *out)
{
    char *end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x400" is 1024. Trailing text or
    // a value outside lo to hi is rejected.
    const long long v = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

int RunControl(int argc, char **argv)
{
    std::string line;
    // The words after ctl are joined with single spaces into one command line.
    for (int i = 2; i < argc; ++i) {
        line += (i > 2 ? " " : "") + std::string(argv[i]);
    }
    std::string answer;
    const std::string path = camsvc::ControlPath(VR_IpcRoot());
    if (!camsvc::ControlRequest(path, line, &answer)) {
        (void)std::fprintf(stderr, "camsvc ctl: cannot reach %s\n", path.c_str());
        return 2;
    }
    (void)std::fputs(answer.c_str(), stdout);
    // Exit status is 0 when the answer begins with ok, 1 for any other answer and 2 when the
    // socket cannot be reached.
    return answer.compare(0, 2, "ok") == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    (void)setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) {
        return RunControl(argc, argv);
    }

    camsvc::ServiceOptions options;
    options.root = VR_IpcRoot();
    std::string mediaDir;
    // -1 means no --port was given, so the configuration file decides.
    long long port = -1;
    long long recordSeconds = 0;
    bool recordAvi = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long long v = 0;
        if (arg == "--media" && hasValue) {
            mediaDir = argv[++i];
        } else if (arg == "--port" && hasValue && ParseSize(argv[i + 1], 1, 65535, &port)) {
            ++i;
        } else if (arg == "--record" && hasValue && ParseSize(argv[i + 1], 1, 3600, &recordSeconds)) {
            ++i;
        } else if (arg == "--record-format" && hasValue &&
                   (std::strcmp(argv[i + 1], "avi") == 0 || std::strcmp(argv[i + 1], "264") == 0)) {
            recordAvi = std::strcmp(argv[++i], "avi") == 0;
        } else if (arg == "--fast") {
            options.fast = true;
        } else if (arg == "--backlog" && hasValue && ParseSize(argv[i + 1], 1024, 1ll << 30, &v)) {
            options.backlog = static_cast<size_t>(v);
            ++i;
        } else if (arg == "--sndbuf" && hasValue && ParseSize(argv[i + 1], 1024, 64ll << 20, &v)) {
            options.sendBuffer = static_cast<int>(v);
            ++i;
        } else {
            Usage();
            // --help exits 0; an unknown option or a bad value exits 2.
            return arg == "--help" ? 0 : 2;
        }
    }
    if (mediaDir.empty()) {
        mediaDir = DefaultMediaDir(options.root);
    }
    options.port = port > 0 ? static_cast<uint16_t>(port) : ConfiguredPort(options.root);

    // Every thread inherits the blocked signals; main waits for them.
    sigset_t stopSignals;
    // Blocking comes before Service and the recording loop start, which is what lets their threads
    // inherit the mask.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);

    camsvc::Media media;
    std::string error;
    if (!media.Load(mediaDir, &error)) {
        std::printf("camsvc: media: %s\n", error.c_str());
        return 1;
    }
    // Size, key frame interval and bit rate come from parsing each sample in Media::Load.
    for (size_t s = 0; s < camsvc::Media::kStreams; ++s) {
        const auto &v = media.video[s];
        std::printf("camsvc: stream %zu sample %s: %ux%u, %zu frames, key frame every %u, %u kbit/s\n", s,
                    v.file.c_str(), v.width, v.height, v.frames.size(), v.gop, v.kbps);
    }

    camsvc::Service service(options, media);
    if (!service.Start(&error)) {
        std::printf("camsvc: %s\n", error.c_str());
        return 1;
    }
    std::printf("camsvc: listening on 127.0.0.1:%u (IPC root %s%s)\n", service.port(), options.root.c_str(),
                options.fast ? ", fast" : "");
    std::printf("camsvc: frame clock epoch %lld us\n", static_cast<long long>(camsvc::FrameClockEpochUs()));

    camsvc::SdRecordingLoop recording;
    if (recordSeconds > 0) {
        // If recording cannot start, the already running service is stopped before exiting with
        // status 1.
        if (!recording.Start(options.root, mediaDir, static_cast<uint32_t>(recordSeconds), recordAvi, &error)) {
            std::printf("camsvc: recording: %s\n", error.c_str());
            service.Stop();
            return 1;
        }
        std::printf("camsvc: recording the main stream to %s/tmpfs/sd every %lld s\n", options.root.c_str(),
                    recordSeconds);
    }

    int sig = 0;
    // Retried until sigwait reports a signal; sig then holds the one received.
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    std::printf("camsvc: signal %d, stopping\n", sig);
    // Recording stops before the service, the reverse of the start order.
    recording.Stop();
    service.Stop();
    std::printf("camsvc: stopped\n");
    return 0;
}

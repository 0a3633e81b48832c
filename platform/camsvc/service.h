// The simulated camera service: accepts SDK logins on 127.0.0.1, answers their
// requests, streams the samples, keeps the settings and the user file, and
// takes commands from the control socket.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "activity.h"
#include "camera_clock.h"
#include "connection.h"
#include "control_socket.h"
#include "devnet_wire.h"
#include "faults.h"
#include "media.h"
#include "record_store.h"
#include "stream_engine.h"
#include "users.h"

namespace camsvc {

struct ServiceOptions {
    std::string root;           // the IPC root
    uint16_t port = 80;         // TCP port on 127.0.0.1
    bool fast = false;          // frames without real-time pacing (benchmarks)
    size_t backlog = 4u << 20;  // bytes a client may leave unread before it is cut off
    int sendBuffer = 0;         // SO_SNDBUF of client sockets, 0 = system default
    size_t maxClients = 64;
};

class Service {
public:
    Service(ServiceOptions options, const Media &media);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    bool Start(std::string *error);
    void Stop();
    uint16_t port() const { return options_.port; }

    // One control command; the answer begins with "ok" or "error".
    std::string Control(const std::string &line);

private:
    struct Client {
        std::shared_ptr<Connection> conn;
        std::thread reader;
        std::thread writer;
        std::atomic<bool> done{false};  // the reader has finished
        std::atomic<bool> writerDone{false};
        std::chrono::steady_clock::time_point doneAt;  // written before done
        // Guarded by Service::mutex_.
        bool loggedIn = false;
        std::string user;
        bool streaming = false;
        uint32_t stream = 0;
        uint8_t content = 0;
    };

    // service.cpp: connections
    void AcceptLoop();
    void ReaderLoop(Client &c);
    void OnClientGone(Client &c);
    void Reap(bool all);
    void StopStreaming(Client &c);

    // service_requests.cpp: one handler per request type
    void Handle(Client &c, const devnet::Header &h, const uint8_t *body);
    void Login(Client &c, const devnet::Header &h, const uint8_t *body);
    void StartStream(Client &c, const devnet::Header &h, const uint8_t *body);
    int32_t KeyFrame(const uint8_t *body, uint32_t len);
    void Snap(Client &c, const devnet::Header &h, const uint8_t *body);
    int32_t VoiceStart(Client &c, const uint8_t *body, uint32_t len);
    int32_t VoiceStop(Client &c);
    int32_t VoiceData(Client &c, const uint8_t *body, uint32_t len);
    void ReleaseVoice(uint32_t clientId);
    int32_t Ptz(const uint8_t *body, uint32_t len);
    int32_t Upgrade(const uint8_t *body, uint32_t len);

    // service_config.cpp: configuration records and their effects
    int32_t GetRecord(uint32_t code, const uint8_t *in, uint32_t size, std::vector<uint8_t> *out,
                      bool control);
    int32_t SetRecord(uint32_t code, const uint8_t *data, uint32_t size);
    int32_t SetVideo(const RecordSpec &spec, uint32_t key, const uint8_t *data);
    int32_t SetTime(const uint8_t *data, uint32_t size, bool textOnly);
    int32_t Action(uint32_t code, const uint8_t *data, uint32_t size);
    void ApplyStreamParams(uint32_t stream);

    // service_control.cpp: the control interface
    std::string StateText();
    std::string ControlAlarm(uint32_t type);
    std::string ControlGet(const std::vector<std::string> &args);
    std::string ControlSet(const std::vector<std::string> &args);
    std::string ControlFail(const std::vector<std::string> &args);

    ServiceOptions options_;
    const Media &media_;
    RecordStore store_;
    UserTable users_;
    CameraClock clock_;
    Faults faults_;
    Activity activity_;
    std::array<std::unique_ptr<StreamEngine>, Media::kStreams> engines_;
    std::mutex paramsMutex_;
    std::array<StreamEngine::Params, Media::kStreams> params_;
    std::array<std::string, Media::kStreams> paramNotes_;
    ControlSocket control_;

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread acceptThread_;
    std::atomic<bool> stalled_{false};

    std::mutex mutex_;  // clients_ and the guarded fields of every client
    std::list<std::unique_ptr<Client>> clients_;
    uint32_t nextClientId_ = 1;
    uint64_t loginsTotal_ = 0;

    std::mutex voiceMutex_;  // the speaker: one client at a time
    uint32_t voiceOwner_ = 0;
    uint32_t voiceCodec_ = 0;
    int voiceFd_ = -1;
    uint64_t voicePackets_ = 0;
    uint64_t voiceBytes_ = 0;
    uint64_t voiceSessions_ = 0;
};

// Where the speaker's output, the state file and the control socket live.
std::string SpeakerPath(const std::string &root);
std::string StatePath(const std::string &root);
std::string ControlPath(const std::string &root);

}  // namespace camsvc

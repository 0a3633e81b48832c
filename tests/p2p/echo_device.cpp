// A small device for end-to-end tests of the client side: it hosts libp2papi
// on the P2PT transport the way linksvr does, checks logins, echoes every other
// request (body back, status = command code) and streams numbered frames on
// channel 2 between the live start and stop commands.
//
// usage: p2p_echo_device ADDR UID KEY USER PASSWORD
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmd/media.h"
#include "cmd/p2p_cmd.h"
#include "libp2papi.h"
#include "p2p_client.h"
#include "p2pt.h"

namespace {

// Total frame size, media head included; the payload length in the head is what is left after it.
constexpr uint32_t kFrameBytes = 1000;

// Set only by the signal handler; main polls it to know when to stop.
volatile sig_atomic_t g_exit = 0;
// Base64 of "USER:PASSWORD", computed once in main before listening starts and only read by
// session threads.
std::string g_loginText;

void OnSignal(int) { g_exit = 1; }

void Stream(int handle, const std::atomic<bool> *stop)
{
    std::vector<uint8_t> frame(kFrameBytes, 0);
    for (uint32_t n = 0; !*stop; ++n) {
        // Magic, payload length, a counter that steps by 40 per frame and a zero word; the rest of
        // the frame stays zero.
        const uint32_t head[4] = {VR_MEDIA_MAGIC_VIDEO, kFrameBytes - VR_MEDIA_HEAD_SIZE, n * 40, 0};
        std::memcpy(frame.data(), head, sizeof(head));
        const int rc = VR_P2P_WriteFrame(handle, VR_P2P_CHN_LIVE, frame.data(), kFrameBytes);
        // A frame refused with BUFFER_FULL is skipped, not retried; any other error ends the
        // stream.
        if (rc != VR_P2P_OK && rc != VR_P2P_ERR_BUFFER_FULL) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

void Serve(int handle)
{
    std::printf("session %d open\n", handle);
    // Starts true so stopStream is harmless before any stream has run.
    std::atomic<bool> stop{true};
    std::thread streamer;
    auto stopStream = [&] {
        stop = true;
        if (streamer.joinable()) {
            streamer.join();
        }
    };
    std::vector<uint8_t> buf(VR_P2P_REQ_BUF_SIZE);
    for (;;) {
        // Zeroing before each read means text in a body always has a NUL after it, which the login
        // strcmp relies on.
        std::fill(buf.begin(), buf.end(), 0);
        const int rc = VR_P2P_Cmd_ReadRequest(handle, 0, buf.data());
        // No request yet: polls again at once.
        if (rc == VR_P2P_ERR_NO_DATA) {
            continue;
        }
        // Any other error means the session is over; the loop ends and cleans up.
        if (rc != VR_P2P_OK) {
            break;
        }
        VR_P2P_REQ_HEAD_S head;
        std::memcpy(&head, buf.data(), sizeof(head));
        const uint8_t *body = buf.data() + VR_P2P_REQ_HEAD_SIZE;
        std::printf("request 0x%X len %u\n", head.u32Type, head.u32Len);
        if (head.u32Type == VR_P2P_LOGIN) {
            // The first 4 body bytes precede the login text, so the comparison starts after them;
            // a body of 4 bytes or fewer is a failed login.
            const bool ok = head.u32Len > 4 && std::strcmp(reinterpret_cast<const char *>(body + 4),
                                                           g_loginText.c_str()) == 0;
            // A wrong login only gets status -1; the session stays open.
            VR_P2P_Cmd_Response(handle, 0, VR_P2P_LOGIN, nullptr, 0, ok ? 0 : -1);
        } else if (head.u32Type == VR_P2P_LIVE_START) {
            // A second live start replaces the running streamer, so a session never has two.
            stopStream();
            stop = false;
            streamer = std::thread(Stream, handle, &stop);
            const uint32_t reply[4] = {0, 1920, 1080, 1};
            VR_P2P_Cmd_Response(handle, 0, VR_P2P_LIVE_START, reply, sizeof(reply), 0);
        } else if (head.u32Type == VR_P2P_LIVE_STOP) {
            stopStream();
            VR_P2P_Cmd_Response(handle, 0, VR_P2P_LIVE_STOP, nullptr, 0, 0);
        } else {
            // Every other request is echoed: same code, same body, and the code as status.
            VR_P2P_Cmd_Response(handle, 0, head.u32Type, body, head.u32Len, static_cast<int>(head.u32Type));
        }
    }
    // The streamer is joined before the session is closed, so no frame is written to a closed
    // handle.
    stopStream();
    VR_P2P_CloseSession(handle, 0);
    std::printf("session %d closed\n", handle);
}

int OnSession(int handle, void *)
{
    // Each session is served on its own detached thread so the callback returns at once; returning
    // 0 accepts the session.
    std::thread(Serve, handle).detach();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ADDR UID KEY USER PASSWORD\n", argv[0]);
        return 1;
    }
    const std::string joined = std::string(argv[4]) + ":" + argv[5];
    // The expected login text is built the same way the client library builds its login body.
    g_loginText = vr::client::Base64Encode(joined.data(), joined.size());
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    // A write to a connection the peer has closed then returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    VR_P2P_INIT_PARAM_S init{};
    std::snprintf(init.szSvrAddr, sizeof(init.szSvrAddr), "%s", argv[1]);
    init.u32Flag = 1;
    VR_P2P_LISTEN_PARAM_S listen{};
    std::snprintf(listen.szUID, sizeof(listen.szUID), "%s", argv[2]);
    std::snprintf(listen.szCrcKey, sizeof(listen.szCrcKey), "%s", argv[3]);
    int rc;
    // The chain stops at the first failing call and keeps its code; the callback is set before
    // listening starts, so the first session already has it.
    if ((rc = VR_P2P_Init(&init)) != 0 || (rc = VR_P2P_SetSessionCallBack(OnSession, nullptr)) != 0 ||
        (rc = VR_P2P_SessionListenStart(&listen, 4)) != 0) {
        std::printf("start failed (%d)\n", rc);
        return 1;
    }
    P2PT_NETWORK_S net{};
    P2PT_NetworkDetect(&net);
    // Prints the address actually bound, so the port is known even when ADDR asks for port 0.
    std::printf("listening on %s\n", net.szListenAddr);
    while (!g_exit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Listening stops before DeInit; the detached session threads are not joined.
    VR_P2P_SessionListenStop();
    VR_P2P_DeInit();
    std::puts("stopped");
    return 0;
}

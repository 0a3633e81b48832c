// linksvr: the P2P server of the camera.
#include <signal.h>

#include <cstdio>
#include <thread>

#include "core/svr_main.h"

int main()
{
    // The log is read line by line by whoever supervises the process.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    struct sigaction sa {};
    sa.sa_handler = VR_Svr_SignalHandler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);

    try {
        std::thread main(thread_SvrMain, nullptr);
        main.join();
    } catch (const std::system_error &) {
        puts("error in create thread !");
    }
    return 0;
}

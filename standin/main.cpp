// oru-server: the stand-in household server. See standin_server.h; settings come from the environment.

#include "standin/standin_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

int main()
{
    // Signals are taken by one thread with sigwait, so a SIGTERM saves through the normal path.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    const bool ignoreTerm = std::getenv("ORU_STANDIN_IGNORE_SIGTERM") != nullptr &&
                            std::string(std::getenv("ORU_STANDIN_IGNORE_SIGTERM")) == "1";
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    oru::standin::StandinServer server(oru::standin::StandinOptions::fromEnvironment());
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "oru-server: %s\n", error.c_str());
        return 1;
    }
    std::printf("oru-server: listening on http://127.0.0.1:%d\n", server.port());
    std::fflush(stdout);

    std::thread([&server, signals, ignoreTerm] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0)
                continue;
            // Lets tests see a server that must be killed.
            if (received == SIGTERM && ignoreTerm)
                continue;
            server.requestExit(0);
            return;
        }
    }).detach();

    const int code = server.waitForExitRequest();
    const int signal = server.exitSignal();
    server.stop();
    std::fflush(stdout);
    if (signal > 0) {
        std::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(signal);
    }
    std::_Exit(code);
}

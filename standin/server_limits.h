#pragma once

// Bounds on what one client may make the stand-in hold: sizes, times and connections.

#include <chrono>
#include <cstddef>

namespace oru::standin {

struct ServerLimits {
    std::size_t headBytes = 16 * 1024;               // request line and headers; more gets 431
    std::size_t bodyBytes = 64 * 1024 * 1024;        // one body; more gets 413
    std::size_t bodyBudgetBytes = 128 * 1024 * 1024; // all bodies held at once; more gets 503
    std::chrono::milliseconds headTimeout{10000}; // from the connection (or the last answer) to a whole head
    std::chrono::milliseconds idleTimeout{5000};  // between the bytes of a body
    std::chrono::milliseconds keepAlive{2000};    // an idle connection between requests
    std::chrono::milliseconds writeTimeout{5000};
    int connectionsPerClient = 64; // the oldest waiting one of that client makes room for a new one
    int maxConnections = 256;
    int workers = 16;
    int backlog = 512;
    int requestsPerConnection = 100;
};

} // namespace oru::standin

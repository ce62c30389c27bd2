#pragma once

// An httplib server whose connections wait in one front-door thread until a whole request (head and body)
// has arrived, within size and time bounds; only then does a worker take it. Slow or hostile clients hold a
// little memory, never a worker, so the probe is always answered.

#include "standin/server_limits.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace oru::standin {

class GuardedServer : public httplib::Server {
public:
    using Clock = std::function<std::int64_t()>; // monotonic milliseconds
    // A request refused before any handler saw it: method and target as far as they were read.
    using RefusalLog = std::function<void(const std::string& method, const std::string& target, int status)>;
    // An answer decided from the head alone (an unknown method, a missing sign-in): sent before a single
    // body byte is read, then the connection closes.
    struct HeadAnswer {
        int status = 400;
        std::string body; // JSON
        std::vector<std::pair<std::string, std::string>> headers;
    };
    using Headers = std::vector<std::pair<std::string, std::string>>; // names in lower case
    using HeadCheck = std::function<std::optional<HeadAnswer>(
        const std::string& method, const std::string& target, const Headers& headers)>;

    GuardedServer(ServerLimits limits, Clock clock, RefusalLog refused);
    ~GuardedServer() override;

    // Binds with address reuse (a TIME-WAIT port can be taken again) and without port sharing, and listens
    // with the configured queue.
    bool bindGuarded(const std::string& host, int port);
    // After stop(): closes every waiting connection and waits for the requests in flight.
    void shutdownGuarded();
    // Set before the first request; runs on the front-door thread.
    void setHeadCheck(HeadCheck check) { m_headCheck = std::move(check); }

private:
    struct Conn;
    class Queue;

    bool process_and_close_socket(socket_t sock) override;
    void loop();
    void admit(std::unique_ptr<Conn> conn, std::int64_t now);
    bool readSome(Conn& conn);
    bool progress(Conn& conn, std::int64_t now);
    bool acceptHead(Conn& conn, std::int64_t now);
    bool reserveBody(Conn& conn, std::size_t body, bool expectContinue, std::int64_t now);
    void pollWaiting(std::vector<pollfd>& fds, std::int64_t now);
    void handOver(std::unique_ptr<Conn> conn);
    bool waitsOn(Conn& conn, std::int64_t now);
    void refuse(Conn& conn, int status, const std::string& text, std::int64_t now);
    void refuseWith(Conn& conn, const HeadAnswer& answer, std::int64_t now);
    void serve(std::unique_ptr<Conn> conn, std::string request);
    void closeConn(Conn& conn);
    std::int64_t deadlineOf(const Conn& conn) const;
    void wake();

    ServerLimits m_limits;
    Clock m_clock;
    RefusalLog m_refused;
    HeadCheck m_headCheck;

    std::mutex m_mutex; // guards the fields up to m_stopping
    std::vector<std::unique_ptr<Conn>> m_incoming;
    std::map<std::string, int> m_perClient; // open connections by peer address
    int m_open = 0;
    std::size_t m_budgetUsed = 0;
    int m_busy = 0; // requests in workers
    std::condition_variable m_idle;
    bool m_stopping = false;

    std::vector<std::unique_ptr<Conn>> m_waiting; // front-door thread only
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::unique_ptr<httplib::ThreadPool> m_pool;
    std::thread m_thread;
};

} // namespace oru::standin

#include "standin/guarded_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace oru::standin {

namespace {

constexpr std::size_t kReadStep = 64 * 1024; // per connection and wake-up, so one flood can't starve the rest
constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr std::int64_t kLingerMs = 1000;
constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::string peerOf(int fd, int* port = nullptr)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        if (port)
            *port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        if (port)
            *port = ntohs(in->sin6_port);
    }
    return text;
}

// Sends everything within the time-out, on blocking or non-blocking sockets alike.
bool sendAll(int fd, const char* data, std::size_t size, std::int64_t timeoutMs)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, int(timeoutMs)) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

std::string lowerText(std::string text)
{
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string closingAnswer(int status, const std::string& body,
                          const std::vector<std::pair<std::string, std::string>>& headers)
{
    const char* reason = status == 400   ? "Bad Request"
                         : status == 401 ? "Unauthorized"
                         : status == 403 ? "Forbidden"
                         : status == 404 ? "Not Found"
                         : status == 405 ? "Method Not Allowed"
                         : status == 408 ? "Request Timeout"
                         : status == 411 ? "Length Required"
                         : status == 413 ? "Payload Too Large"
                         : status == 431 ? "Request Header Fields Too Large"
                         : status == 501 ? "Not Implemented"
                                         : "Service Unavailable";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n" + body;
    return out;
}

std::string errorAnswer(int status, const std::string& text, bool retryLater)
{
    std::vector<std::pair<std::string, std::string>> headers;
    if (retryLater)
        headers.emplace_back("Retry-After", "1");
    return closingAnswer(status, "{\"detail\":\"" + text + "\"}", headers);
}

// One whole request, already read by the front door; answers go straight to the socket.
class BufferedStream : public httplib::Stream {
public:
    BufferedStream(int fd, std::string request, std::int64_t writeTimeoutMs, bool swallowContinue)
        : m_fd(fd), m_request(std::move(request)), m_writeTimeoutMs(writeTimeoutMs),
          m_swallowContinue(swallowContinue)
    {}

    bool is_readable() const override { return m_at < m_request.size(); }
    bool is_writable() const override
    {
        pollfd p{m_fd, POLLOUT, 0};
        return ::poll(&p, 1, int(m_writeTimeoutMs)) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
    }
    ssize_t read(char* ptr, size_t size) override
    {
        const std::size_t n = std::min(size, m_request.size() - m_at);
        std::copy_n(m_request.data() + m_at, n, ptr);
        m_at += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        // The front door already let the client go on with its body.
        if (m_swallowContinue && std::string_view(ptr, size) == kContinue) {
            m_swallowContinue = false;
            return ssize_t(size);
        }
        return sendAll(m_fd, ptr, size, m_writeTimeoutMs) ? ssize_t(size) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = peerOf(m_fd, &port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        port = 0;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(addr.sin_port);
        }
    }
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
    std::string m_request;
    std::size_t m_at = 0;
    std::int64_t m_writeTimeoutMs;
    bool m_swallowContinue;
};

} // namespace

struct GuardedServer::Conn {
    int fd = -1;
    std::string peer;
    std::string buf;
    std::int64_t since = 0;    // the wait for this request began
    std::int64_t lastByte = 0; // of the body
    bool between = false;      // waiting for a further request on a kept connection
    bool recheck = false;      // holds bytes of a further request already
    std::size_t headEnd = 0;   // end of the head in buf; 0 while it is incomplete
    std::size_t need = 0;      // head and body bytes of the request
    std::size_t reserved = 0;  // body budget held
    bool continueSent = false;
    int served = 0;
    bool peerDone = false;  // the client sent its last byte
    bool lingering = false; // answered with an error, reading what is still coming before the close
    std::size_t drained = 0;
    std::string method;
    std::string target;
};

// Runs the accept loop's hand-over at once: the front door never blocks.
class GuardedServer::Queue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

GuardedServer::GuardedServer(ServerLimits limits, Clock clock, RefusalLog refused)
    : m_limits(limits), m_clock(std::move(clock)), m_refused(std::move(refused))
{
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    new_task_queue = [] { return new Queue; };
    // Address reuse lets a restart take a port whose last connection is in TIME-WAIT; no port sharing, so
    // nobody else can listen beside us and take half the connections.
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = fds[0];
        m_wakeWrite = fds[1];
    }
    m_pool = std::make_unique<httplib::ThreadPool>(std::size_t(std::max(1, m_limits.workers)));
    m_thread = std::thread([this] { loop(); });
}

GuardedServer::~GuardedServer()
{
    shutdownGuarded();
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

bool GuardedServer::bindGuarded(const std::string& host, int port)
{
    if (!bind_to_port(host, port))
        return false;
    // The library listens with a tiny queue; listening again only changes the queue's length.
    return ::listen(svr_sock_, m_limits.backlog) == 0;
}

void GuardedServer::shutdownGuarded()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_busy == 0; });
    }
    if (m_pool)
        m_pool->shutdown();
    std::lock_guard lock(m_mutex);
    for (auto& conn : m_incoming)
        ::close(conn->fd);
    m_incoming.clear();
}

void GuardedServer::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    setNonBlocking(sock);
    auto conn = std::make_unique<Conn>();
    conn->fd = sock;
    conn->peer = peerOf(sock);
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(sock);
            return false;
        }
        m_incoming.push_back(std::move(conn));
    }
    wake();
    return true;
}

void GuardedServer::admit(std::unique_ptr<Conn> conn, std::int64_t now)
{
    conn->since = now;
    if (conn->between) {
        m_waiting.push_back(std::move(conn));
        return;
    }
    bool room = false;
    {
        std::lock_guard lock(m_mutex);
        room = m_perClient[conn->peer] < m_limits.connectionsPerClient && m_open < m_limits.maxConnections;
    }
    if (!room) {
        // Make room by dropping the oldest connection that is still waiting for its request, of this client
        // when it is the one at its limit. Connections in a worker are never dropped.
        bool clientFull = false;
        {
            std::lock_guard lock(m_mutex);
            clientFull = m_perClient[conn->peer] >= m_limits.connectionsPerClient;
        }
        // Connections already answered with an error go first.
        auto oldest = m_waiting.end();
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (clientFull && (*it)->peer != conn->peer)
                continue;
            const auto rank = [](const Conn& c) { return std::make_pair(!c.lingering, c.since); };
            if (oldest == m_waiting.end() || rank(**it) < rank(**oldest))
                oldest = it;
        }
        if (oldest == m_waiting.end()) {
            const std::string answer = errorAnswer(503, "Oru Server is busy. Try again in a moment.", true);
            sendAll(conn->fd, answer.data(), answer.size(), 0);
            ::close(conn->fd);
            return;
        }
        closeConn(**oldest);
        m_waiting.erase(oldest);
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_perClient[conn->peer];
        ++m_open;
    }
    m_waiting.push_back(std::move(conn));
}

void GuardedServer::closeConn(Conn& conn)
{
    if (conn.fd < 0)
        return;
    ::close(conn.fd);
    conn.fd = -1;
    std::lock_guard lock(m_mutex);
    m_budgetUsed -= conn.reserved;
    conn.reserved = 0;
    if (--m_perClient[conn.peer] <= 0)
        m_perClient.erase(conn.peer);
    --m_open;
}

// False when the connection failed; an orderly end of sending sets peerDone.
bool GuardedServer::readSome(Conn& conn)
{
    char chunk[16 * 1024];
    std::size_t taken = 0;
    while (taken < kReadStep) {
        const ssize_t n = ::recv(conn.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            taken += std::size_t(n);
            if (conn.lingering) {
                conn.drained += std::size_t(n);
                if (conn.drained > kDrainBytes)
                    return false;
            } else {
                conn.buf.append(chunk, std::size_t(n));
                // Never hold more than the request can be; the rest waits in the kernel.
                const std::size_t cap = conn.headEnd ? conn.need : m_limits.headBytes + 4;
                if (conn.buf.size() > cap)
                    break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n == 0) {
            conn.peerDone = true;
            return !conn.lingering;
        }
        return false;
    }
    return true;
}

void GuardedServer::refuse(Conn& conn, int status, const std::string& text, std::int64_t now)
{
    HeadAnswer answer{status, "{\"detail\":\"" + text + "\"}", {}};
    if (status == 503)
        answer.headers.emplace_back("Retry-After", "1");
    refuseWith(conn, answer, now);
}

void GuardedServer::refuseWith(Conn& conn, const HeadAnswer& head, std::int64_t now)
{
    const std::string answer = closingAnswer(head.status, head.body, head.headers);
    sendAll(conn.fd, answer.data(), answer.size(), 0);
    if (m_refused)
        m_refused(conn.method, conn.target, head.status);
    // Stop sending, but read on a little: closing with unread bytes would reset the connection before the
    // client has read the answer.
    ::shutdown(conn.fd, SHUT_WR);
    conn.lingering = true;
    conn.since = now;
    conn.buf.clear();
    conn.buf.shrink_to_fit();
    std::lock_guard lock(m_mutex);
    m_budgetUsed -= conn.reserved;
    conn.reserved = 0;
}

namespace {

// What a request's header lines say about its body.
struct HeadFields {
    GuardedServer::Headers headers;
    std::optional<std::size_t> length;
    bool badLength = false; // a Content-Length that is not a number, or two that disagree
    bool chunked = false;
    bool expectContinue = false;
};

// The header lines of `head` from `at` on; stops at an unreadable Content-Length.
HeadFields readHeaderLines(const std::string& head, std::size_t at)
{
    HeadFields fields;
    while (at < head.size()) {
        auto next = head.find("\r\n", at);
        if (next == std::string::npos)
            next = head.size();
        const std::string line = head.substr(at, next - at);
        at = next + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lowerText(trimmed(line.substr(0, colon)));
        const std::string value = trimmed(line.substr(colon + 1));
        fields.headers.emplace_back(name, value);
        if (name == "content-length") {
            std::size_t n = 0;
            const bool digits =
                !value.empty() && value.size() <= 18 &&
                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits)
                n = std::stoull(value);
            if (!digits || (fields.length && *fields.length != n)) {
                fields.badLength = true;
                return fields;
            }
            fields.length = n;
        } else if (name == "transfer-encoding") {
            fields.chunked = true;
        } else if (name == "expect") {
            fields.expectContinue = lowerText(value) == "100-continue";
        }
    }
    return fields;
}

} // namespace

// Looks at what has arrived; true when the request is whole and may go to a worker.
bool GuardedServer::progress(Conn& conn, std::int64_t now)
{
    if (conn.lingering)
        return false;
    if (!conn.headEnd && !acceptHead(conn, now))
        return false;
    return conn.buf.size() >= conn.need;
}

// Once the head is whole: reads it, answers what it alone decides and holds room for the body. False while
// the head is still arriving and when the request was refused.
bool GuardedServer::acceptHead(Conn& conn, std::int64_t now)
{
    const auto end = conn.buf.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (conn.buf.size() > m_limits.headBytes)
            refuse(conn, 431, "The request head is too large.", now);
        return false;
    }
    conn.headEnd = end + 4;
    if (conn.headEnd > m_limits.headBytes) {
        refuse(conn, 431, "The request head is too large.", now);
        return false;
    }
    const std::string head = conn.buf.substr(0, end);
    const auto lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const auto space = first.find(' ');
    conn.method = first.substr(0, space);
    if (space != std::string::npos)
        conn.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    const HeadFields fields = readHeaderLines(head, lineEnd == std::string::npos ? head.size() : lineEnd + 2);
    if (fields.badLength) {
        refuse(conn, 400, "The request has an unreadable Content-Length.", now);
        return false;
    }
    if (fields.chunked) {
        refuse(conn, 411, "Send the body with a Content-Length.", now);
        return false;
    }
    // What the head alone decides (an unknown method, no sign-in) is answered before any body byte is
    // read or any room is held for it.
    if (m_headCheck) {
        if (const std::optional<HeadAnswer> early = m_headCheck(conn.method, conn.target, fields.headers)) {
            refuseWith(conn, *early, now);
            return false;
        }
    }
    return reserveBody(conn, fields.length.value_or(0), fields.expectContinue, now);
}

// Holds room for a body of `body` bytes in the budget all connections share, and tells a client that waits
// for leave to send it.
bool GuardedServer::reserveBody(Conn& conn, std::size_t body, bool expectContinue, std::int64_t now)
{
    if (body > m_limits.bodyBytes) {
        refuse(conn, 413, "The request body is too large.", now);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_budgetUsed + body > m_limits.bodyBudgetBytes) {
            conn.reserved = 0;
        } else {
            m_budgetUsed += body;
            conn.reserved = body;
        }
    }
    if (body > 0 && conn.reserved == 0) {
        refuse(conn, 503, "Oru Server is busy. Try again in a moment.", now);
        return false;
    }
    conn.need = conn.headEnd + body;
    conn.lastByte = now;
    if (expectContinue && conn.buf.size() < conn.need) {
        sendAll(conn.fd, kContinue, std::strlen(kContinue), 0);
        conn.continueSent = true;
    }
    return true;
}

std::int64_t GuardedServer::deadlineOf(const Conn& conn) const
{
    if (conn.lingering)
        return conn.since + kLingerMs;
    if (conn.headEnd)
        return conn.lastByte + m_limits.idleTimeout.count();
    if (conn.between && conn.buf.empty())
        return conn.since + m_limits.keepAlive.count();
    return conn.since + m_limits.headTimeout.count();
}

void GuardedServer::loop()
{
    std::vector<pollfd> fds;
    for (;;) {
        std::vector<std::unique_ptr<Conn>> incoming;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
            incoming.swap(m_incoming);
        }
        std::int64_t now = m_clock();
        for (auto& conn : incoming)
            admit(std::move(conn), now);

        pollWaiting(fds, now);
        now = m_clock();
        // Connections admitted above are at the end of m_waiting, in the order of fds.
        std::vector<std::unique_ptr<Conn>> keep;
        keep.reserve(m_waiting.size());
        for (std::size_t i = 0; i < m_waiting.size(); ++i) {
            auto& conn = m_waiting[i];
            bool alive = true;
            bool bytes = conn->recheck;
            conn->recheck = false;
            if (i + 1 < fds.size() && fds[i + 1].revents) {
                const std::size_t before = conn->buf.size();
                alive = readSome(*conn);
                bytes = bytes || conn->buf.size() > before;
            }
            if (alive && bytes) {
                if (conn->headEnd)
                    conn->lastByte = now;
                if (progress(*conn, now)) {
                    handOver(std::move(conn));
                    continue;
                }
            }
            if (!alive || !waitsOn(*conn, now)) {
                closeConn(*conn);
                continue;
            }
            keep.push_back(std::move(conn));
        }
        m_waiting.swap(keep);
    }
    for (auto& conn : m_waiting)
        closeConn(*conn);
    m_waiting.clear();
}

// Waits until a waiting connection has bytes, the first deadline comes or the front door is woken; `fds`
// holds the wake pipe, then the waiting connections in order.
void GuardedServer::pollWaiting(std::vector<pollfd>& fds, std::int64_t now)
{
    fds.assign(1, pollfd{m_wakeRead, POLLIN, 0});
    std::int64_t wait = 1000;
    for (const auto& conn : m_waiting) {
        fds.push_back(pollfd{conn->fd, POLLIN, 0});
        wait = std::min(wait, std::max<std::int64_t>(0, deadlineOf(*conn) - now));
    }
    ::poll(fds.data(), fds.size(), int(wait));
    if (fds[0].revents & POLLIN) {
        char drain[256];
        while (::read(m_wakeRead, drain, sizeof drain) > 0) {
        }
    }
}

// Gives a whole request to a worker, with the connection.
void GuardedServer::handOver(std::unique_ptr<Conn> conn)
{
    // The usual case, nothing after the request: hand the buffer over instead of copying it.
    std::string request;
    if (conn->buf.size() == conn->need) {
        request = std::move(conn->buf);
        conn->buf = std::string();
    } else {
        request = conn->buf.substr(0, conn->need);
        conn->buf.erase(0, conn->need);
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_busy;
    }
    m_pool->enqueue([this, c = conn.release(), r = std::move(request)]() mutable {
        serve(std::unique_ptr<Conn>(c), std::move(r));
    });
}

// Whether a connection whose request is not whole waits on; one past its deadline is refused or let go.
bool GuardedServer::waitsOn(Conn& conn, std::int64_t now)
{
    // A client that stopped sending before its request was whole gets no answer.
    if (conn.peerDone)
        return false;
    if (now >= deadlineOf(conn)) {
        if (conn.lingering || (conn.between && conn.buf.empty()))
            return false;
        refuse(conn, 408, "The request took too long to arrive.", now);
    }
    return true;
}

void GuardedServer::serve(std::unique_ptr<Conn> conn, std::string request)
{
    bool closed = false;
    bool last = conn->served + 1 >= m_limits.requestsPerConnection || conn->peerDone;
    {
        std::lock_guard lock(m_mutex);
        last = last || m_stopping;
    }
    bool ok = false;
    {
        BufferedStream stream(conn->fd, std::move(request), m_limits.writeTimeout.count(),
                              conn->continueSent);
        ok = process_request(stream, last, closed, nullptr);
    }
    {
        std::lock_guard lock(m_mutex);
        m_budgetUsed -= conn->reserved;
        conn->reserved = 0;
    }
    bool again = ok && !closed && !last;
    if (again) {
        conn->between = true;
        conn->headEnd = 0;
        conn->need = 0;
        conn->continueSent = false;
        conn->method.clear();
        conn->target.clear();
        ++conn->served;
        conn->recheck = !conn->buf.empty();
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            again = false;
        } else {
            m_incoming.push_back(std::move(conn));
        }
    }
    if (again) {
        wake();
    } else {
        ::shutdown(conn->fd, SHUT_RDWR);
        closeConn(*conn);
    }
    std::lock_guard lock(m_mutex);
    if (--m_busy == 0)
        m_idle.notify_all();
}

} // namespace oru::standin

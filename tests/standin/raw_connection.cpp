/*
 * Drives a single loopback TCP socket by hand, so a test controls the exact bytes sent and sees
 * how the server answers or hangs up. The constructor connects, and the two reading methods poll
 * against a deadline fixed on entry. They share m_pending, which holds bytes received but not yet
 * returned, so a later readAnswer() starts with what an earlier call left over. The static helpers
 * only parse an answer's text and touch no socket.
 */
#include "raw_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oru::test {

namespace {

// Stops at zero because poll() takes a negative timeout as a wait without end.
std::int64_t msLeft(std::chrono::steady_clock::time_point until)
{
    return std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
               .count());
}

std::string lowered(std::string text)
{
    // tolower() is defined only for unsigned char values and EOF, so a byte above 0x7F must not
    // reach it as a negative char.
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

RawConnection::RawConnection(int port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with an error; otherwise SIGPIPE
        // could end the test process. A partial write is normal, and the loop goes on with the
        // rest.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string RawConnection::readAnswer(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string got = std::move(m_pending);
    m_pending.clear();
    for (;;) {
        const auto headEnd = got.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // An interim 100 Continue is not the answer.
            if (status(got) == 100) {
                // Looks at the buffer again before polling, since the final answer may have
                // arrived in the same read.
                got.erase(0, headEnd + 4);
                continue;
            }
            const std::string length = header(got, "Content-Length");
            // A head of 100 bytes, the 4-byte blank line and a length of 20 give 124. If 130 bytes
            // have arrived, the last 6 go to m_pending for the next call.
            const std::size_t whole = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
            if (got.size() >= whole) {
                m_pending = got.substr(whole);
                got.resize(whole);
                return got;
            }
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(msLeft(until))) <= 0)
            return got;
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return got;
        got.append(chunk, std::size_t(n));
    }
}

bool RawConnection::closedByServer(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(msLeft(until))) <= 0)
            return false;
        char chunk[4096];
        // poll() also wakes for an end of stream, where recv() returns 0. An error such as a reset
        // counts as closed too.
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return true;
        m_pending.append(chunk, std::size_t(n));
    }
}

int RawConnection::status(const std::string& answer)
{
    // The prefix takes 9 characters and the code 3, hence at least 12.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

std::string RawConnection::header(const std::string& answer, const std::string& name)
{
    // Lowering keeps the length, so positions found here also fit the original answer, whose value
    // keeps its case.
    const std::string head = lowered(answer.substr(0, answer.find("\r\n\r\n")));
    const auto at = head.find("\r\n" + lowered(name) + ":");
    if (at == std::string::npos)
        return {};
    // Skips the line break (2), the name and the colon (1), then any spaces.
    const auto start = head.find_first_not_of(' ', at + name.size() + 3);
    const auto end = head.find("\r\n", start);
    return answer.substr(start, end - start);
}

std::string RawConnection::body(const std::string& answer)
{
    const auto headEnd = answer.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : answer.substr(headEnd + 4);
}

} // namespace oru::test

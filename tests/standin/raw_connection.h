#pragma once

// A bare TCP connection to the stand-in, for requests no ordinary client would send: broken bytes, huge
// heads, half-sent bodies, connections that just sit there. Every wait is bounded.

#include <chrono>
#include <string>
#include <string_view>

namespace oru::test {

class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_fd >= 0; }
    bool send(std::string_view bytes);
    // Reads one whole answer (head and Content-Length body); what arrived when the time is up otherwise.
    std::string readAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the server ends the connection within the time.
    bool closedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    static int status(const std::string& answer);
    static std::string header(const std::string& answer, const std::string& name); // "" when absent
    static std::string body(const std::string& answer);

private:
    int m_fd = -1;
    std::string m_pending;
};

} // namespace oru::test

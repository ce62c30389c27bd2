#pragma once

#include "app/client/http_answer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace oru {

// Reads one HTTP/1.1 answer from the bytes of its connection as they arrive: the status line, the headers
// and a body framed by its length, by chunks or by the end of the connection; interim answers are skipped.
// The head and the body each have a limit, so whatever answers can't make us hold more than that. No
// sockets and no timers here (the transport has those), so a fuzzer can drive it directly.
class HttpAnswerReader {
public:
    enum class State { reading, done, failed };
    struct Limits {
        std::int64_t headBytes = 64 * 1024; // status lines, headers and trailers together
        std::int64_t bodyBytes = 8 * 1024 * 1024;
    };

    // `headOnly`: the answer to HEAD, which ends after its head whatever its length says.
    explicit HttpAnswerReader(Limits limits, bool headOnly = false);

    // The next bytes of the connection. Whatever follows a complete answer is ignored.
    State feed(QByteArrayView bytes);
    // The peer closed the connection: an answer framed by the close is complete, any other is cut short.
    State close();

    State state() const { return m_state; }
    // The answer went over a limit (a failure of its own: never a shortened answer).
    bool tooLarge() const { return m_tooLarge; }
    // Why reading failed, for developers.
    const char* error() const { return m_error; }
    // Bytes of the answer taken so far, framing included.
    std::int64_t bytesRead() const { return m_bytesRead; }
    // The answer is done and leaves its connection ready for another request: HTTP/1.1, framed by its length
    // or its chunks, no "Connection: close", and not a byte after it.
    bool keepsConnection() const { return m_state == State::done && m_keeps; }

    // The answer once done: status, headers as received and the body without its framing. JSON is not
    // decoded here.
    HttpAnswer takeAnswer();

private:
    enum class Step { statusLine, headers, fixedBody, chunkSize, chunkData, chunkEnd, trailers, untilClose };

    void parse();
    bool headLine();
    bool readStatusLine(QByteArrayView line);
    bool startBody();
    void settle();
    bool takeBody(std::int64_t count);
    void fail(const char* why, bool tooLarge = false);
    QByteArrayView pending() const;

    Limits m_limits;
    bool m_headOnly;
    State m_state = State::reading;
    Step m_step = Step::statusLine;
    bool m_tooLarge = false;
    const char* m_error = "";
    QByteArray m_in;
    qsizetype m_pos = 0; // read position in m_in
    std::int64_t m_headSize = 0;
    std::int64_t m_remaining = 0;
    std::int64_t m_bytesRead = 0;
    bool m_http11 = false;
    bool m_keeps = false;
    HttpAnswer m_answer;
};

} // namespace oru

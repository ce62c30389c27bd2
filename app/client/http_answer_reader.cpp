/*
 * Parses an HTTP answer step by step, however its bytes are split. feed() adds each piece to m_in,
 * and parse() runs the step in m_step from m_pos on until the answer ends, fails or needs more
 * bytes. Head lines lead to startBody(), which chooses the framing, and takeBody() copies body
 * bytes into m_answer. Done and failed are final: later calls of feed() and close() change
 * nothing. Call takeAnswer() once the state is done.
 */
#include "http_answer_reader.h"

#include <algorithm>
#include <optional>

namespace oru {

namespace {

constexpr qsizetype kMaxChunkLine = 1024; // a chunk's size and its extensions

// Digits only: no sign, no blank, no "0x". Nothing for a number that could overflow.
std::optional<std::int64_t> strictNumber(QByteArrayView text, int base)
{
    // 15 hex digits fill 60 bits and 18 decimal digits stay below 10^18, so both fit a signed
    // 64-bit number and the loop needs no overflow check.
    const qsizetype maxDigits = base == 16 ? 15 : 18;
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

} // namespace

HttpAnswerReader::HttpAnswerReader(Limits limits, bool headOnly) : m_limits(limits), m_headOnly(headOnly) {}

HttpAnswerReader::State HttpAnswerReader::feed(QByteArrayView bytes)
{
    if (m_state != State::reading)
        return m_state;
    m_bytesRead += bytes.size();
    m_in.append(bytes.data(), bytes.size());
    parse();
    // Only an unfinished line or chunk is kept between two pieces.
    if (m_state == State::reading) {
        m_in.remove(0, m_pos);
    } else {
        // settle() compares m_pos with the size of m_in to find bytes after the answer, so it must
        // run before both are reset.
        if (m_state == State::done)
            settle();
        m_in.clear();
    }
    m_pos = 0;
    return m_state;
}

HttpAnswerReader::State HttpAnswerReader::close()
{
    if (m_state != State::reading)
        return m_state;
    // settle() isn't called on this path, so m_keeps stays false: a connection that has closed
    // can't be reused.
    if (m_step == Step::untilClose)
        m_state = State::done;
    else
        fail("connection closed before the answer was complete");
    return m_state;
}

// Bytes after the answer belong to no request we sent: such a connection is out of step and not kept.
void HttpAnswerReader::settle()
{
    bool closes = false;
    for (const QByteArray& token : m_answer.headerValues("connection"))
        closes = closes || token.compare("close", Qt::CaseInsensitive) == 0;
    m_keeps = m_http11 && !closes && m_pos == m_in.size();
}

HttpAnswer HttpAnswerReader::takeAnswer()
{
    // Moves the answer out, so a second call doesn't give it again.
    return std::move(m_answer);
}

QByteArrayView HttpAnswerReader::pending() const
{
    // A view into m_in: it is valid only until m_in is changed, which parse() and its helpers
    // don't do.
    return QByteArrayView(m_in.constData() + m_pos, m_in.size() - m_pos);
}

void HttpAnswerReader::fail(const char* why, bool tooLarge)
{
    // Leaving State::reading is what stops parse(). The text isn't copied, so `why` must outlive
    // the reader, as a literal does.
    m_state = State::failed;
    m_error = why;
    m_tooLarge = tooLarge;
}

void HttpAnswerReader::parse()
{
    while (m_state == State::reading) {
        // Taken anew on each turn, because the step before has moved m_pos.
        const QByteArrayView rest = pending();
        switch (m_step) {
        case Step::statusLine:
        case Step::headers:
        case Step::trailers:
            if (!headLine())
                return;
            break;
        case Step::fixedBody: {
            // Takes no more than the length promised; extra bytes stay in m_in, where settle()
            // notices them.
            if (!takeBody(std::min<std::int64_t>(m_remaining, rest.size())))
                return;
            if (m_remaining == 0)
                m_state = State::done;
            return;
        }
        case Step::chunkSize: {
            const qsizetype end = m_in.indexOf("\r\n", m_pos);
            // While the line end is missing, all the pending bytes count as the line, so a size
            // line that never ends can't make m_in grow without bound.
            if (end < 0 ? rest.size() > kMaxChunkLine : end - m_pos > kMaxChunkLine)
                return fail("broken chunk size");
            if (end < 0)
                return;
            QByteArrayView line = rest.first(end - m_pos);
            m_pos = end + 2;
            const auto semicolon = std::find(line.begin(), line.end(), ';');
            line = line.first(semicolon - line.begin());
            const std::optional<std::int64_t> size = strictNumber(trimmed(line), 16);
            if (!size)
                return fail("broken chunk size");
            // Refused at the size line, before the data comes: with a limit of 8 MiB and 6 MiB
            // already taken, a chunk of 3 MiB fails here.
            if (*size > m_limits.bodyBytes - m_answer.body.size())
                return fail("answer body too large", true);
            m_remaining = *size;
            // "1a" announces 26 bytes of data; a size of 0 marks the last chunk, after which
            // trailers or an empty line follow.
            m_step = m_remaining == 0 ? Step::trailers : Step::chunkData;
            break;
        }
        case Step::chunkData:
            if (!takeBody(std::min<std::int64_t>(m_remaining, rest.size())))
                return;
            // The chunk goes on in a later piece; m_remaining keeps what is still due.
            if (m_remaining > 0)
                return;
            m_step = Step::chunkEnd;
            break;
        case Step::chunkEnd:
            // The two bytes that close a chunk may arrive in separate pieces, so one alone is not
            // judged yet.
            if (rest.size() < 2)
                return;
            if (!rest.startsWith("\r\n"))
                return fail("broken chunk");
            m_pos += 2;
            m_step = Step::chunkSize;
            break;
        case Step::untilClose:
            // The state stays at reading however much arrives; close() is what completes such a
            // body.
            takeBody(rest.size());
            return;
        }
    }
}

// One line of a head (status line, header or trailer); false when more bytes are needed or reading ended.
bool HttpAnswerReader::headLine()
{
    const qsizetype end = m_in.indexOf("\r\n", m_pos);
    if (end < 0) {
        // The unfinished line is counted without being added to m_headSize, as its bytes are
        // counted again when the next piece comes.
        if (m_headSize + (m_in.size() - m_pos) > m_limits.headBytes)
            fail("answer head too long", true);
        return false;
    }
    m_headSize += end - m_pos + 2;
    if (m_headSize > m_limits.headBytes) {
        fail("answer head too long", true);
        return false;
    }
    const QByteArrayView line(m_in.constData() + m_pos, end - m_pos);
    m_pos = end + 2;
    switch (m_step) {
    case Step::statusLine:
        if (!readStatusLine(line)) {
            fail("not an HTTP answer");
            return false;
        }
        m_step = Step::headers;
        return true;
    // Trailer lines are dropped, but they have already counted towards the head limit. The empty
    // line ends the answer.
    case Step::trailers:
        if (line.isEmpty()) {
            m_state = State::done;
            return false;
        }
        return true;
    default:
        break;
    }
    if (line.isEmpty())
        return startBody();
    const auto colon = std::find(line.begin(), line.end(), ':');
    // A line without a colon or with an empty name fails the whole answer, while an empty value is
    // accepted.
    if (colon == line.begin() || colon == line.end()) {
        fail("broken header line");
        return false;
    }
    const qsizetype at = colon - line.begin();
    m_answer.headers.append(
        {trimmed(line.first(at)).toByteArray(), trimmed(line.sliced(at + 1)).toByteArray()});
    return true;
}

bool HttpAnswerReader::readStatusLine(QByteArrayView line)
{
    // "HTTP/1.1 200 OK"; the reason may be missing.
    if (!line.startsWith("HTTP/1."))
        return false;
    // The space after the version keeps "HTTP/1.10" from counting as 1.1. "HTTP/1.0" is still
    // read, but its connection isn't kept.
    m_http11 = line.startsWith("HTTP/1.1 ");
    const auto space = std::find(line.begin(), line.end(), ' ');
    if (space == line.end())
        return false;
    QByteArrayView rest = line.sliced(space - line.begin() + 1);
    const auto next = std::find(rest.begin(), rest.end(), ' ');
    // "200 OK" is cut to "200". Without a reason `next` is the end, and the whole rest is taken.
    rest = rest.first(next - rest.begin());
    if (rest.size() != 3)
        return false;
    const std::optional<std::int64_t> status = strictNumber(rest, 10);
    // Three digits are sure by now, so this leaves 100 to 999; "099" is refused.
    if (!status || *status < 100)
        return false;
    m_answer.status = int(*status);
    return true;
}

// The head is complete; false when the answer ends here or reading failed.
bool HttpAnswerReader::startBody()
{
    const int status = m_answer.status;
    if (status >= 100 && status < 200) { // interim: the real answer follows, under the same head limit
        // Drops the interim headers so they don't mix with the real ones. m_headSize is not reset,
        // so an endless run of interim answers hits the head limit.
        m_answer = HttpAnswer();
        m_step = Step::statusLine;
        return true;
    }
    if (m_headOnly || status == 204 || status == 304) {
        m_state = State::done;
        return false;
    }
    // Checked before the length: when an answer has both headers, the chunks frame the body and
    // the length is ignored.
    if (m_answer.header("transfer-encoding").toLower().contains("chunked")) {
        m_step = Step::chunkSize;
        return true;
    }
    const QList<QByteArray> lengths = m_answer.headerValues("content-length");
    if (lengths.isEmpty()) {
        m_step = Step::untilClose;
        return true;
    }
    const std::optional<std::int64_t> length = strictNumber(lengths.first(), 10);
    // Repeated lengths are compared as text: "5, 5" agrees, "5, 05" fails.
    const bool agree = std::all_of(lengths.begin(), lengths.end(),
                                   [&](const QByteArray& other) { return other == lengths.first(); });
    if (!length || !agree) {
        fail("broken content length");
        return false;
    }
    if (*length > m_limits.bodyBytes) {
        fail("answer body too large", true);
        return false;
    }
    m_remaining = *length;
    if (m_remaining == 0) {
        m_state = State::done;
        return false;
    }
    m_step = Step::fixedBody;
    return true;
}

bool HttpAnswerReader::takeBody(std::int64_t count)
{
    // Needed here as well as at the announced sizes, since a body read until the close announces
    // none.
    if (count > m_limits.bodyBytes - m_answer.body.size()) {
        fail("answer body too large", true);
        return false;
    }
    m_answer.body.append(m_in.constData() + m_pos, count);
    m_pos += count;
    // Goes below zero for a body read until the close, a step that doesn't use it.
    m_remaining -= count;
    return true;
}

} // namespace oru

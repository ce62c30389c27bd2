#include "server_transport.h"

#include "app/client/answer_order.h"
#include "app/client/http_answer_reader.h"

#include <QFile>
#include <QFutureWatcher>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace oru {

using std::chrono::milliseconds;

// ---------------------------------------------------------------------------------------------------------------
// Requests and answers

HttpRequest HttpRequest::get(QString path)
{
    return withMethod("GET", std::move(path));
}

HttpRequest HttpRequest::post(QString path, Value body)
{
    HttpRequest r = withMethod("POST", std::move(path));
    r.json = std::move(body);
    return r;
}

HttpRequest HttpRequest::postEmpty(QString path)
{
    return withMethod("POST", std::move(path));
}

HttpRequest HttpRequest::withMethod(QByteArray method, QString path)
{
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    return r;
}

QString pathSegment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString queryString(const QList<QPair<QString, QString>>& pairs)
{
    QString out;
    for (const auto& [key, value] : pairs) {
        out += out.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        out += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
               QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return out;
}

QByteArray headerSafe(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c != '\r' && c != '\n' && c != '\0')
            out.append(c);
    }
    return out;
}

namespace {

bool isTokenName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

// Quotes a value for a Content-Disposition parameter the way browsers do.
QByteArray dispositionQuoted(const QString& text)
{
    QByteArray bytes = headerSafe(text.toUtf8());
    // A backslash would escape the closing quote for some readers; both go as percent forms.
    bytes.replace('\\', "%5C");
    bytes.replace('"', "%22");
    return '"' + bytes + '"';
}

TransportFailure failure(TransportFailure::Type type, TransportFailure::Cause cause, QString what)
{
    TransportFailure f;
    f.type = type;
    f.cause = cause;
    f.what = std::move(what);
    return f;
}

HttpAnswerReader::Limits answerLimits(const AnswerLimits& limits, const HttpRequest& request)
{
    const std::int64_t body = request.rawBytes ? limits.byteBodyBytes : limits.jsonBodyBytes;
    return {limits.headBytes, request.bodyLimit.value_or(body)};
}

// The whole request gets what its three time-outs allow together; none when it may wait for ever.
std::optional<milliseconds> deadlineOf(const Timings& timings, const HttpRequest& request)
{
    const milliseconds receive = request.receiveTimeout.value_or(timings.receiveTimeout);
    if (receive.count() <= 0)
        return std::nullopt;
    return timings.connectTimeout + request.sendTimeout.value_or(milliseconds(0)) + receive;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Waiting for one request

namespace {

constexpr qint64 kChunk = 64 * 1024;     // read from a file per step
constexpr qint64 kInFlight = 256 * 1024; // handed to the socket but not yet written
constexpr qint64 kReadStep = 64 * 1024;  // read from a socket per readyRead
constexpr qsizetype kMaxKept = 16;       // idle connections kept; more than the dashboard reads at once

// The file of a form, opened without waiting on it: whatever was put in place of the chosen file (a FIFO, a
// device) is refused instead of freezing the thread in open() or read(). Nothing for anything but a
// readable regular file.
std::shared_ptr<QFile> openRegularFile(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // A regular file never waits; reads go on as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// Where a connection goes: a kept one serves only requests to the same place.
QString originOf(const QUrl& url, bool https)
{
    return url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(https ? 443 : 80));
}

// A request that changes nothing on the server may be sent again when a kept connection turns out to be
// closed before any answer; any other never is, and so never goes on a kept connection.
bool safeToResend(const QByteArray& method)
{
    return method == "GET" || method == "HEAD";
}

// Many servers write an answer's head and its body apart, and then hold the body back until the head is
// acknowledged; on a kept connection Linux delays that acknowledgement by up to 40 ms. Asked for at once
// after each piece of an unfinished answer, it costs nothing.
void acknowledgeNow(QAbstractSocket* socket)
{
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    const int on = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

// One piece of a request body: bytes, or a file streamed from disk.
struct Piece {
    QByteArray bytes;
    std::shared_ptr<QFile> file;
};

} // namespace

// One request on a connection of its own: a new one, or one kept from an earlier answer that nobody else
// uses. Qt 6.4's QNetworkReply reports neither when an HTTP/1 connection is up nor when the request has gone
// out, so the three timers could not be told apart there: we speak HTTP/1.1 ourselves over Qt's sockets.
class ServerTransport::Call : public QObject {
public:
    Call(ServerTransport& owner, std::shared_ptr<Slot> slot, const QUrl& url, QByteArray head,
         QList<Piece> body, const HttpRequest& request)
        : QObject(&owner), m_owner(owner), m_slot(std::move(slot)), m_timer(owner.m_clock, this),
          m_deadline(owner.m_clock, this), m_https(url.scheme() == QLatin1String("https")),
          m_host(url.host()), m_port(url.port(m_https ? 443 : 80)), m_origin(originOf(url, m_https)),
          m_resendable(safeToResend(request.method.toUpper())), m_rawBytes(request.rawBytes),
          m_jsonBodyBytes(owner.m_timings.answerLimits.jsonBodyBytes), m_sendTimeout(request.sendTimeout),
          m_receiveTimeout(request.receiveTimeout.value_or(owner.m_timings.receiveTimeout)),
          m_wholeRequest(deadlineOf(owner.m_timings, request)), m_head(std::move(head)),
          m_body(std::move(body)),
          m_reader(answerLimits(owner.m_timings.answerLimits, request), request.method.toUpper() == "HEAD")
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &Timer::timeout, this, [this] { timedOut(); });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &Timer::timeout, this, [this] { deadlinePassed(); });
    }

    void begin()
    {
        if (m_wholeRequest)
            m_deadline.start(*m_wholeRequest);
        if (m_resendable) {
            m_sentHead = m_head;
            if (QAbstractSocket* kept = m_owner.takeKept(m_origin))
                return reuse(kept);
        }
        open();
    }

    Phase phase() const { return m_phase; }
    std::int64_t answerBytes() const { return m_reader.bytesRead(); }
    std::shared_ptr<Slot> slot() const { return m_slot; }

    // Ends the request without an answer (client going away); the owner cancels its caller.
    HttpResult cancel()
    {
        m_done = true;
        closeSocket();
        return HttpResult::failed(failure(TransportFailure::Type::cancel, TransportFailure::Cause::none,
                                          QStringLiteral("request cancelled")));
    }

private:
    void open()
    {
        if (m_https) {
            auto* socket = new QSslSocket(this);
            if (m_owner.m_sslConfig)
                socket->setSslConfiguration(*m_owner.m_sslConfig);
            connect(socket, &QSslSocket::sslErrors, this, &Call::onSslErrors);
            connect(socket, &QSslSocket::encrypted, this, &Call::onEncrypted);
            m_socket = socket;
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, &Call::connectionUp);
        }
        m_socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        // A request's head and body go out as written, never held back for an acknowledgement.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        listen();

        // The socket starts connecting now: nothing queues in front of it.
        m_phase = Phase::connecting;
        arm(m_owner.m_timings.connectTimeout, TransportFailure::Type::connectTimeout);
        if (m_https)
            static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(m_host, quint16(m_port));
        else
            m_socket->connectToHost(m_host, quint16(m_port), QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    void listen()
    {
        connect(m_socket, &QAbstractSocket::bytesWritten, this, [this] { pump(); });
        connect(m_socket, &QAbstractSocket::readyRead, this, &Call::onReadyRead);
        connect(m_socket, &QAbstractSocket::disconnected, this, &Call::onDisconnected);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &Call::onSocketError);
    }

    // A kept connection is already up: the request goes out at once.
    void reuse(QAbstractSocket* socket)
    {
        m_socket = socket;
        m_socket->setParent(this);
        m_reused = true;
        listen();
        m_phase = Phase::connecting;
        // Its session was checked when it was set up, but what we accept may have changed since (a pin):
        // checked again before this request's first byte, and a new connection when it no longer passes.
        if (m_https && !sessionAccepted()) {
            closeSocket();
            m_reused = false;
            return open();
        }
        connectionUp();
    }

    // A kept connection the server closed before answering (its keep-alive ran out as we sent): the request
    // goes once more on a new connection, which can't have the same fate.
    bool resendOnNewConnection()
    {
        if (!m_reused || m_reader.bytesRead() > 0 || m_done)
            return false;
        closeSocket();
        m_reused = false;
        m_owner.dropKept(m_origin);
        m_head = m_sentHead;
        open();
        return true;
    }

    bool sessionAccepted() const
    {
        const auto& validate = m_owner.m_tls.validate;
        const QSslCertificate cert = static_cast<QSslSocket*>(m_socket)->peerCertificate();
        return !validate || validate(cert.isNull() ? std::nullopt : std::optional(cert), m_host, m_port);
    }

    void arm(milliseconds interval, TransportFailure::Type type)
    {
        m_timerType = type;
        if (interval.count() > 0)
            m_timer.start(interval);
        else
            m_timer.stop();
    }

    void connectionUp()
    {
        if (m_phase != Phase::connecting)
            return;
        m_phase = Phase::sending;
        if (m_sendTimeout)
            arm(*m_sendTimeout, TransportFailure::Type::sendTimeout);
        else
            m_timer.stop();
        const QByteArray head = std::exchange(m_head, {});
        if (write(head))
            pump();
    }

    // Hands the body to the socket a little at a time, so a large file never sits in memory.
    void pump()
    {
        if (m_done || m_phase != Phase::sending)
            return;
        while (!m_body.isEmpty() && m_socket->bytesToWrite() < kInFlight) {
            Piece& piece = m_body.first();
            if (piece.file) {
                const QByteArray chunk = piece.file->read(kChunk);
                if (chunk.isEmpty()) {
                    if (!piece.file->atEnd())
                        return fail(failure(TransportFailure::Type::unknown,
                                            TransportFailure::Cause::unreadableFile,
                                            QStringLiteral("file of the form stopped reading")));
                    m_body.removeFirst();
                    continue;
                }
                if (!write(chunk))
                    return;
            } else {
                const QByteArray bytes = piece.bytes;
                m_body.removeFirst();
                if (!write(bytes))
                    return;
            }
        }
        if (m_body.isEmpty() && m_socket->bytesToWrite() == 0)
            answerAwaited();
    }

    void answerAwaited()
    {
        if (m_phase == Phase::receiving)
            return;
        m_phase = Phase::receiving;
        arm(m_receiveTimeout, TransportFailure::Type::receiveTimeout);
    }

    void onSslErrors(const QList<QSslError>&)
    {
        auto* socket = static_cast<QSslSocket*>(m_socket);
        const auto& accept = m_owner.m_tls.acceptUnverified;
        const QSslCertificate cert = socket->peerCertificate();
        if (!cert.isNull() && accept && accept(cert, m_host, m_port))
            socket->ignoreSslErrors();
    }

    // Nothing has been written yet: a certificate refused here never sees the request, let alone a password.
    void onEncrypted()
    {
        if (!sessionAccepted())
            return fail(failure(TransportFailure::Type::unknown, TransportFailure::Cause::tlsHandshake,
                                QStringLiteral("certificate refused when the session was set up")));
        connectionUp();
    }

    void onReadyRead()
    {
        if (m_done)
            return;
        const QByteArray bytes = readWaiting();
        // A plain socket is unbuffered: it tells of a close or a break only to the read that meets it.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return onSocketError(m_socket->error());
        if (bytes.isEmpty())
            return;
        // Every byte of the answer gives the server another full receive time-out (the deadline still
        // holds); an early answer ends sending.
        m_body.clear();
        m_phase = Phase::receiving;
        arm(m_receiveTimeout, TransportFailure::Type::receiveTimeout);
        if (m_reader.feed(bytes) == HttpAnswerReader::State::reading)
            acknowledgeNow(m_socket);
        afterReading();
    }

    // False when the socket refused the bytes; the request has then been handled as a broken one.
    bool write(const QByteArray& bytes)
    {
        if (m_socket->write(bytes) >= 0)
            return true;
        onSocketError(m_socket->error());
        return false;
    }

    // What has arrived, in one read: readAll() on an unbuffered socket reads again until the socket says it
    // would block, a wasted call for every piece of every answer. More than a read takes is read on the
    // next readyRead.
    QByteArray readWaiting() { return m_socket->read(kReadStep); }

    void onDisconnected()
    {
        if (m_done || resendOnNewConnection())
            return;
        if (m_socket->bytesAvailable() > 0)
            m_reader.feed(m_socket->readAll());
        m_reader.close();
        afterReading();
    }

    void afterReading()
    {
        using State = HttpAnswerReader::State;
        if (m_reader.state() == State::done)
            return complete();
        if (m_reader.state() == State::failed)
            fail(failure(TransportFailure::Type::unknown,
                         m_reader.tooLarge() ? TransportFailure::Cause::answerTooLarge
                                             : TransportFailure::Cause::none,
                         QString::fromLatin1(m_reader.error())));
    }

    void onSocketError(QAbstractSocket::SocketError error)
    {
        if (m_done)
            return;
        using Type = TransportFailure::Type;
        using Cause = TransportFailure::Cause;
        switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            return onDisconnected();
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return fail(failure(Type::unknown, Cause::tlsHandshake, m_socket->errorString()));
        default:
            if (resendOnNewConnection())
                return;
            // Before the connection is up nothing answered; later the socket broke under the exchange.
            return fail(failure(m_phase == Phase::connecting ? Type::connectionError : Type::unknown,
                                Cause::socket, m_socket->errorString()));
        }
    }

    void timedOut()
    {
        const char* what = m_timerType == TransportFailure::Type::connectTimeout ? "connect time-out"
                           : m_timerType == TransportFailure::Type::sendTimeout  ? "send time-out"
                                                                                 : "receive time-out";
        fail(failure(m_timerType, TransportFailure::Cause::none, QString::fromLatin1(what)));
    }

    // Counted as the time-out of the phase it ends, so callers word it as that one.
    void deadlinePassed()
    {
        using Type = TransportFailure::Type;
        const Type type = m_phase == Phase::connecting ? Type::connectTimeout
                          : m_phase == Phase::sending  ? Type::sendTimeout
                                                       : Type::receiveTimeout;
        fail(failure(type, TransportFailure::Cause::none, QStringLiteral("request deadline passed")));
    }

    void complete()
    {
        if (m_done)
            return;
        // The certificate is checked again once the answer is in.
        if (const auto& validate = m_owner.m_tls.validate) {
            std::optional<QSslCertificate> cert;
            if (m_https) {
                const QSslCertificate peer = static_cast<QSslSocket*>(m_socket)->peerCertificate();
                if (!peer.isNull())
                    cert = peer;
            }
            if (!validate(cert, m_host, m_port))
                return fail(failure(TransportFailure::Type::badCertificate, TransportFailure::Cause::none,
                                    QStringLiteral("certificate refused after the answer")));
        }
        // Bytes that came after this answer are caught when the connection is taken again, or end it while
        // it idles.
        if (m_reader.keepsConnection() && m_socket->state() == QAbstractSocket::ConnectedState) {
            QAbstractSocket* socket = std::exchange(m_socket, nullptr);
            socket->disconnect(this);
            m_owner.keep(socket, m_origin);
        }
        HttpAnswer answer = m_reader.takeAnswer();
        answer.isJson = saysJson(answer.header("content-type"));
        // A request for bytes reads its JSON too when refused (away access off, the reason an export
        // failed), within what any JSON answer may hold.
        const bool refused = answer.status < 200 || answer.status > 299;
        const bool decode =
            answer.isJson && (!m_rawBytes || (refused && answer.body.size() <= m_jsonBodyBytes));
        if (decode && answer.body.size() > kJsonReadInPlace)
            return end(HttpResult::of(std::move(answer)), Decode::aside);
        if (decode)
            Answers::readJson(answer, m_owner.m_readJson(answer.body));
        end(HttpResult::of(std::move(answer)));
    }

    void fail(TransportFailure f) { end(HttpResult::failed(std::move(f))); }

    void end(HttpResult result, Decode decode = Decode::done)
    {
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        m_deadline.stop();
        closeSocket();
        // Whatever went wrong may have gone wrong for the connections kept beside this one too.
        if (result.failure)
            m_owner.dropKept(m_origin);
        m_owner.finish(this, std::move(result), decode);
    }

    void closeSocket()
    {
        if (!m_socket)
            return;
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }

    ServerTransport& m_owner;
    std::shared_ptr<Slot> m_slot;
    Timer m_timer;
    Timer m_deadline; // the whole request, whatever its timer says
    TransportFailure::Type m_timerType = TransportFailure::Type::connectTimeout;
    Phase m_phase = Phase::waiting;
    bool m_https;
    QString m_host;
    int m_port;
    QString m_origin;
    bool m_resendable; // may go on a kept connection
    bool m_reused = false;
    bool m_rawBytes;
    std::int64_t m_jsonBodyBytes;
    std::optional<milliseconds> m_sendTimeout;
    milliseconds m_receiveTimeout;
    std::optional<milliseconds> m_wholeRequest;
    QByteArray m_head;
    QByteArray m_sentHead; // to send again on a new connection; only requests without a body
    QList<Piece> m_body;
    QAbstractSocket* m_socket = nullptr;
    HttpAnswerReader m_reader;
    bool m_done = false;
};

// ---------------------------------------------------------------------------------------------------------------
// The transport

ServerTransport::ServerTransport(Clock& clock, const Timings& timings, QObject* parent)
    : QObject(parent), m_clock(clock), m_timings(timings), m_answers(new Answers(*this)),
      m_readJson(&parseJson)
{}

void ServerTransport::setJsonReader(JsonReader reader)
{
    m_readJson = std::move(reader);
}

ServerTransport::~ServerTransport()
{
    shutdown();
}

void ServerTransport::shutdown()
{
    // A waiting caller is not answered: it is cancelled, so none of its code runs on an owner going away.
    m_closing = true;
    dropKept();
    const QList<Call*> calls = m_calls;
    for (Call* call : calls) {
        m_calls.removeOne(call);
        call->cancel();
        call->deleteLater();
        call->slot()->shot.cancel();
    }
    // A JSON body still being read is abandoned: its thread finishes into nothing.
    m_answers->cancelAll();
}

QList<ServerTransport::Phase> ServerTransport::phases() const
{
    QList<Phase> out;
    for (const Call* call : m_calls)
        out.append(call->phase());
    for (qsizetype i = 0, n = m_answers->reading().size(); i < n; ++i)
        out.append(Phase::receiving);
    return out;
}

QList<std::int64_t> ServerTransport::answerBytes() const
{
    QList<std::int64_t> out;
    for (const Call* call : m_calls)
        out.append(call->answerBytes());
    out.append(m_answers->reading());
    return out;
}

QCoro::Task<HttpResult> ServerTransport::send(QUrl url, HttpRequest request)
{
    const std::shared_ptr<Slot> slot = start(url, request);
    if (slot->result)
        co_return std::move(*slot->result);
    auto awaiter = slot->shot.awaiter();
    HttpResult result = co_await awaiter;
    co_return result;
}

namespace {

// What a request sends after its head.
struct RequestBody {
    QList<Piece> pieces;
    QByteArray contentType;
    qint64 length = 0;
};

// A multipart form around one file; nothing when the file cannot be opened.
std::optional<RequestBody> formBody(const MultipartForm& form)
{
    auto file = openRegularFile(form.filePath);
    if (!file)
        return std::nullopt;
    const QByteArray boundary = "oru-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    RequestBody body;
    body.contentType = "multipart/form-data; boundary=" + boundary;
    QByteArray fileHead = "--" + boundary + "\r\nContent-Disposition: form-data; name=" +
                          dispositionQuoted(QString::fromUtf8(form.fileField)) +
                          "; filename=" + dispositionQuoted(form.fileName) +
                          "\r\nContent-Type: " + headerSafe(form.fileContentType) + "\r\n\r\n";
    QByteArray rest = "\r\n";
    for (const MultipartForm::Field& field : form.fields)
        rest += "--" + boundary + "\r\nContent-Disposition: form-data; name=" +
                dispositionQuoted(QString::fromUtf8(field.name)) + "\r\n\r\n" + field.value + "\r\n";
    rest += "--" + boundary + "--\r\n";
    body.length = fileHead.size() + file->size() + rest.size();
    body.pieces = {Piece{fileHead, nullptr}, Piece{{}, file}, Piece{rest, nullptr}};
    return body;
}

// The request line and the headers.
QByteArray requestHead(const QUrl& url, const HttpRequest& request, const QByteArray& method,
                       const RequestBody& body)
{
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0)
        host += ':' + QByteArray::number(url.port());

    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        // Framing is ours alone.
        if (!isTokenName(name) || lower == "host" || lower == "content-length" ||
            lower == "transfer-encoding" || lower == "connection" ||
            (lower == "content-type" && !body.contentType.isEmpty()))
            continue;
        head += name + ": " + headerSafe(value) + "\r\n";
    }
    if (!body.contentType.isEmpty())
        head += "Content-Type: " + body.contentType + "\r\n";
    if (!body.pieces.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
        head += "Content-Length: " + QByteArray::number(body.length) + "\r\n";
    head += "\r\n";
    return head;
}

} // namespace

std::shared_ptr<ServerTransport::Slot> ServerTransport::start(const QUrl& url, const HttpRequest& request)
{
    auto slot = std::make_shared<Slot>();
    using Type = TransportFailure::Type;
    using Cause = TransportFailure::Cause;
    if (m_closing) {
        slot->shot.cancel();
        return slot;
    }
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        slot->result =
            HttpResult::failed(failure(Type::unknown, Cause::none, QStringLiteral("no server address")));
        return slot;
    }

    // The body first: a form whose file cannot be opened sends nothing at all.
    RequestBody body;
    if (request.form) {
        auto form = formBody(*request.form);
        if (!form) {
            slot->result = HttpResult::failed(failure(Type::unknown, Cause::unreadableFile,
                                                      QStringLiteral("file of the form cannot be read")));
            return slot;
        }
        body = std::move(*form);
    } else if (request.json) {
        body.contentType = "application/json";
        QByteArray bytes = toJsonBytes(*request.json);
        body.length = bytes.size();
        body.pieces = {Piece{std::move(bytes), nullptr}};
    }

    const QByteArray method = request.method.toUpper();
    QByteArray head = requestHead(url, request, method, body);
    auto* call = new Call(*this, slot, url, std::move(head), std::move(body.pieces), request);
    m_calls.append(call);
    call->begin();
    return slot;
}

void ServerTransport::setTlsChecks(TlsChecks checks)
{
    m_tls = std::move(checks);
    dropKept();
}

void ServerTransport::setSslConfiguration(const QSslConfiguration& config)
{
    m_sslConfig = config;
    dropKept();
}

int ServerTransport::keptConnections() const
{
    return int(m_kept.size());
}

QAbstractSocket* ServerTransport::takeKept(const QString& origin)
{
    // The most recently used first: the least likely to be closed by the server.
    for (qsizetype i = m_kept.size() - 1; i >= 0; --i) {
        if (m_kept[i].origin != origin)
            continue;
        const Kept kept = m_kept.takeAt(i);
        delete kept.idle;
        kept.socket->disconnect(this);
        if (kept.socket->state() == QAbstractSocket::ConnectedState && kept.socket->bytesAvailable() == 0)
            return kept.socket;
        kept.socket->abort();
        kept.socket->deleteLater();
    }
    return nullptr;
}

void ServerTransport::keep(QAbstractSocket* socket, const QString& origin)
{
    socket->setParent(this);
    if (m_closing) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* idle = new Timer(m_clock, socket);
    idle->setSingleShot(true);
    connect(idle, &Timer::timeout, this, [this, socket] { forget(socket); });
    // Nothing may come on an idle connection: a close, an error or bytes of no request all end it.
    connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { forget(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { forget(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { forget(socket); });
    idle->start(m_timings.keptConnectionIdle);
    m_kept.append({socket, origin, idle});
    while (m_kept.size() > kMaxKept)
        forget(m_kept.first().socket);
}

void ServerTransport::forget(QAbstractSocket* socket)
{
    for (qsizetype i = 0; i < m_kept.size(); ++i) {
        if (m_kept[i].socket != socket)
            continue;
        m_kept.removeAt(i);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
}

void ServerTransport::dropKept(const QString& origin)
{
    const QList<Kept> kept = m_kept;
    for (const Kept& k : kept) {
        if (origin.isEmpty() || k.origin == origin)
            forget(k.socket);
    }
}

void ServerTransport::finish(Call* call, HttpResult result, Decode decode)
{
    m_calls.removeOne(call);
    m_answers->finish(call, call->slot(), std::move(result), decode, call->answerBytes());
}

} // namespace oru

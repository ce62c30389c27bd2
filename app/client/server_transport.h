#pragma once

#include "app/client/http_answer.h"
#include "app/client/reach.h"
#include "engine/clock.h"
#include "engine/timings.h"
#include "engine/value.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

// A multipart form whose one file is streamed from disk, never read into memory.
struct MultipartForm {
    struct Field {
        QByteArray name;
        QByteArray value;
    };
    QList<Field> fields;
    QByteArray fileField;
    QString filePath;
    QString fileName;
    QByteArray fileContentType = "application/octet-stream";
};

// One request as endpoint methods describe it. `path` lies under the client's base, begins with "/" and is
// already encoded: build it with pathSegment() and queryString().
struct HttpRequest {
    QByteArray method = "GET";
    QString path;
    std::optional<Value> json;         // sent as application/json
    std::optional<MultipartForm> form; // sent as multipart/form-data
    HeaderList headers;                // the caller's own headers; the client's hooks may override them
    bool noAuth = false;               // send neither the session token nor the window pass
    bool rawBytes = false;             // the caller reads the body as bytes; JSON is not decoded for it
    std::optional<std::chrono::milliseconds> receiveTimeout; // instead of the default
    std::optional<std::chrono::milliseconds> sendTimeout;    // none unless set
    std::optional<std::int64_t> bodyLimit; // instead of the answer limit for JSON or for bytes

    static HttpRequest get(QString path);
    static HttpRequest post(QString path, Value body);
    static HttpRequest postEmpty(QString path); // POST without a body
    static HttpRequest withMethod(QByteArray method, QString path);

    HttpRequest& withReceiveTimeout(std::chrono::milliseconds t)
    {
        receiveTimeout = t;
        return *this;
    }
    HttpRequest& withSendTimeout(std::chrono::milliseconds t)
    {
        sendTimeout = t;
        return *this;
    }
    HttpRequest& withoutAuth()
    {
        noAuth = true;
        return *this;
    }
    HttpRequest& asRawBytes()
    {
        rawBytes = true;
        return *this;
    }
    HttpRequest& withBodyLimit(std::int64_t bytes)
    {
        bodyLimit = bytes;
        return *this;
    }
    HttpRequest& withHeader(QByteArray name, QByteArray value)
    {
        headers.append({std::move(name), std::move(value)});
        return *this;
    }
};

// Why a request got no usable answer. `type` says what the transport saw; `cause` what lies under it.
struct TransportFailure {
    enum class Type {
        connectTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        connectionError,
        cancel,
        unknown
    };
    enum class Cause {
        none,
        tlsHandshake,    // the TLS session could not be set up (our certificate check included)
        socket,          // the socket could not reach anything
        awayAccessOff,   // the server said away-from-home access is off
        deviceNotPaired, // the server's device gate refused this device
        unreadableFile,  // the file of a multipart form could not be opened; nothing was sent
        answerTooLarge,  // the answer's head or body went over its limit
    };

    Type type = Type::unknown;
    Cause cause = Cause::none;
    QString what;                      // for developers; never holds a secret
    std::optional<HttpAnswer> answer;  // the answer that was turned into a failure, if any
    std::optional<ReachFailure> reach; // stored by the client's hooks
};

// Exactly one of an answer or a failure.
struct HttpResult {
    std::optional<HttpAnswer> answer;
    std::optional<TransportFailure> failure;

    bool ok() const { return answer.has_value(); }
    static HttpResult of(HttpAnswer a) { return {std::move(a), std::nullopt}; }
    static HttpResult failed(TransportFailure f) { return {std::nullopt, std::move(f)}; }
};

// Percent-encodes an id so it travels as exactly one path segment ("a/b" -> "a%2Fb").
QString pathSegment(const QString& id);
// "?k=v&k2=v2" with keys and values percent-encoded by us; empty for no pairs.
QString queryString(const QList<QPair<QString, QString>>& pairs);
// A header value with CR, LF and NUL removed, so no value can start a new header line.
QByteArray headerSafe(QByteArrayView value);

// What the transport asks about TLS certificates.
struct TlsChecks {
    // The platform could not verify the certificate; true lets the handshake go on.
    std::function<bool(const QSslCertificate& cert, const QString& host, int port)> acceptUnverified;
    // Called once the TLS session is set up (before any request byte is sent) and after every answer; no
    // certificate for plain HTTP. False refuses the request.
    std::function<bool(const std::optional<QSslCertificate>& cert, const QString& host, int port)> validate;
};

// The HTTP layer under the server client: HTTP/1.1 over Qt's sockets with our own rules. Every status is an
// answer, redirects are never followed, no proxy, no cookies, no cache. Every request has a connection of its
// own, so nothing queues behind a busy or long one; a connection whose answer allows it is kept a short while
// (Timings::keptConnectionIdle) for the next read to the same place, never after a failure or a change of
// TLS checks, and a request that changes something always opens a new one. Time-outs are ours: connect
// (socket and TLS set-up), send (while the request goes out) and receive (while no byte of the answer
// arrives); besides them a whole request has a deadline of the three together, so a server that drips its
// answer can't hold us. Answers are bounded in size (Timings::answerLimits); a large JSON body is read on a
// thread of its own, so no answer holds up the thread that asked. Callers resume on a later turn of the
// event loop, in the order the answers came.
class ServerTransport : public QObject {
    Q_OBJECT
public:
    enum class Phase { waiting, connecting, sending, receiving };

    ServerTransport(Clock& clock, const Timings& timings, QObject* parent = nullptr);
    ~ServerTransport() override;

    // Both close the kept connections: they were accepted under the old rules.
    void setTlsChecks(TlsChecks checks);
    // The TLS settings every request starts from; the platform's defaults unless set.
    void setSslConfiguration(const QSslConfiguration& config);

    // Ends every request in flight and cancels its caller (unwound by WaitCancelled, never answered); later
    // requests are cancelled at once. The owner calls this before its own members go away.
    void shutdown();

    // `url` is the full address; `request.path` is not read here.
    QCoro::Task<HttpResult> send(QUrl url, HttpRequest request);

    // What reads a JSON answer (parseJson); a test puts its own in place to see where and when it runs.
    // It may run on another thread, so it shares nothing that is not safe there.
    using JsonReader = std::function<std::optional<Value>(const QByteArray&)>;
    void setJsonReader(JsonReader reader);

    // Phases of the requests in flight, in the order they were sent (for diagnostics and tests); an answer
    // whose JSON is being read counts as receiving.
    QList<Phase> phases() const;
    // Bytes of each answer received so far, in the same order.
    QList<std::int64_t> answerBytes() const;
    // Idle connections kept for the next request.
    int keptConnections() const;

    struct Slot; // where a finished request waits for its caller

private:
    class Call;
    class Answers; // answer_order.h
    // Whether an answer's JSON is read yet, or is being read on a thread of its own.
    enum class Decode { done, aside };
    using JsonReading = QFutureWatcher<std::optional<Value>>;
    std::shared_ptr<Slot> start(const QUrl& url, const HttpRequest& request);
    void finish(Call* call, HttpResult result, Decode decode);

    struct Kept {
        QAbstractSocket* socket;
        QString origin;
        QObject* idle; // its timer
    };
    QAbstractSocket* takeKept(const QString& origin);
    void keep(QAbstractSocket* socket, const QString& origin);
    void forget(QAbstractSocket* socket);
    void dropKept(const QString& origin = {}); // every origin when empty

    Clock& m_clock;
    const Timings& m_timings;
    TlsChecks m_tls;
    std::optional<QSslConfiguration> m_sslConfig;
    QList<Call*> m_calls;
    Answers* m_answers; // a child
    QList<Kept> m_kept;
    bool m_closing = false;
    JsonReader m_readJson;
};

} // namespace oru

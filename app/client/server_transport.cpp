#include "server_transport.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>

#include <coroutine>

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

QList<QByteArray> HttpAnswer::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Qt joins repeated headers with ", "; a verdict is compared as a whole either way.
        for (const QByteArray& part : value.split(','))
            values.append(part.trimmed());
    }
    return values;
}

QByteArray HttpAnswer::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpAnswer::headerHas(QByteArrayView name, QByteArrayView value) const
{
    const QList<QByteArray> values = headerValues(name);
    return std::any_of(values.begin(), values.end(), [&](const QByteArray& v) { return v == value; });
}

const Value* HttpAnswer::map() const
{
    return data.is_object() ? &data : nullptr;
}

std::optional<QString> HttpAnswer::detailText() const
{
    const Value* m = map();
    return m ? textIfString(member(*m, "detail")) : std::nullopt;
}

std::optional<Value> HttpAnswer::decodeJson() const
{
    if (!isJson)
        return std::nullopt;
    if (!data.is_null())
        return data;
    return parseJson(body);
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
    bytes.replace('"', "%22");
    return '"' + bytes + '"';
}

bool saysJson(const QByteArray& contentType)
{
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    return mime == "application/json" || (mime.startsWith("application/") && mime.endsWith("+json"));
}

// Qt reports HTTP error statuses as reply errors too; these still carry a whole answer.
bool errorStillAnswers(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError ||
           (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

TransportFailure failureOf(QNetworkReply::NetworkError error, const QString& text)
{
    TransportFailure f;
    f.what = text;
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        f.type = TransportFailure::Type::unknown;
        f.cause = TransportFailure::Cause::tlsHandshake;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        f.type = TransportFailure::Type::connectionError;
        f.cause = TransportFailure::Cause::socket;
        break;
    case QNetworkReply::OperationCanceledError:
        f.type = TransportFailure::Type::cancel;
        break;
    default:
        // A connection closed half-way through the answer lands here too: the server didn't finish answering.
        f.type = TransportFailure::Type::unknown;
        break;
    }
    return f;
}

TransportFailure failure(TransportFailure::Type type, TransportFailure::Cause cause, QString what)
{
    TransportFailure f;
    f.type = type;
    f.cause = cause;
    f.what = std::move(what);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Waiting for one request

struct ServerTransport::Slot {
    std::optional<HttpResult> result;
    std::coroutine_handle<> waiter;
    bool resumed = false;
};

namespace {
struct SlotAwaiter {
    std::shared_ptr<ServerTransport::Slot> slot;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle) noexcept;
    HttpResult await_resume();
};
} // namespace

// One request in flight: its reply, its phase and the one timer of that phase.
class ServerTransport::Call : public QObject {
public:
    Call(ServerTransport& owner, QNetworkReply* reply, std::shared_ptr<Slot> slot, const QUrl& url,
         const HttpRequest& request)
        : QObject(&owner), m_owner(owner), m_reply(reply), m_slot(std::move(slot)), m_timer(owner.m_clock, this),
          m_https(url.scheme() == QLatin1String("https")), m_host(url.host()),
          m_port(url.port(m_https ? 443 : 80)), m_rawBytes(request.rawBytes),
          m_sendTimeout(request.sendTimeout),
          m_receiveTimeout(request.receiveTimeout.value_or(owner.m_timings.receiveTimeout))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &Timer::timeout, this, [this] { fail(m_timerType); });

        connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
            if (m_phase == Phase::waiting || m_phase == Phase::connecting) {
                m_phase = Phase::connecting;
                arm(m_owner.m_timings.connectTimeout, TransportFailure::Type::connectTimeout);
            }
        });
        connect(reply, &QNetworkReply::encrypted, this, &Call::onEncrypted);
        connect(reply, &QNetworkReply::sslErrors, this, &Call::onSslErrors);
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0)
                connectionUp();
        });
        connect(reply, &QNetworkReply::requestSent, this, &Call::answerAwaited);
        connect(reply, &QNetworkReply::metaDataChanged, this, &Call::answerMoving);
        connect(reply, &QNetworkReply::readyRead, this, &Call::answerMoving);
        connect(reply, &QNetworkReply::downloadProgress, this, &Call::answerMoving);
        connect(reply, &QNetworkReply::finished, this, &Call::onFinished);
    }

    Phase phase() const { return m_phase; }
    std::shared_ptr<Slot> slot() const { return m_slot; }

    // Ends the request without an answer (client going away).
    void cancel()
    {
        m_failure = failure(TransportFailure::Type::cancel, TransportFailure::Cause::none,
                            QStringLiteral("request cancelled"));
        m_reply->disconnect(this);
        m_reply->abort();
        m_done = true;
    }
    QNetworkReply* reply() const { return m_reply; }
    TransportFailure takeFailure() { return std::move(*m_failure); }

private:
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
        if (m_phase == Phase::waiting || m_phase == Phase::connecting) {
            m_phase = Phase::sending;
            if (m_sendTimeout)
                arm(*m_sendTimeout, TransportFailure::Type::sendTimeout);
            else
                m_timer.stop();
        }
    }

    void answerAwaited()
    {
        if (m_phase != Phase::receiving) {
            m_phase = Phase::receiving;
            arm(m_receiveTimeout, TransportFailure::Type::receiveTimeout);
        }
    }

    // Every byte of the answer gives the server another full receive time-out.
    void answerMoving()
    {
        m_phase = Phase::receiving;
        arm(m_receiveTimeout, TransportFailure::Type::receiveTimeout);
    }

    void onSslErrors(const QList<QSslError>& errors)
    {
        QSslCertificate cert = m_reply->sslConfiguration().peerCertificate();
        if (cert.isNull() && !errors.isEmpty())
            cert = errors.first().certificate();
        const auto& accept = m_owner.m_tls.acceptUnverified;
        if (!cert.isNull() && accept && accept(cert, m_host, m_port))
            m_reply->ignoreSslErrors(errors);
    }

    // Runs while Qt's network thread waits for us, before the first request byte goes out: a certificate
    // that fails here never sees the request, let alone a password.
    void onEncrypted()
    {
        const auto& validate = m_owner.m_tls.validate;
        const QSslCertificate cert = m_reply->sslConfiguration().peerCertificate();
        if (validate && !validate(cert.isNull() ? std::nullopt : std::optional(cert), m_host, m_port)) {
            m_failure = failure(TransportFailure::Type::unknown, TransportFailure::Cause::tlsHandshake,
                                QStringLiteral("certificate refused when the session was set up"));
            m_reply->abort();
            return;
        }
        connectionUp();
    }

    void fail(TransportFailure::Type type)
    {
        if (m_done || m_failure)
            return;
        const char* what = type == TransportFailure::Type::connectTimeout ? "connect time-out"
                           : type == TransportFailure::Type::sendTimeout  ? "send time-out"
                                                                          : "receive time-out";
        m_failure = failure(type, TransportFailure::Cause::none, QString::fromLatin1(what));
        m_reply->abort();
    }

    void onFinished()
    {
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        m_owner.finish(this, result());
    }

    HttpResult result()
    {
        if (m_failure)
            return HttpResult::failed(std::move(*m_failure));

        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = m_reply->error();
        if (!status.isValid() || status.toInt() <= 0 || !errorStillAnswers(error))
            return HttpResult::failed(failureOf(error, m_reply->errorString()));

        if (const auto& validate = m_owner.m_tls.validate) {
            std::optional<QSslCertificate> cert;
            if (m_https) {
                const QSslCertificate peer = m_reply->sslConfiguration().peerCertificate();
                if (!peer.isNull())
                    cert = peer;
            }
            if (!validate(cert, m_host, m_port))
                return HttpResult::failed(failure(TransportFailure::Type::badCertificate,
                                                  TransportFailure::Cause::none,
                                                  QStringLiteral("certificate refused after the answer")));
        }

        HttpAnswer answer;
        answer.status = status.toInt();
        answer.headers = m_reply->rawHeaderPairs();
        answer.body = m_reply->readAll();
        answer.isJson = saysJson(m_reply->rawHeader("Content-Type"));
        if (answer.isJson && !m_rawBytes) {
            // An empty or broken JSON body reads as "no JSON": every method then applies its fallback.
            if (auto decoded = parseJson(answer.body))
                answer.data = std::move(*decoded);
        }
        return HttpResult::of(std::move(answer));
    }

    ServerTransport& m_owner;
    QNetworkReply* m_reply;
    std::shared_ptr<Slot> m_slot;
    Timer m_timer;
    TransportFailure::Type m_timerType = TransportFailure::Type::connectTimeout;
    Phase m_phase = Phase::waiting;
    bool m_https;
    QString m_host;
    int m_port;
    bool m_rawBytes;
    std::optional<milliseconds> m_sendTimeout;
    milliseconds m_receiveTimeout;
    std::optional<TransportFailure> m_failure;
    bool m_done = false;
};

bool SlotAwaiter::await_ready() const noexcept
{
    return slot->result.has_value() && !slot->waiter;
}

void SlotAwaiter::await_suspend(std::coroutine_handle<> handle) noexcept
{
    slot->waiter = handle;
}

HttpResult SlotAwaiter::await_resume()
{
    return std::move(*slot->result);
}

// ---------------------------------------------------------------------------------------------------------------
// The transport

namespace {
QNetworkAccessManager* makeManager(QObject* parent)
{
    auto* manager = new QNetworkAccessManager(parent);
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setAutoDeleteReplies(false);
    manager->setStrictTransportSecurityEnabled(false);
    return manager;
}
} // namespace

ServerTransport::ServerTransport(Clock& clock, const Timings& timings, QObject* parent)
    : QObject(parent), m_clock(clock), m_timings(timings), m_quick(makeManager(this)), m_long(makeManager(this))
{
}

ServerTransport::~ServerTransport()
{
    shutdown();
}

void ServerTransport::shutdown()
{
    // Callers still waiting get a cancelled result now, while everything they may touch is still alive.
    m_closing = true;
    const QList<Call*> calls = m_calls;
    for (Call* call : calls) {
        call->cancel();
        finish(call, HttpResult::failed(call->takeFailure()));
    }
    while (!m_waiting.isEmpty()) {
        const std::shared_ptr<Slot> slot = m_waiting.takeFirst();
        if (!slot->resumed && slot->waiter) {
            slot->resumed = true;
            slot->waiter.resume();
        }
    }
}

QList<ServerTransport::Phase> ServerTransport::phases() const
{
    QList<Phase> out;
    for (const Call* call : m_calls)
        out.append(call->phase());
    return out;
}

QCoro::Task<HttpResult> ServerTransport::send(QUrl url, HttpRequest request)
{
    SlotAwaiter awaiter{start(url, request)};
    HttpResult result = co_await awaiter;
    co_return result;
}

std::shared_ptr<ServerTransport::Slot> ServerTransport::start(const QUrl& url, const HttpRequest& request)
{
    auto slot = std::make_shared<Slot>();
    using Type = TransportFailure::Type;
    using Cause = TransportFailure::Cause;
    if (m_closing) {
        slot->result = HttpResult::failed(failure(Type::cancel, Cause::none, QStringLiteral("client closed")));
        return slot;
    }
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        slot->result = HttpResult::failed(failure(Type::unknown, Cause::none, QStringLiteral("no server address")));
        return slot;
    }

    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    if (m_sslConfig)
        req.setSslConfiguration(*m_sslConfig);
    req.setTransferTimeout(0); // ours are below; Qt's cannot be told apart from a cancel
    for (const auto& [name, value] : request.headers) {
        if (isTokenName(name))
            req.setRawHeader(name, headerSafe(value));
    }

    const bool isLong = request.longRequest || request.form ||
                        (request.receiveTimeout && *request.receiveTimeout > m_timings.receiveTimeout) ||
                        (request.sendTimeout && *request.sendTimeout > m_timings.receiveTimeout);
    QNetworkAccessManager* manager = isLong ? m_long : m_quick;
    const QByteArray method = request.method.toUpper();

    QNetworkReply* reply = nullptr;
    if (request.form) {
        const MultipartForm& form = *request.form;
        auto file = std::make_unique<QFile>(form.filePath);
        if (form.filePath.isEmpty() || !file->open(QIODevice::ReadOnly)) {
            slot->result = HttpResult::failed(
                failure(Type::unknown, Cause::unreadableFile, QStringLiteral("file of the form cannot be read")));
            return slot;
        }
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart filePart;
        filePart.setRawHeader("Content-Disposition", "form-data; name=" + dispositionQuoted(QString::fromUtf8(form.fileField)) +
                                                         "; filename=" + dispositionQuoted(form.fileName));
        filePart.setRawHeader("Content-Type", headerSafe(form.fileContentType));
        file->setParent(multipart);
        filePart.setBodyDevice(file.release());
        multipart->append(filePart);
        for (const MultipartForm::Field& field : form.fields) {
            QHttpPart part;
            part.setRawHeader("Content-Disposition",
                              "form-data; name=" + dispositionQuoted(QString::fromUtf8(field.name)));
            part.setBody(field.value);
            multipart->append(part);
        }
        reply = manager->sendCustomRequest(req, method, multipart);
        multipart->setParent(reply);
    } else if (request.json) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = manager->sendCustomRequest(req, method, toJsonBytes(*request.json));
    } else {
        // No data argument: with an empty body Qt never signals requestSent, which would leave the request
        // "connecting" and fail it by the connect time-out while the server works on the answer. The length
        // is stated so servers do not wait for a body until the connection closes.
        if (method != "GET" && method != "HEAD")
            req.setRawHeader("Content-Length", "0");
        reply = manager->sendCustomRequest(req, method);
    }

    m_calls.append(new Call(*this, reply, slot, url, request));
    return slot;
}

void ServerTransport::finish(Call* call, HttpResult result)
{
    m_calls.removeOne(call);
    std::shared_ptr<Slot> slot = call->slot();
    call->reply()->disconnect(call);
    call->reply()->deleteLater();
    call->deleteLater();

    slot->result = std::move(result);
    if (!slot->waiter)
        return; // the caller has not suspended yet and will find the result
    m_waiting.append(slot);
    // Callers resume on a clean stack, never inside Qt's reply signals.
    QMetaObject::invokeMethod(
        this,
        [this, slot] {
            m_waiting.removeOne(slot);
            if (!slot->resumed) {
                slot->resumed = true;
                slot->waiter.resume();
            }
        },
        Qt::QueuedConnection);
}

} // namespace oru

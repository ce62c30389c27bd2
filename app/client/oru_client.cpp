/*
 * Takes requests to the server along one path: send() adds identity headers, joins the path to the
 * base address, awaits the transport, and then leaves either an answer or a classified failure.
 * The shape helpers build on it and reduce that result to a map, a flag, a sentence, a message or
 * an exception. The certificate pin is shared by the TLS callbacks and the failure wording, which
 * is how a rejected certificate gets its own reason. setBaseUrl has to come first, since the
 * address is read anew for each request.
 */
#include "oru_client.h"

#include <QUrl>

namespace oru {

namespace {
constexpr QByteArrayView kCan = "code, lists, shown, day";

void setHeader(HeaderList& headers, const QByteArray& name, const QByteArray& value)
{
    // Old values go first, whatever their case, so a request that already carries "authorization"
    // ends up with one such header instead of two.
    headers.removeIf([&](const QPair<QByteArray, QByteArray>& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
    headers.append({name, value});
}

bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}
} // namespace

OruClient::OruClient(TokenGetter tokenGetter, Clock& clock, const Timings& timings, QObject* parent)
    : QObject(parent), m_tokenGetter(std::move(tokenGetter)), m_clock(clock), m_timings(timings),
      m_pin(clock), m_transport(clock, timings)
{
    TlsChecks checks;
    // Both callbacks capture this and use m_pin. It is declared before m_transport and so outlives
    // it; keep that member order.
    checks.acceptUnverified = [this](const QSslCertificate& cert, const QString& host, int port) {
        return m_pin.acceptsUnverified(cert, host, port);
    };
    checks.validate = [this](const std::optional<QSslCertificate>& cert, const QString& host, int port) {
        return m_pin.validate(cert, host, port);
    };
    m_transport.setTlsChecks(std::move(checks));
}

OruClient::~OruClient()
{
    // Waiting callers are cancelled (never answered) while every member is still here.
    m_transport.shutdown();
}

// ---------------------------------------------------------------------------------------------------------------
// Address

bool OruClient::isLoopbackHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1");
}

QString OruClient::normalizeBaseUrl(const QString& text)
{
    QString address = text.trimmed();
    if (address.isEmpty())
        return {};
    if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://"))) {
        // The scheme is added only so that QUrl can split host from port: "localhost:8000" yields
        // the host "localhost" and gets http, while "example.org" gets https.
        const QUrl probe(QStringLiteral("https://") + address);
        address.prepend(isLoopbackHost(probe.host()) ? QStringLiteral("http://")
                                                     : QStringLiteral("https://"));
    }
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme();
    const int port = url.port() >= 0 ? url.port() : (scheme == QLatin1String("https") ? 49443 : 49152);
    QString host = url.host();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address keeps its brackets
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

void OruClient::setBaseUrl(const QString& text)
{
    // Unusable text empties the base instead of keeping the previous one, and the pin receives the
    // same normalized value, so the two cannot disagree.
    m_homeBase = normalizeBaseUrl(text);
    m_pin.setHomeBase(m_homeBase);
}

QString OruClient::baseAddress() const
{
    return m_homeBase.isEmpty() ? QString() : m_homeBase + QStringLiteral("/v1");
}

// ---------------------------------------------------------------------------------------------------------------
// Hooks

HeaderList OruClient::hookHeaders(const HttpRequest& request) const
{
    HeaderList headers = request.headers;
    // Asked for on each request, so a sign-in or sign-out takes effect from the next one.
    const std::optional<QString> token = m_tokenGetter ? m_tokenGetter() : std::nullopt;
    // noAuth only stops the session token from being added; an Authorization header the caller put
    // in the request stays. The device headers below are sent either way.
    if (nonEmpty(token) && !request.noAuth)
        setHeader(headers, "Authorization", "Bearer " + token->toUtf8());
    if (nonEmpty(m_deviceId))
        setHeader(headers, "X-Oru-Device", m_deviceId->toUtf8());
    if (nonEmpty(m_deviceName))
        setHeader(headers, "X-Oru-Device-Name", m_deviceName->toUtf8());
    setHeader(headers, "X-Oru-Can", kCan.toByteArray());
    if (nonEmpty(m_windowPass) && !request.noAuth)
        setHeader(headers, "X-Oru-Window", m_windowPass->toUtf8());
    return headers;
}

void OruClient::responseHook(HttpResult& result, const HttpRequest&) const
{
    if (!result.answer)
        return;
    const HttpAnswer& answer = *result.answer;

    bool awayOff = false;
    if (answer.status == 403) {
        // The header is tried first, so the body is decoded only when the header does not settle
        // it. A 403 with neither mark remains an ordinary answer.
        awayOff = answer.headerHas("x-oru-away-access", "off");
        if (!awayOff) {
            const std::optional<Value> body = answer.decodeJson();
            awayOff = body && body->is_object() && isTrue(member(*body, "away_access_off"));
        }
    }
    if (awayOff) {
        TransportFailure f;
        f.cause = TransportFailure::Cause::awayAccessOff;
        f.what = QStringLiteral("away access off");
        f.reach = ReachFailure::awayOff;
        // From here on the local reference `answer` names a moved-from object and must not be
        // read. The failure keeps the answer for callers that want its details.
        f.answer = std::move(*result.answer);
        result = HttpResult::failed(std::move(f));
        return;
    }
    // Independent of the status: even a 200 with this header becomes a failure. No reach is set,
    // so describe() has to recognise the cause itself.
    if (answer.headerHas("x-oru-device-gate", "refused")) {
        TransportFailure f;
        f.cause = TransportFailure::Cause::deviceNotPaired;
        f.what = QStringLiteral("device not paired");
        f.answer = std::move(*result.answer);
        result = HttpResult::failed(std::move(f));
    }
}

bool OruClient::recentPinRejection() const
{
    const std::optional<QDateTime> at = m_pin.pinRejectedAt();
    // The limit is exclusive: with a window of 5000 ms, a rejection 4999 ms old counts and one
    // 5000 ms old does not.
    return at && at->msecsTo(m_clock.now()) < m_timings.pinRejectionWindow.count();
}

ReachFailure OruClient::failureKind(const TransportFailure& failure) const
{
    using Type = TransportFailure::Type;
    using Cause = TransportFailure::Cause;
    // A failed handshake does not carry its reason, so a recent rejection by the pin is taken as
    // the explanation.
    if (failure.cause == Cause::tlsHandshake)
        return recentPinRejection() ? ReachFailure::pinRejected : ReachFailure::other;
    if (failure.type == Type::connectTimeout || failure.type == Type::connectionError ||
        (failure.type == Type::unknown && failure.cause == Cause::socket))
        return ReachFailure::nothingAnswered;
    return ReachFailure::other;
}

QString OruClient::describe(const TransportFailure& failure) const
{
    // Tested before any reach kind, because responseHook leaves reach empty for this cause and the
    // user would otherwise get a general reach sentence.
    if (failure.cause == TransportFailure::Cause::deviceNotPaired)
        return notPairedSentence();
    // The stored kind wins. It is the only source of awayOff, which failureKind never returns.
    return reachReason(failure.reach.value_or(failureKind(failure)));
}

QCoro::Task<HttpResult> OruClient::send(HttpRequest request)
{
    request.headers = hookHeaders(request);
    const QString base = baseAddress();
    // Joined as text: the path is already encoded and must not be resolved against anything.
    const QUrl url = base.isEmpty() ? QUrl() : QUrl(base + request.path, QUrl::TolerantMode);
    auto pending = m_transport.send(url, request);
    HttpResult result = co_await pending;
    // Only the transport's own failures are classified here. Those made by responseHook come
    // afterwards and keep the kind set there.
    if (result.failure)
        result.failure->reach = failureKind(*result.failure); // the error hook
    else
        responseHook(result, request);
    co_return result;
}

// ---------------------------------------------------------------------------------------------------------------
// The five shapes

QCoro::Task<Value> OruClient::readMap(HttpRequest request)
{
    auto pending = send(std::move(request));
    const HttpResult result = co_await pending;
    // A transport failure, another status and a body that is not a map all give the same empty
    // object, so callers cannot tell them from an empty answer.
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return *result.answer->map();
    co_return Value::object();
}

QCoro::Task<bool> OruClient::writeFlag(HttpRequest request)
{
    auto pending = send(std::move(request));
    const HttpResult result = co_await pending;
    co_return result.answer&& result.answer->status == 200;
}

QCoro::Task<std::optional<QString>> OruClient::writeText(HttpRequest request, QString fixedText,
                                                         std::optional<std::string> okKey)
{
    auto pending = send(std::move(request));
    const HttpResult result = co_await pending;
    // No answer is taken to mean that failure is set; describe() dereferences it without a further
    // check.
    if (!result.answer)
        co_return describe(*result.failure);
    const HttpAnswer& answer = *result.answer;
    // With okKey "saved", a 200 carrying {"saved": false} is a refusal and falls through to the
    // server's detail text or fixedText.
    const bool ok =
        answer.status == 200 && (!okKey || (answer.map() && isTrue(member(*answer.map(), *okKey))));
    if (ok)
        co_return std::nullopt;
    co_return answer.detailText().value_or(fixedText);
}

QCoro::Task<MessageResult> OruClient::writeResult(HttpRequest request, QString successMessage,
                                                  QString fixedText)
{
    auto pending = send(std::move(request));
    const HttpResult result = co_await pending;
    if (!result.answer)
        co_return MessageResult{describe(*result.failure), false};
    // Exactly 200: a 201 or 204 would be reported as a failure.
    if (result.answer->status == 200)
        co_return MessageResult{successMessage, true};
    co_return MessageResult{result.answer->detailText().value_or(fixedText), false};
}

QCoro::Task<HttpAnswer> OruClient::answerOrThrow(HttpRequest request)
{
    auto pending = send(std::move(request));
    HttpResult result = co_await pending;
    // Only a missing answer throws. A 404 or 500 is returned normally, so callers must check the
    // status themselves.
    if (!result.answer)
        throw OruConnectionError(describe(*result.failure));
    co_return std::move(*result.answer);
}

} // namespace oru

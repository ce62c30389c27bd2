// Accounts, onboarding and server control.
#include "oru_client.h"

#include <QStringDecoder>

namespace oru {

namespace {

// Percent-decodes one path segment; nothing for a broken escape or bytes that are not UTF-8.
std::optional<QString> decodeSegment(const QString& segment)
{
    // Works on bytes, since one character may be spread over several escapes.
    const QByteArray raw = segment.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        // Two digits must follow the percent sign. In "a%2" it stands at 1 and 1 + 2 reaches the
        // size 3, so the text is refused; "%2e" just fits.
        if (i + 2 >= raw.size())
            return std::nullopt;
        bool ok = false;
        const int value = raw.mid(i + 1, 2).toInt(&ok, 16);
        // toInt alone is too lenient: it accepts a sign or leading blank, so "%+5" would pass as
        // 5. Checking both characters closes that gap.
        if (!ok || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
            return std::nullopt;
        bytes.append(char(value));
        i += 2;
    }
    // Decoded in one go after all bytes are collected, so "%C3%A9" becomes one letter. Stateless
    // makes a sequence cut off at the end an error instead of holding it back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Photo paths come from the server; one that could climb out of /v1 is never requested.
bool isSafePhotoPath(const QString& path)
{
    // fetchPhotoBytes relies on this prefix when it cuts three characters: "/v1/photos/7" becomes
    // "/photos/7", and the base puts "/v1" back.
    if (!path.startsWith(QLatin1String("/v1/")))
        return false;
    // A "#" would start a fragment, which is not sent to the server, and a backslash may be read
    // as a separator.
    if (path.contains(QLatin1Char('#')) || path.contains(QLatin1Char('\\')))
        return false;
    // Dots in the query do not climb, so only the part before the first "?" is examined.
    const QString beforeQuery = path.section(QLatin1Char('?'), 0, 0);
    for (const QString& segment : beforeQuery.split(QLatin1Char('/'))) {
        // Compared after decoding, so "/v1/a/%2E%2E/b" is refused just like "/v1/a/../b". A
        // segment that cannot be decoded refuses the whole path.
        const std::optional<QString> decoded = decodeSegment(segment);
        if (!decoded || *decoded == QLatin1String(".") || *decoded == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<QList<LoginUser>> OruClient::listLoginUsers()
{
    auto pending = answerOrThrow(HttpRequest::get(QStringLiteral("/auth/users")));
    const HttpAnswer answer = co_await pending;
    // map and users point into answer, which must therefore stay alive until the loop is done.
    const Value* map = answer.map();
    const Value* users = map ? asList(member(*map, "users")) : nullptr;
    if (answer.status != 200 || !users)
        throw OruConnectionError(QStringLiteral("Couldn't load accounts from your Oru Server."));
    QList<LoginUser> out;
    for (const Value& element : *users) {
        // One malformed account fails the whole listing instead of being skipped. The error type
        // differs from the one above, so a handler for OruConnectionError alone may not catch it.
        if (!element.is_object())
            throw OruFormatError("an account in \"users\" is not an object");
        out.append(LoginUser::fromJson(element));
    }
    co_return out;
}

QCoro::Task<OnboardingStatus> OruClient::onboardingStatus()
{
    // The address may belong to some unrelated server, so the amount of body accepted is limited.
    auto pending = answerOrThrow(HttpRequest::get(QStringLiteral("/onboarding/status"))
                                     .withBodyLimit(m_timings.answerLimits.probeBodyBytes));
    const HttpAnswer answer = co_await pending;
    const Value* map = answer.map();
    // The key's presence is what identifies the server; its value is not judged here, so
    // "onboarded": false passes this test.
    if (answer.status != 200 || !map || !map->contains("onboarded"))
        throw OruConnectionError(
            QStringLiteral("That address responded, but it doesn't look like a Oru Server."));
    co_return OnboardingStatus::fromJson(*map);
}

QCoro::Task<Value> OruClient::adminStatus()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/admin/status")));
    co_return co_await pending;
}

QCoro::Task<Value> OruClient::onboardingHardware()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/onboarding/hardware")));
    co_return co_await pending;
}

QCoro::Task<QString> OruClient::createAdmin(QString fullName, QString password)
{
    Value body = {{"full_name", toStd(fullName)}, {"password", toStd(password)}};
    auto pending = answerOrThrow(HttpRequest::post(QStringLiteral("/onboarding/admin"), std::move(body)));
    const HttpAnswer answer = co_await pending;
    if ((answer.status == 200 || answer.status == 201) && answer.map()) {
        const Value& user = member(*answer.map(), "user");
        // A success status without a non-empty string id falls through to the throw below, so
        // callers never receive an empty id.
        const std::optional<QString> id = user.is_object() ? textIfString(member(user, "id")) : std::nullopt;
        if (id && !id->isEmpty())
            co_return *id;
    }
    throw OruAuthError(
        answer.detailText().value_or(QStringLiteral("Couldn't create the account. Please try again.")));
}

QCoro::Task<RecoveryKeyResult> OruClient::generateRecoveryKey()
{
    auto pending = send(HttpRequest::post(QStringLiteral("/auth/recovery/generate"), Value::object()));
    const HttpResult result = co_await pending;
    if (!result.answer)
        co_return RecoveryKeyResult{std::nullopt, describe(*result.failure)};
    const HttpAnswer& answer = *result.answer;
    if (answer.status == 200 && answer.map()) {
        // A 200 whose code is missing or not a string ends in the error return below, so a result
        // holds either a code or a sentence.
        if (std::optional<QString> code = textIfString(member(*answer.map(), "code")))
            co_return RecoveryKeyResult{std::move(code), std::nullopt};
    }
    co_return RecoveryKeyResult{std::nullopt, answer.detailText().value_or(QStringLiteral(
                                                  "Couldn't create a recovery key just now."))};
}

QCoro::Task<bool> OruClient::setLoginAvatar(QString userId, QString dataUrl)
{
    const QString path = QStringLiteral("/users/") + pathSegment(userId) + QStringLiteral("/login-avatar");
    auto pending = writeFlag(HttpRequest::post(path, Value{{"data_url", toStd(dataUrl)}}));
    co_return co_await pending;
}

QCoro::Task<std::optional<QByteArray>> OruClient::fetchPhotoBytes(QString path)
{
    // Checked before the request is built, so a refused path causes no traffic.
    if (!isSafePhotoPath(path))
        co_return std::nullopt;
    // The base already ends in /v1.
    auto pending =
        send(HttpRequest::get(path.mid(3)).asRawBytes().withBodyLimit(m_timings.answerLimits.imageBodyBytes));
    const HttpResult result = co_await pending;
    if (result.answer && result.answer->status == 200)
        co_return result.answer->body;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OruClient::proveLaunch(QString challenge)
{
    // The other side has not proven itself yet, hence no credentials and a small body limit. The
    // device headers still go along.
    auto pending =
        send(HttpRequest::post(QStringLiteral("/launch/prove"), Value{{"challenge", toStd(challenge)}})
                 .withoutAuth()
                 .withBodyLimit(m_timings.answerLimits.probeBodyBytes));
    const HttpResult result = co_await pending;
    // A failed request, another status and a proof that is not a string all give nothing; the
    // caller has to treat them alike.
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return textIfString(member(*result.answer->map(), "proof"));
    co_return std::nullopt;
}

QCoro::Task<bool> OruClient::shutdownServer()
{
    // True needs a 200 received within this timeout. If the connection drops first, the result is
    // false even though the server may be stopping.
    auto pending = writeFlag(HttpRequest::postEmpty(QStringLiteral("/admin/shutdown"))
                                 .withReceiveTimeout(m_timings.shutdownReceiveTimeout));
    co_return co_await pending;
}

} // namespace oru

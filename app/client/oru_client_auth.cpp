// Sign-in calls: every way the server says no becomes a typed error with its sentence.
#include "oru_client.h"

namespace oru {

namespace {
// Gives an empty string when the key has no text value, so auth() can still build
// OruPasswordChangedError from a "detail" object that lacks some of its fields.
QString textOrEmpty(const Value& map, std::string_view key)
{
    return textIfString(member(map, key)).value_or(QString());
}
} // namespace

// Shared by login(), recover() and acceptPasswordReset(): it posts the body and either returns a
// LoginResult or throws. The checks run from the most specific refusal to the general one, so a
// new typed error belongs above the final throw.
QCoro::Task<LoginResult> OruClient::auth(QString path, Value body)
{
    auto pending = answerOrThrow(HttpRequest::post(std::move(path), std::move(body)));
    const HttpAnswer answer = co_await pending;
    const Value* map = answer.map();

    if (answer.status == 200 && map) {
        // A 200 alone is no sign-in. Without a text "token" the code falls through to the refusals
        // below and ends in a throw.
        if (const std::optional<QString> token = textIfString(member(*map, "token"))) {
            LoginResult result;
            result.token = *token;
            // "user" is optional: if it is missing or not an object, the sign-in still succeeds
            // and result.user keeps its default.
            if (const Value& user = member(*map, "user"); user.is_object())
                result.user = user;
            co_return result;
        }
    }
    // Status and code must both match. A 429 with another code carries on to the checks below and
    // normally ends as a plain OruAuthError.
    if (answer.status == 429 && map && member(*map, "code") == "sign_in_paused")
        throw OruPausedError(
            textIfString(member(*map, "detail")).value_or(QStringLiteral("Too many wrong tries. Try again soon.")));
    // The device gate is recognised by status and header alone, so it works even when the answer
    // has no JSON map.
    if (answer.status == 403 && answer.headerHas("x-oru-device-gate", "code"))
        throw OruNeedsCodeError(needsCodeWords(m_deviceName));
    if (map) {
        // No status is tested here: the code inside "detail" decides. "detail" may also be plain
        // text, so its type is checked before it is searched.
        const Value& detail = member(*map, "detail");
        if (detail.is_object() && member(detail, "code") == "password_changed")
            throw OruPasswordChangedError(textOrEmpty(detail, "changed_at"), textOrEmpty(detail, "changed_by"),
                                          textOrEmpty(detail, "expires_at"), isTrue(member(detail, "self_change")));
    }
    throw OruAuthError(answer.detailText().value_or(QStringLiteral("That didn't work. Please try again.")));
}

QCoro::Task<LoginResult> OruClient::login(QString userId, QString password)
{
    Value body = {{"user_id", toStd(userId)}, {"password", toStd(password)}};
    // Without a device id the key is left out altogether, not sent as an empty string.
    if (m_deviceId && !m_deviceId->isEmpty())
        body["device_fingerprint"] = toStd(*m_deviceId);
    auto pending = auth(QStringLiteral("/auth/login"), std::move(body));
    co_return co_await pending;
}

QCoro::Task<LoginResult> OruClient::recover(QString userId, QString code, QString newPassword)
{
    Value body = {{"user_id", toStd(userId)}, {"code", toStd(code)}, {"new_password", toStd(newPassword)}};
    auto pending = auth(QStringLiteral("/auth/recover"), std::move(body));
    co_return co_await pending;
}

QCoro::Task<LoginResult> OruClient::acceptPasswordReset(QString userId, QString oldPassword, QString newPassword)
{
    Value body = {{"user_id", toStd(userId)},
                  {"old_password", toStd(oldPassword)},
                  {"new_password", toStd(newPassword)}};
    auto pending = auth(QStringLiteral("/auth/password-reset/accept"), std::move(body));
    co_return co_await pending;
}

// Goes through writeText() rather than auth(), so no session comes back and refusals are not
// sorted into auth()'s typed errors.
QCoro::Task<std::optional<QString>> OruClient::rejectPasswordReset(QString userId, QString oldPassword)
{
    Value body = {{"user_id", toStd(userId)}, {"old_password", toStd(oldPassword)}};
    auto pending = writeText(HttpRequest::post(QStringLiteral("/auth/password-reset/reject"), std::move(body)),
                             QStringLiteral("Couldn't freeze the change just now."), std::string("ok"));
    co_return co_await pending;
}

QCoro::Task<> OruClient::logout(QString token)
{
    // Without a token there is no session to name, so nothing is sent.
    if (token.isEmpty())
        co_return;
    // This session, not the one the client serves now: our own token and window pass stay off.
    HttpRequest request = HttpRequest::postEmpty(QStringLiteral("/auth/logout"))
                              .withoutAuth()
                              .withHeader("Authorization", "Bearer " + token.toUtf8())
                              .withSendTimeout(m_timings.logoutTimeout)
                              .withReceiveTimeout(m_timings.logoutTimeout);
    auto pending = send(std::move(request));
    co_await pending; // whatever happened, the session is ours no longer
}

} // namespace oru

// Household settings that are on/off switches on the server, privacy acceptance and the safety check.
#include "app/client/oru_client.h"

namespace oru {

// Common path of the on/off setters below: each gives its own address, and the body is {"enabled":
// true} or {"enabled": false}. The result is whatever writeFlag() makes of the answer.
QCoro::Task<bool> OruClient::writeSwitch(QString path, bool enabled,
                                         std::optional<std::chrono::milliseconds> receiveTimeout)
{
    HttpRequest request = HttpRequest::post(std::move(path), Value{{"enabled", enabled}});
    // Without a value the request keeps the timeout it was built with.
    if (receiveTimeout)
        request.withReceiveTimeout(*receiveTimeout);
    auto pending = writeFlag(std::move(request));
    co_return co_await pending;
}

QCoro::Task<bool> OruClient::setKeepWarm(bool enabled)
{
    // Hands on the task without being a coroutine itself. That works because writeSwitch() takes
    // its arguments by value, so the task holds nothing that ends with this call. The other
    // setters rely on the same thing.
    return writeSwitch(QStringLiteral("/admin/model/keep-warm"), enabled);
}

QCoro::Task<bool> OruClient::setStartAtLogin(bool enabled)
{
    return writeSwitch(QStringLiteral("/admin/start-at-login"), enabled);
}

QCoro::Task<bool> OruClient::setNightlyBackup(bool enabled)
{
    return writeSwitch(QStringLiteral("/backup/schedule"), enabled);
}

QCoro::Task<bool> OruClient::setUsageCounting(bool enabled)
{
    return writeSwitch(QStringLiteral("/privacy/usage-counting"), enabled);
}

// The one setter here that passes its own receive timeout.
QCoro::Task<bool> OruClient::setOfflineMode(bool enabled)
{
    // The server reconfigures its network before it answers.
    return writeSwitch(QStringLiteral("/vpn/offline-mode"), enabled, m_timings.offlineModeTimeout);
}

QCoro::Task<bool> OruClient::setRemoteAccess(bool enabled)
{
    return writeSwitch(QStringLiteral("/vpn/remote-access"), enabled);
}

QCoro::Task<bool> OruClient::setUpdateCheck(bool enabled)
{
    return writeSwitch(QStringLiteral("/admin/update-check"), enabled);
}

QCoro::Task<bool> OruClient::setDirectConnections(bool enabled)
{
    return writeSwitch(QStringLiteral("/vpn/direct-connections"), enabled);
}

// The returned text comes from writeText(), which is also given the sentence for a failed save.
QCoro::Task<std::optional<QString>> OruClient::acceptPrivacy(qint64 version,
                                                             std::optional<bool> usageCounting)
{
    Value body{{"version", version}};
    // Three cases: true and false are sent as chosen, while nullopt leaves the key out, so the
    // server isn't told of a choice that was not made.
    if (usageCounting)
        body["usage_counting"] = *usageCounting;
    auto pending = writeText(HttpRequest::post(QStringLiteral("/privacy/accept"), std::move(body)),
                             QStringLiteral("Couldn't save your choices. Try again in a moment."));
    co_return co_await pending;
}

// Switches on only, so it posts no "enabled" body and doesn't use writeSwitch(). Success needs a
// 200 and "ok" set to true; no answer gives false.
QCoro::Task<bool> OruClient::turnSafetyCheckOn()
{
    auto pending = send(HttpRequest::postEmpty(QStringLiteral("/admin/safety-check")));
    const HttpResult result = co_await pending;
    co_return result.answer&& result.answer->status == 200 && result.answer->map() &&
        isTrue(member(*result.answer->map(), "ok"));
}

} // namespace oru

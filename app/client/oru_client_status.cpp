// Reads behind the dashboard's and the quick menu's view of the server.
#include "app/client/oru_client.h"

namespace oru {

namespace {

// Gives the body only for a 200 with a JSON map, else null. The pointer leads into result, so
// callers keep result in a local variable and copy or parse the map before they return.
const Value* acceptedMap(const HttpResult& result)
{
    return result.answer && result.answer->status == 200 ? result.answer->map() : nullptr;
}

} // namespace

// A failed read can't be told from a default status here, unlike privacyStatus(), which returns
// nullopt.
QCoro::Task<OruRemoteStatus> OruClient::vpnStatus()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/vpn/status")));
    const HttpResult result = co_await pending;
    if (const Value* body = acceptedMap(result))
        co_return OruRemoteStatus::fromJson(*body);
    co_return OruRemoteStatus{};
}

QCoro::Task<std::optional<OruPrivacyStatus>> OruClient::privacyStatus()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/privacy/status")));
    const HttpResult result = co_await pending;
    if (const Value* body = acceptedMap(result))
        co_return OruPrivacyStatus::fromJson(*body);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Value>> OruClient::glance()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/glance")));
    const HttpResult result = co_await pending;
    if (const Value* body = acceptedMap(result))
        co_return *body;
    co_return std::nullopt;
}

// No answer, a refusal and a missing "entries" array all give an empty list, the same as a log
// without entries.
QCoro::Task<QList<Value>> OruClient::adminLog()
{
    // The limit is only asked of the server; the loop below keeps every object it gets, even if
    // more than three arrive.
    auto pending = send(HttpRequest::get(QStringLiteral("/admin/log?limit=3")));
    const HttpResult result = co_await pending;
    QList<Value> entries;
    const Value* body = acceptedMap(result);
    if (!body)
        co_return entries;
    const Value& list = member(*body, "entries");
    if (!list.is_array())
        co_return entries;
    for (const Value& entry : list) {
        if (entry.is_object())
            entries.push_back(entry);
    }
    co_return entries;
}

QCoro::Task<Value> OruClient::backupStatus()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/backup/status")));
    co_return co_await pending;
}

QCoro::Task<std::optional<Value>> OruClient::adminFlags()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/admin/flags")));
    const HttpResult result = co_await pending;
    if (const Value* body = acceptedMap(result))
        co_return *body;
    co_return std::nullopt;
}

// nullopt means the state is unknown, which must not be read as "not ready".
QCoro::Task<std::optional<OruSecurityReadiness>> OruClient::securityReadiness()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/admin/security-readiness")));
    const HttpResult result = co_await pending;
    // The client clock's time zone is handed over because the JSON is parsed with it, so the
    // result can depend on the zone as well as on the body.
    if (const Value* body = acceptedMap(result))
        co_return OruSecurityReadiness::fromJson(*body, m_clock.timeZone());
    co_return std::nullopt;
}

} // namespace oru

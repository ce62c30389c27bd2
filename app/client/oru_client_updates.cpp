// The application update state the server keeps.
#include "app/client/oru_client.h"

namespace oru {

QCoro::Task<Value> OruClient::updateStatus()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/admin/update-status")));
    co_return co_await pending;
}

// A failed read gives a default PendingUpdate, so callers can't tell it from an answer that parses
// to the same values.
QCoro::Task<PendingUpdate> OruClient::updatePending()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/updates/pending")));
    const HttpResult result = co_await pending;
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return PendingUpdate::fromJson(*result.answer->map());
    co_return PendingUpdate{};
}

// Reports progress without telling the caller whether it arrived, so an update must not depend on
// it.
QCoro::Task<> OruClient::postUpdateProgress(QString stage, std::optional<QString> detail)
{
    Value body{{"stage", toStd(stage)}};
    // An empty detail is treated like a missing one: stage "a" with detail "" sends just
    // {"stage":"a"}.
    if (detail && !detail->isEmpty())
        body["detail"] = toStd(*detail);
    auto pending = send(HttpRequest::post(QStringLiteral("/updates/progress"), std::move(body)));
    co_await pending; // a server that cannot be reached simply misses the stage
}

QCoro::Task<std::optional<QString>> OruClient::setBetaUpdates(bool betaUpdates)
{
    auto pending = writeText(HttpRequest::post(QStringLiteral("/admin/update-channel"), Value{{"beta", betaUpdates}}),
                             QStringLiteral("Couldn’t save. Try again in a moment."));
    co_return co_await pending;
}

} // namespace oru

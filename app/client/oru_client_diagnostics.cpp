// The server's own view of itself: health, metrics, hardware, diagnostics and the request log.
#include "app/client/oru_client.h"

namespace oru {

QCoro::Task<Value> OruClient::adminHealth()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/admin/health")));
    co_return co_await pending;
}

QCoro::Task<Value> OruClient::adminMetrics()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/admin/metrics")));
    co_return co_await pending;
}

QCoro::Task<Value> OruClient::adminHardware()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/admin/hardware")));
    co_return co_await pending;
}

QCoro::Task<std::optional<Value>> OruClient::adminDiagnostics()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/admin/diagnostics")));
    const HttpResult result = co_await pending;
    // Nothing rather than an empty map, so the report can say the server gave no diagnostics.
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return *result.answer->map();
    co_return std::nullopt;
}

QCoro::Task<ActivityBatch> OruClient::adminActivity(ActivityQuery query)
{
    auto pending = send(HttpRequest::get(QStringLiteral("/admin/log") + query.queryString()));
    const HttpResult result = co_await pending;
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return ActivityBatch::fromJson(*result.answer->map());
    co_return ActivityBatch{};
}

} // namespace oru

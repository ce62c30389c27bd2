// The household's AI model: state, downloads, switching, removal, dreams and the runtime.
#include "app/client/oru_client.h"

#include "app/client/record_reader.h"

namespace oru {

namespace {

// A refusal that the client turned into a failure (away access off, device refused) may still carry the
// server's reason.
std::optional<QString> carriedDetail(const TransportFailure& failure)
{
    return failure.answer ? failure.answer->detailText() : std::nullopt;
}

// Body shared by setModelTier() and removeModel(). With tier "a" and version 3 it is
// {"tier":"a","version":3}; without a version the key is absent rather than null. removeModel()
// takes a plain qint64, so its body names a version each time.
Value tierBody(const QString& tier, std::optional<qint64> version)
{
    Value body{{"tier", toStd(tier)}};
    if (version)
        body["version"] = *version;
    return body;
}

} // namespace

// A failed read gives a default OruModelInfo, so the caller gets no separate sign of failure.
QCoro::Task<OruModelInfo> OruClient::modelInfo()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/admin/model")));
    const HttpResult result = co_await pending;
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return OruModelInfo::fromJson(*result.answer->map());
    co_return OruModelInfo{};
}

// Builds its own body instead of using tierBody() because "set_active" is sent along; the version
// is optional in the same way.
QCoro::Task<Value> OruClient::pullModel(bool setActive, QString tier, std::optional<qint64> version)
{
    Value body{{"set_active", setActive}, {"tier", toStd(tier)}};
    if (version)
        body["version"] = *version;
    auto pending = readMap(HttpRequest::post(QStringLiteral("/admin/model/pull"), std::move(body)));
    co_return co_await pending;
}

QCoro::Task<Value> OruClient::modelPullStatus()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/admin/model/pull/status")));
    co_return co_await pending;
}

// A reason is filled in only when the client turned the answer into a failure that still carries
// it. Other refusals return ok or not ok without text.
QCoro::Task<SetModelResult> OruClient::setModelTier(QString tier, std::optional<qint64> version)
{
    auto pending = send(HttpRequest::post(QStringLiteral("/admin/model/set"), tierBody(tier, version)));
    const HttpResult result = co_await pending;
    if (!result.answer)
        co_return SetModelResult{false, carriedDetail(*result.failure)};
    // Any other status gives the default result, and the answer's own detail is not read.
    if (result.answer->status != 200)
        co_return SetModelResult{};
    const Value* body = result.answer->map();
    // A 200 without a JSON map counts as success. With a map, "ok" decides: {"ok":false} gives
    // false even though the status is 200.
    co_return SetModelResult{body ? isTrue(member(*body, "ok")) : true, std::nullopt};
}

// Unlike setModelTier(), a 200 without a JSON map is not taken as success here, since both "ok"
// and the freed space are read from it.
QCoro::Task<RemoveModelResult> OruClient::removeModel(QString tier, qint64 version)
{
    auto pending = send(HttpRequest::post(QStringLiteral("/admin/model/remove"), tierBody(tier, version)));
    const HttpResult result = co_await pending;
    if (!result.answer)
        co_return RemoveModelResult{false, carriedDetail(*result.failure), std::nullopt};
    const Value* body = result.answer->map();
    if (result.answer->status != 200 || !body)
        co_return RemoveModelResult{};
    const RecordReader r(*body, "remove");
    // "freed_gb" stays nullopt when the server doesn't give it, so an unknown amount is not shown
    // as zero.
    co_return RemoveModelResult{r.trueOnly("ok"), std::nullopt, r.optionalReal("freed_gb")};
}

QCoro::Task<Value> OruClient::setDreamMode(QString mode)
{
    auto pending = readMap(HttpRequest::post(QStringLiteral("/admin/model/dream-set"), Value{{"mode", toStd(mode)}}));
    co_return co_await pending;
}

// True only when the server confirms with status 200 and "ok" set to true. A wait that runs out
// gives false, although the restart may still be going on at the server.
QCoro::Task<bool> OruClient::restartRuntime()
{
    auto pending = send(HttpRequest::postEmpty(QStringLiteral("/admin/runtime/restart"))
                            .withReceiveTimeout(m_timings.runtimeRestartTimeout));
    const HttpResult result = co_await pending;
    co_return result.answer && result.answer->status == 200 && result.answer->map() &&
        isTrue(member(*result.answer->map(), "ok"));
}

} // namespace oru

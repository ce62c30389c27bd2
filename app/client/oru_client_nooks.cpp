// Vozur: the Nook listing, icons and actions.
#include "app/client/id_segment.h"
#include "app/client/oru_client.h"

namespace oru {

// The map is copied out because it belongs to result, which ends with this coroutine.
QCoro::Task<std::optional<Value>> OruClient::nooks()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/nooks")));
    const HttpResult result = co_await pending;
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return *result.answer->map();
    co_return std::nullopt;
}

// Returns the body of a 200 as it came, without checking that it is an image; decoding is left to
// the caller.
QCoro::Task<std::optional<QByteArray>> OruClient::nookIcon(QString id)
{
    const std::optional<QString> segment = idSegment(id);
    if (!segment)
        co_return std::nullopt;
    // Asked for as raw bytes, with the image limit on how large the body may be.
    auto pending = send(HttpRequest::get(QStringLiteral("/nooks/") + *segment + QStringLiteral("/icon"))
                            .asRawBytes()
                            .withBodyLimit(m_timings.answerLimits.imageBodyBytes));
    const HttpResult result = co_await pending;
    if (result.answer && result.answer->status == 200)
        co_return result.answer->body;
    co_return std::nullopt;
}

// Exactly one half of the result is filled: on success the server's map, otherwise a sentence to
// show. No failure is thrown from the checks here.
QCoro::Task<NookActionResult> OruClient::nookAct(QString id, QString action, std::optional<Value> data)
{
    // The id and the action both end up in the path, so both are checked before a request is
    // built; if either fails, nothing is sent.
    const std::optional<QString> segment = idSegment(id);
    const std::optional<QString> actionPath = nookActionPath(action);
    if (!segment || !actionPath)
        co_return NookActionResult{QStringLiteral("That didn’t work. Try again."), std::nullopt};

    const QString path = QStringLiteral("/nooks/") + *segment + QLatin1Char('/') + *actionPath;
    // data is moved from only after it was found to hold a value. Without data the request is
    // posted empty, not with a JSON null.
    HttpRequest request = data ? HttpRequest::post(path, std::move(*data)) : HttpRequest::postEmpty(path);
    request.withReceiveTimeout(m_timings.nookActionTimeout);
    auto pending = send(std::move(request));
    const HttpResult result = co_await pending;
    if (!result.answer)
        co_return NookActionResult{describe(*result.failure), std::nullopt};

    const HttpAnswer& answer = *result.answer;
    // A 200 without a JSON map is not a success: it passes through the steps below and ends with
    // the fixed sentence.
    if (answer.status == 200 && answer.map())
        co_return NookActionResult{std::nullopt, *answer.map()};
    // The server's reason: "detail" as text, or the "message" of a "detail" object.
    if (const Value* body = answer.map()) {
        const Value& detail = member(*body, "detail");
        // {"detail":"Busy"} and {"detail":{"message":"Busy"}} both give "Busy"; a detail of
        // another type falls to the fixed sentence.
        const Value& reason = detail.is_object() ? member(detail, "message") : detail;
        if (const auto text = textIfString(reason))
            co_return NookActionResult{*text, std::nullopt};
    }
    co_return NookActionResult{QStringLiteral("That didn’t work. Try again."), std::nullopt};
}

} // namespace oru

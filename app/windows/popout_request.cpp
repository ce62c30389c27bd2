/*
 * Turns a pop-out's question to the engine into a reply map, whatever goes wrong on the way.
 * hubRequestFor binds a hub into a PopoutRequest, hubRequest folds each kind of result into a map,
 * and askFor adds the owner's lifetime around such a call.
 */
#include "popout_request.h"

#include "app/core/hub_client.h"

#include <exception>

namespace oru {

Value failedReply(const QString& error)
{
    return Value{{"ok", false}, {"error", toStd(error)}};
}

QCoro::Task<std::optional<Value>> askFor(Owner owner, PopoutRequest request, QString name, Value args)
{
    try {
        // Inside the try, so a throw while starting the request is answered like one while
        // waiting.
        auto asking = awaitFor(owner, request(std::move(name), std::move(args)));
        co_return co_await std::move(asking);
    } catch (const std::exception& e) {
        co_return failedReply(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<Value> hubRequest(QPointer<HubClient> hub, QString name, Value args)
{
    if (!hub)
        co_return failedReply(QStringLiteral("no hub"));
    MethodResult result;
    try {
        auto asking = hub->request(std::move(name), args.is_object() ? std::move(args) : Value::object());
        result = co_await std::move(asking);
    } catch (const std::exception& e) {
        co_return failedReply(QString::fromUtf8(e.what()));
    }
    switch (result.kind) {
    case MethodResult::Kind::Success:
        co_return HubClient::map(result.value);
    case MethodResult::Kind::Error:
        // Code "denied" with message "no access" gives "denied: no access"; without a message it
        // gives just "denied".
        co_return failedReply(result.message.isEmpty() ? result.code
                                                       : result.code + QStringLiteral(": ") + result.message);
    case MethodResult::Kind::NotImplemented:
        co_return failedReply(QStringLiteral("not implemented"));
    case MethodResult::Kind::NoHandler:
        break;
    }
    co_return failedReply(QStringLiteral("no handler"));
}

PopoutRequest hubRequestFor(HubClient& hub)
{
    // Held weakly: the function may outlive the hub and then answers "no hub".
    QPointer<HubClient> pointer(&hub);
    return
        [pointer](QString name, Value args) { return hubRequest(pointer, std::move(name), std::move(args)); };
}

} // namespace oru

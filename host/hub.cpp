/*
 * Routes calls between engines through one channel end per role. A call arrives at an end's
 * handler, which adds the role and passes it to handle; that answers it, relays it to "main" or
 * gives it to the shell host. The last published view model is kept here, so an engine that
 * attaches late gets it from "hello".
 */
#include "hub.h"

#include "engine/engine_context.h"

namespace oru::host {

Hub::Hub(QObject* parent) : QObject(parent) {}

Hub::~Hub() = default;

void Hub::attach(EngineContext& engine, const QString& role)
{
    auto [hostEnd, engineEnd] = MethodChannel::createPair(QString::fromLatin1(kChannelName));
    engine.attachChannel(std::move(engineEnd));
    attachEnd(std::move(hostEnd), role);
}

void Hub::attachEnd(std::unique_ptr<MethodChannel> hostEnd, const QString& role)
{
    if (!hostEnd)
        return;
    MethodChannel* end = hostEnd.get();
    // The role is captured at attach time, so a message can't claim another one.
    end->setHandler(
        [this, role](const MethodCall& call, const MethodReply& reply) { handle(role, call, reply); });
    // The old end's handler is cleared before the assignment below destroys that end, so it no
    // longer calls into the hub for this role.
    if (auto old = m_channels.find(role); old != m_channels.end())
        old->second->setHandler({});
    m_channels[role] = std::move(hostEnd);
}

void Hub::detach(const QString& role)
{
    const auto it = m_channels.find(role);
    if (it == m_channels.end())
        return;
    it->second->setHandler({});
    m_channels.erase(it);
}

// Missing fields get defaults: {"name": "x"} from role "a" becomes {"from": "a", "name": "x",
// "args": {}}.
Value Hub::relayMap(const QString& from, const Value& args) const
{
    Value relay = Value::object();
    relay["from"] = textValue(from);
    relay["name"] = args.contains("name") ? args["name"] : Value("");
    relay["args"] = args.contains("args") ? args["args"] : Value::object();
    return relay;
}

void Hub::handle(const QString& role, const MethodCall& call, const MethodReply& reply)
{
    static const Value noArgs = Value::object(); // immutable: safe to share
    const Value& args = call.args.is_object() ? call.args : noArgs;
    const QString& method = call.method;

    if (method == QLatin1String("hello")) {
        reply.success(Value{{"role", toStd(role)}, {"viewModel", *m_viewModel}});
    } else if (method == QLatin1String("publish")) {
        if (role != QLatin1String("main")) {
            reply.error(QStringLiteral("not-owner"), QStringLiteral("only the main window publishes"));
            return;
        }
        // Kept and passed on as the publisher sent it: one value for the hub and every engine.
        m_viewModel = call.args.is_object() ? call.payload : SharedValue(Value::object());
        broadcast(QStringLiteral("onViewModel"), m_viewModel);
        reply.success();
    } else if (method == QLatin1String("intent")) {
        // Success means only that the intent was handed over: without an attached "main" it is
        // dropped and still answered with success.
        send(QStringLiteral("main"), QStringLiteral("onIntent"), relayMap(role, args));
        reply.success();
    } else if (method == QLatin1String("request")) {
        // The reply is copied into the callback and answered when main's result arrives, or at
        // once with "no-window" when main is not attached.
        send(QStringLiteral("main"), QStringLiteral("onRequest"), relayMap(role, args),
             [reply](const MethodResult& result) { reply(result); });
    } else if (method == QLatin1String("firstFrame")) {
        if (m_host)
            m_host->firstFrame(role);
        reply.success();
    } else if (method == QLatin1String("window")) {
        if (!m_host) {
            reply.notImplemented();
            return;
        }
        m_host->window(role, args, reply);
    } else {
        reply.notImplemented();
    }
}

void Hub::send(const QString& to, const QString& method, Value args, MethodChannel::ResultCallback onResult)
{
    const auto it = m_channels.find(to);
    if (it == m_channels.end()) {
        if (onResult)
            onResult(MethodResult::error(QStringLiteral("no-window"), to + QStringLiteral(" is not open")));
        return;
    }
    it->second->send(method, std::move(args), std::move(onResult));
}

void Hub::broadcast(const QString& method, const Value& args)
{
    broadcast(method, SharedValue(args));
}

void Hub::broadcast(const QString& method, const SharedValue& args)
{
    for (auto& [role, channel] : m_channels)
        channel->send(method, args);
}

} // namespace oru::host

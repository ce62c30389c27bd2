/*
 * Carries messages between one engine and the host, and holds the engine's current view model.
 * Nothing comes in until connect() has installed handle(), which answers each call itself or
 * leaves the answer to a coroutine. The model is replaced whole by the hello answer, by publish()
 * and by "onViewModel", each time followed by viewModelChanged. Without a channel, connect()
 * throws, publish() and intent() send nothing, and request() and window() answer "no handler".
 */
#include "hub_client.h"

#include "engine/detach.h"
#include "engine/engine_context.h"
#include "engine/lifetime.h"
#include "host_channels.h"

#include <stdexcept>

namespace oru {

namespace {

// Runs one request to its end after handle() has returned. Everything is taken by value because
// the call's arguments may be gone by then, and the copied handler keeps its captures alive even
// if onRequest is replaced during the wait.
QCoro::Task<> answerRequest(HubClient::RequestHandler handler, QString from, QString name, Value args,
                            MethodReply reply)
{
    // The handler is called inside the try, so a throw before its first wait is answered like a
    // later one. Cancellation is caught ahead of the general clauses, which would otherwise turn
    // it into "request-failed".
    try {
        auto pending = handler(std::move(from), std::move(name), std::move(args));
        Value answer = co_await std::move(pending);
        reply.success(std::move(answer));
    } catch (const WaitCancelled&) {
        throw; // the engine is ending: the asker hears "no handler" when the reply goes unanswered
    } catch (const std::exception& e) {
        reply.error(QStringLiteral("request-failed"), QString::fromUtf8(e.what()));
    } catch (...) {
        reply.error(QStringLiteral("request-failed"), QStringLiteral("unknown failure"));
    }
}

} // namespace

HubClient::HubClient(MethodChannel* channel, EngineContext* engine, QObject* parent)
    : QObject(parent), m_channel(channel), m_engine(engine)
{}

HubClient& HubClient::of(EngineContext& engine)
{
    if (HubClient* existing = engine.service<HubClient>())
        return *existing;
    // Made without a QObject parent, since the shared pointer owns it; a parent would delete it a
    // second time.
    auto client = std::make_shared<HubClient>(engine.channel(QString::fromLatin1(channels::kHub)), &engine);
    engine.setService<HubClient>(client);
    return *client;
}

Value HubClient::map(const Value& value)
{
    return value.is_object() ? value : Value::object();
}

Value HubClient::map(Value&& value)
{
    return value.is_object() ? std::move(value) : Value::object();
}

QCoro::Task<> HubClient::connect()
{
    if (!m_channel)
        throw std::runtime_error("hub: this engine has no hub channel");
    // Before anything is sent, so a message right after the hello answer is not lost.
    m_channel->setHandler([this](const MethodCall& call, const MethodReply& reply) { handle(call, reply); });
    // The engine (and this client with it) may be gone by the time the host answers: a pop-out closed at
    // once.
    auto hello = awaitOrDrop(this, m_channel->invoke(QStringLiteral("hello")));
    MethodResult answer = co_await std::move(hello);
    if (!answer.isSuccess())
        throw std::runtime_error("hub: hello was not answered");
    m_role = textIfString(member(answer.value, "role")).value_or(QString());
    // Moved out of the answer to spare a copy; a model that is missing or not a map ends up as an
    // empty map.
    Value viewModel = answer.value.is_object() ? std::move(answer.value["viewModel"]) : Value();
    m_viewModel = SharedValue(map(std::move(viewModel)));
    emit viewModelChanged();
    // Comes after the signal, so directly connected listeners have handled the first model before
    // "firstFrame" can go out.
    armFirstFrame();
}

void HubClient::armFirstFrame()
{
    if (!m_engine || m_firstFrameSent)
        return;
    // Checks the flag again when it runs: a second connect() before the view is drawn arms a
    // second connection, and "firstFrame" must still go out once.
    auto send = [this] {
        if (m_firstFrameSent || !m_channel)
            return;
        m_firstFrameSent = true;
        m_channel->send(QStringLiteral("firstFrame"));
    };
    // The engine's first frame is its view drawn: an empty root is no frame to show a window with.
    if (m_engine->hasDrawnView())
        send();
    else
        QObject::connect(m_engine, &EngineContext::viewDrawn, this, send, Qt::SingleShotConnection);
}

QCoro::Task<> HubClient::publish(Value viewModel)
{
    // Stored and signalled before sending, so this engine sees its own model at once, even with no
    // channel. The wait below uses no member afterwards, whereas connect() writes members after
    // its wait and so goes through awaitOrDrop.
    m_viewModel = SharedValue(map(std::move(viewModel)));
    emit viewModelChanged();
    if (!m_channel)
        co_return;
    auto sent = m_channel->invoke(QStringLiteral("publish"), m_viewModel);
    co_await std::move(sent);
}

QCoro::Task<> HubClient::intent(QString name, Value args)
{
    if (!m_channel)
        co_return;
    Value message{{"name", toStd(name)}, {"args", std::move(args)}};
    auto sent = m_channel->invoke(QStringLiteral("intent"), std::move(message));
    co_await std::move(sent);
}

QCoro::Task<MethodResult> HubClient::request(QString name, Value args)
{
    if (!m_channel)
        co_return MethodResult::noHandler();
    Value message{{"name", toStd(name)}, {"args", std::move(args)}};
    auto sent = m_channel->invoke(QStringLiteral("request"), std::move(message));
    co_return co_await std::move(sent);
}

QCoro::Task<MethodResult> HubClient::window(QString cmd, Value args)
{
    if (!m_channel)
        co_return MethodResult::noHandler();
    Value message = Value::object();
    message["cmd"] = toStd(cmd);
    // The arguments are laid flat beside "cmd", not nested under "args" as in intent() and
    // request(): window("size", {"w": 300}) sends {"cmd": "size", "w": 300}.
    if (args.is_object()) {
        for (auto it = args.begin(); it != args.end(); ++it)
            message[it.key()] = it.value();
    }
    auto sent = m_channel->invoke(QStringLiteral("window"), std::move(message));
    co_return co_await std::move(sent);
}

void HubClient::handle(const MethodCall& call, const MethodReply& reply)
{
    const QString& method = call.method;
    if (method == QLatin1String("onViewModel")) {
        // Takes the shared payload itself, not a copy as map() would make.
        m_viewModel = call.args.is_object() ? call.payload : SharedValue(Value::object());
        emit viewModelChanged();
        reply.success();
    } else if (method == QLatin1String("onIntent")) {
        // An intent is acknowledged even with no callback installed; a missing sender or name
        // reaches the callback as empty text.
        if (onIntent) {
            onIntent(textIfString(member(call.args, "from")).value_or(QString()),
                     textIfString(member(call.args, "name")).value_or(QString()),
                     map(member(call.args, "args")));
        }
        reply.success();
    } else if (method == QLatin1String("onRequest")) {
        if (!onRequest) {
            reply.error(QStringLiteral("no-owner"));
            return;
        }
        // Not answered here: the copied reply travels with the coroutine, which answers once the
        // handler's task finishes.
        detach(answerRequest(onRequest, textIfString(member(call.args, "from")).value_or(QString()),
                             textIfString(member(call.args, "name")).value_or(QString()),
                             map(member(call.args, "args")), reply),
               "hub");
    } else if (method == QLatin1String("onMainClosed")) {
        if (onMainClosed)
            onMainClosed();
        reply.success();
    } else if (method == QLatin1String("onOpenSettings")) {
        if (onOpenSettings)
            onOpenSettings();
        reply.success();
    } else if (method == QLatin1String("onShown")) {
        if (onShown)
            onShown();
        reply.success();
    } else {
        // "onHidden" and anything unknown.
        reply.success();
    }
}

} // namespace oru

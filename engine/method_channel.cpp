#include "method_channel.h"

#include "one_shot.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace oru {

MethodResult MethodResult::success(Value value)
{
    MethodResult r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, Value details)
{
    MethodResult r;
    r.kind = Kind::Error;
    r.code = std::move(code);
    r.message = std::move(message);
    r.details = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    MethodResult r;
    r.kind = Kind::NotImplemented;
    return r;
}

MethodResult MethodResult::noHandler()
{
    return MethodResult{};
}

QString describeResult(const MethodResult& result)
{
    switch (result.kind) {
    case MethodResult::Kind::Success:
        return {};
    case MethodResult::Kind::Error:
        return result.message.isEmpty() ? result.code : result.code + QStringLiteral(": ") + result.message;
    case MethodResult::Kind::NotImplemented:
        return QStringLiteral("not implemented by the host");
    case MethodResult::Kind::NoHandler:
        return QStringLiteral("no host listening");
    }
    return {};
}

namespace {

// Receives the answer of one call on the caller's side. It is not a child of the channel end, so an
// answer still reaches a waiting task after the caller's end is gone.
class PendingAnswer : public QObject {
    Q_OBJECT
public:
    explicit PendingAnswer(MethodChannel::ResultCallback callback, QObject* context)
        : m_callback(std::move(callback)), m_context(context), m_hasContext(context != nullptr)
    {}

    // Where invoke() waits. A call is always answered (at worst "no handler"), so it is never cancelled.
    OneShot<MethodResult> slot;

    void finish(const MethodResult& result)
    {
        deleteLater();
        if (m_callback && (!m_hasContext || m_context))
            m_callback(result);
        // A copy: resuming the waiter may run anything, this object's deletion included.
        const OneShot<MethodResult> answer = slot;
        answer.answer(result);
    }

private:
    MethodChannel::ResultCallback m_callback;
    QPointer<QObject> m_context;
    bool m_hasContext = false;
};

} // namespace

struct MethodReply::State {
    QPointer<PendingAnswer> answer;
    bool answered = false;

    void answer_(MethodResult result)
    {
        if (answered)
            return;
        answered = true;
        if (!answer)
            return;
        // Answers travel on a later turn too, so a handler that answers at once never re-enters its caller.
        QMetaObject::invokeMethod(
            answer.data(),
            [a = answer, r = std::move(result)]() {
                if (a)
                    a->finish(r);
            },
            Qt::QueuedConnection);
    }

    ~State()
    {
        if (!answered)
            answer_(MethodResult::noHandler());
    }
};

void MethodReply::operator()(MethodResult result) const
{
    if (m_state)
        m_state->answer_(std::move(result));
}

bool MethodReply::answered() const
{
    return !m_state || m_state->answered;
}

struct MethodChannel::Link {
    QPointer<MethodChannel> ends[2];
};

std::pair<std::unique_ptr<MethodChannel>, std::unique_ptr<MethodChannel>>
MethodChannel::createPair(const QString& name)
{
    auto link = std::make_shared<Link>();
    std::unique_ptr<MethodChannel> a(new MethodChannel(name, link, 0));
    std::unique_ptr<MethodChannel> b(new MethodChannel(name, link, 1));
    link->ends[0] = a.get();
    link->ends[1] = b.get();
    return {std::move(a), std::move(b)};
}

MethodChannel::MethodChannel(QString name, std::shared_ptr<Link> link, int side)
    : m_name(std::move(name)), m_link(std::move(link)), m_side(side)
{}

MethodChannel::~MethodChannel()
{
    // Calls already posted to this end are discarded by Qt with it; their replies then answer "no handler".
    m_handler = nullptr;
}

bool MethodChannel::isConnected() const
{
    return !m_link->ends[1 - m_side].isNull();
}

void MethodChannel::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void MethodChannel::send(const QString& method, Value args, ResultCallback onResult, QObject* context)
{
    send(method, SharedValue(std::move(args)), std::move(onResult), context);
}

void MethodChannel::send(const QString& method, SharedValue args, ResultCallback onResult, QObject* context)
{
    auto* pending = new PendingAnswer(std::move(onResult), context);
    auto state = std::make_shared<MethodReply::State>();
    state->answer = pending;
    MethodReply reply(std::move(state));

    MethodChannel* peer = m_link->ends[1 - m_side].data();
    if (!peer) {
        reply(MethodResult::noHandler());
        return;
    }
    MethodCall call{method, std::move(args)};
    QMetaObject::invokeMethod(
        peer, [peer, call = std::move(call), reply] { peer->deliver(call, reply); }, Qt::QueuedConnection);
}

QCoro::Task<MethodResult> MethodChannel::invoke(QString method, Value args)
{
    return invoke(std::move(method), SharedValue(std::move(args)));
}

QCoro::Task<MethodResult> MethodChannel::invoke(QString method, SharedValue args)
{
    auto* pending = new PendingAnswer({}, nullptr);
    const OneShot<MethodResult> slot = pending->slot;
    auto state = std::make_shared<MethodReply::State>();
    state->answer = pending;
    MethodReply reply(std::move(state));

    MethodChannel* peer = m_link->ends[1 - m_side].data();
    if (peer) {
        MethodCall call{std::move(method), std::move(args)};
        QMetaObject::invokeMethod(
            peer, [peer, call = std::move(call), reply] { peer->deliver(call, reply); },
            Qt::QueuedConnection);
    } else {
        reply(MethodResult::noHandler());
    }
    // Drop our copy now: if the peer discards the call, the last copy dies with it and answers.
    reply = MethodReply(nullptr);

    // A named awaiter: GCC 12 mishandles non-trivial temporaries inside co_await expressions.
    auto awaiter = slot.awaiter();
    MethodResult result = co_await awaiter;
    co_return result;
}

void MethodChannel::deliver(const MethodCall& call, const MethodReply& reply)
{
    if (!m_handler) {
        reply(MethodResult::noHandler());
        return;
    }
    // Hold the handler by value: it may replace itself while it runs.
    Handler handler = m_handler;
    try {
        handler(call, reply);
    } catch (const std::exception& e) {
        reply(MethodResult::error(QStringLiteral("error"), QString::fromUtf8(e.what())));
    }
}

} // namespace oru

#include "method_channel.moc"

#pragma once

#include "engine/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace oru {

class EngineContext;

// The engine's side of the host's hub: says hello, learns its role and the current view model, publishes
// (main engine only), sends intents, requests and window commands, and hands what the host sends to the
// callbacks the engine's code installs. One per engine, kept on the EngineContext.
class HubClient : public QObject {
    Q_OBJECT
public:
    using IntentHandler = std::function<void(const QString& from, const QString& name, const Value& args)>;
    using RequestHandler = std::function<QCoro::Task<Value>(QString from, QString name, Value args)>;

    explicit HubClient(MethodChannel* channel, EngineContext* engine = nullptr, QObject* parent = nullptr);

    // The engine's one instance, made on first use from its "oru/hub" channel.
    static HubClient& of(EngineContext& engine);

    // Installs the handler, says hello and takes role and view model from the answer. Throws when the
    // host does not answer the hello with a value.
    QCoro::Task<> connect();
    QCoro::Task<> publish(Value viewModel);
    QCoro::Task<> intent(QString name, Value args = Value::object());
    // The main engine's answer, or the error of the host or the main engine.
    QCoro::Task<MethodResult> request(QString name, Value args = Value::object());
    // The host's answer to a window command; "cmd" in `args` replaces `cmd`.
    QCoro::Task<MethodResult> window(QString cmd, Value args = Value::object());

    QString role() const { return m_role; }
    bool isOwner() const { return m_role == QLatin1String("main"); }
    const Value& viewModel() const { return *m_viewModel; }

    // A map with text keys: the value when it is a map, else an empty map.
    static Value map(const Value& value);
    static Value map(Value&& value);

    IntentHandler onIntent;
    RequestHandler onRequest;
    std::function<void()> onMainClosed;
    std::function<void()> onOpenSettings;
    std::function<void()> onShown;

signals:
    void viewModelChanged();

private:
    void handle(const MethodCall& call, const MethodReply& reply);
    void armFirstFrame();

    QPointer<MethodChannel> m_channel;
    QPointer<EngineContext> m_engine;
    QString m_role;
    SharedValue m_viewModel{Value::object()}; // shared with the hub and every other engine, never changed
    bool m_firstFrameSent = false;
};

} // namespace oru

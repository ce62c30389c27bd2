#pragma once

#include "value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace oru {

// How one call on a channel ended: exactly one of a value, an error, not-implemented (the receiver has a
// handler but does not know the method) or no handler (nobody listens at the other end).
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented, NoHandler };

    Kind kind = Kind::NoHandler;
    Value value;     // Success
    QString code;    // Error
    QString message; // Error
    Value details;   // Error

    static MethodResult success(Value value = nullptr);
    static MethodResult error(QString code, QString message = {}, Value details = nullptr);
    static MethodResult notImplemented();
    static MethodResult noHandler();

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
    bool isNoHandler() const { return kind == Kind::NoHandler; }
};

// One short text for a result that did not give a value (empty for a success), for log lines and failures.
QString describeResult(const MethodResult& result);

// One call as its receiver sees it. The arguments are read-only: every receiver of the same message may
// share them, so a handler that wants them changed copies them.
struct MethodCall {
    MethodCall(QString method, SharedValue payload)
        : method(std::move(method)), payload(std::move(payload)), args(*this->payload)
    {}
    MethodCall(const MethodCall& other) : MethodCall(other.method, other.payload) {}
    MethodCall& operator=(const MethodCall&) = delete;

    QString method;
    SharedValue payload; // what `args` reads; keep it to hold on to the arguments without a copy
    const Value& args;
};

// Answers one incoming call. Copies share one answer slot: the first answer counts and later ones are
// ignored. When the last copy goes away unanswered (the handler dropped it, or the receiving end was
// destroyed before the call was delivered), the caller is answered "no handler", so no caller ever hangs.
class MethodReply {
public:
    void operator()(MethodResult result) const;
    void success(Value value = nullptr) const { (*this)(MethodResult::success(std::move(value))); }
    void error(QString code, QString message = {}, Value details = nullptr) const
    {
        (*this)(MethodResult::error(std::move(code), std::move(message), std::move(details)));
    }
    void notImplemented() const { (*this)(MethodResult::notImplemented()); }
    bool answered() const;

private:
    friend class MethodChannel;
    struct State;
    explicit MethodReply(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// One end of a named, two-ended message channel. Calls are delivered on a later turn of the event loop, in
// the order they were sent, with their arguments read-only (moved or shared, never changed underneath the
// sender); a handler is never entered from inside invoke().
class MethodChannel : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const MethodCall& call, const MethodReply& reply)>;
    using ResultCallback = std::function<void(const MethodResult&)>;

    // Two connected ends of the channel `name`; the caller owns both. Destroying one end makes every call
    // from the other answer "no handler".
    static std::pair<std::unique_ptr<MethodChannel>, std::unique_ptr<MethodChannel>>
    createPair(const QString& name);

    ~MethodChannel() override;

    QString name() const { return m_name; }
    bool isConnected() const;

    // Handles calls that arrive from the other end. An empty handler makes them answer "no handler".
    void setHandler(Handler handler);
    bool hasHandler() const { return bool(m_handler); }

    // Sends a call to the other end. `onResult` runs on a later turn with the result, unless `context` was
    // given and has been destroyed by then. Without a callback the answer is ignored.
    void send(const QString& method, Value args = nullptr, ResultCallback onResult = {},
              QObject* context = nullptr);
    // The same with arguments shared, not copied: for one value sent to many ends.
    void send(const QString& method, SharedValue args, ResultCallback onResult = {},
              QObject* context = nullptr);

    // The same as a task; always completes.
    QCoro::Task<MethodResult> invoke(QString method, Value args = nullptr);
    QCoro::Task<MethodResult> invoke(QString method, SharedValue args);

private:
    struct Link;
    MethodChannel(QString name, std::shared_ptr<Link> link, int side);
    void deliver(const MethodCall& call, const MethodReply& reply);

    QString m_name;
    std::shared_ptr<Link> m_link;
    int m_side = 0;
    Handler m_handler;
};

} // namespace oru

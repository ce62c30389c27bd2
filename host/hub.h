#pragma once

#include "engine/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

namespace oru {
class EngineContext;
}

namespace oru::host {

// What the hub hands to the shell host: first frames and window commands.
class HubHost {
public:
    virtual ~HubHost() = default;
    virtual void firstFrame(const QString& role) = 0;
    // Must answer `reply` exactly once.
    virtual void window(const QString& from, const Value& args, const MethodReply& reply) = 0;
};

// The router between engines. Each engine gets one "oru/hub" channel; the hub keeps the host's end under
// the engine's role, so the role of a call always comes from where it arrived, never from the message.
class Hub : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "oru/hub";

    explicit Hub(QObject* parent = nullptr);
    ~Hub() override;

    void setHost(HubHost* host) { m_host = host; }
    HubHost* host() const { return m_host; }

    // Gives the engine its "oru/hub" channel and keeps our end under `role`, replacing an earlier entry.
    void attach(EngineContext& engine, const QString& role);
    // Attaches a bare channel end (the engine side stays with the caller); used by tests and by attach().
    void attachEnd(std::unique_ptr<MethodChannel> hostEnd, const QString& role);
    void detach(const QString& role);
    bool isAttached(const QString& role) const { return m_channels.count(role) > 0; }

    void handle(const QString& role, const MethodCall& call, const MethodReply& reply);
    // Without `onResult`: fire and forget, nothing when the role is not attached. With it: the engine's
    // answer unchanged, or "no-window" when the role is not attached.
    void send(const QString& to, const QString& method, Value args = nullptr,
              MethodChannel::ResultCallback onResult = {});
    void broadcast(const QString& method, const Value& args);
    // Every engine reads the one value: nothing is copied per engine.
    void broadcast(const QString& method, const SharedValue& args);

    const Value& viewModel() const { return *m_viewModel; }

private:
    Value relayMap(const QString& from, const Value& args) const;

    SharedValue m_viewModel{Value::object()};
    std::map<QString, std::unique_ptr<MethodChannel>> m_channels;
    HubHost* m_host = nullptr;
};

} // namespace oru::host

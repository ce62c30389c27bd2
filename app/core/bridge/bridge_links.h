#pragma once

#include "engine/lifetime.h"
#include "engine/value.h"

#include <QString>

namespace oru {

class HubClient;
class ShellBridge;

// What the bridge's parts share with the bridge and nobody else uses: its life, its view model sent to every
// engine, its listeners told, a command to the main window. The bridge hands one to each part as it makes
// it; the rest a part reads through the bridge's public face, and it changes only its own fields.
class BridgeLinks {
public:
    BridgeLinks(ShellBridge& bridge, HubClient& hub, const LifeFlag& life);

    ShellBridge& bridge() const { return m_bridge; }
    // Taken once at the top of a coroutine: after a wait the bridge may be gone.
    Owner life() const { return Owner(m_life); }
    // The view model, to every engine.
    void publish() const;
    // The bridge's `changed`: a field a window or page reads changed.
    void notify() const;
    void sendWindow(const QString& cmd, Value args = Value::object()) const;

private:
    ShellBridge& m_bridge;
    HubClient& m_hub;
    const LifeFlag& m_life;
};

} // namespace oru

/*
 * Passes the parts' calls on to the hub client and to the bridge's signal. Publishing and window
 * commands are started and detached, so callers neither wait for them nor learn how they ended.
 */
#include "bridge_links.h"

#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/shell_bridge_support.h"
#include "app/core/desktop_state.h"
#include "app/core/hub_client.h"
#include "engine/detach.h"

namespace oru {

BridgeLinks::BridgeLinks(ShellBridge& bridge, HubClient& hub, const LifeFlag& life)
    : m_bridge(bridge), m_hub(hub), m_life(life)
{}

void BridgeLinks::publish() const
{
    Value model = m_bridge.viewModel();
    // Used for the log line alone. A model holding "glance" is logged as "summary" even when
    // "signedIn" is true.
    const char* shape = model.contains("glance")
                            ? "summary"
                            : (model.contains("signedIn") && isTrue(model["signedIn"]) ? "full" : "base");
    bridgeLog(QStringLiteral("view model published (%1, %2)")
                  .arg(phaseName(m_bridge.state().phase()), QLatin1String(shape)));
    detach(m_hub.publish(std::move(model)), "shell");
}

void BridgeLinks::notify() const
{
    emit m_bridge.changed();
}

void BridgeLinks::sendWindow(const QString& cmd, Value args) const
{
    detach(m_hub.window(cmd, std::move(args)), "shell");
}

} // namespace oru

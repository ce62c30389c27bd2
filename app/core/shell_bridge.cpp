/*
 * Holds the dashboard's current route and tells listeners when it changes.
 */
#include "shell_bridge.h"

#include "app/core/desktop_state.h"
#include "app/core/hub_client.h"

namespace oru {

ShellBridge::ShellBridge(DesktopState& state, HubClient& hub, QObject* parent)
    : QObject(parent), m_state(state), m_hub(hub)
{}

ShellBridge::~ShellBridge() = default;

void ShellBridge::start() {}

void ShellBridge::setRoute(const QString& route)
{
    if (route == m_route)
        return;
    // Stored before the signals, so a slot that calls route() already reads the new one.
    m_route = route;
    emit routeChanged();
    emit changed();
}

Value ShellBridge::viewModel() const
{
    return Value::object();
}

} // namespace oru

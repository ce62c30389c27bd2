#include "routes.h"

#include "app/core/desktop_state.h"
#include "app/core/shell_bridge.h"

namespace oru {

BridgeRoutes::BridgeRoutes(ShellBridge& bridge) : QObject(&bridge), m_bridge(bridge) {}

void BridgeRoutes::setRoute(const QString& route)
{
    if (route == m_route)
        return;
    if (route != m_keysFor)
        m_keysFor.clear();
    m_route = route;
    emit routeChanged();
    emit m_bridge.changed();
}

void BridgeRoutes::open(const QString& route, const QString& from, bool byKey)
{
    if (!from.isEmpty())
        m_routeOrigins.insert(route, from);
    m_keysFor = byKey ? route : QString();
    setRoute(route);
    if (byKey)
        emit keysAsked();
}

bool BridgeRoutes::takeOpenedByKey(const QString& route)
{
    if (m_keysFor.isEmpty() || m_keysFor != route)
        return false;
    m_keysFor.clear();
    return true;
}

void BridgeRoutes::openPopout(const QString& kind)
{
    m_bridge.state().noteActivity();
    m_bridge.sendWindow(QStringLiteral("openPopout"), Value{{"kind", toStd(kind)}});
}

} // namespace oru

#include "routes.h"

#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"

namespace oru {

BridgeRoutes::BridgeRoutes(ShellBridge& bridge) : QObject(&bridge), m_bridge(bridge) {}

void BridgeRoutes::setRoute(const QString& route)
{
    if (route == m_route)
        return;
    m_route = route;
    emit routeChanged();
    emit m_bridge.changed();
}

void BridgeRoutes::open(const QString& route, const QString& from, bool byKey)
{
    if (!from.isEmpty())
        m_routeOrigins.insert(route, from);
    m_openedByKey = byKey;
    setRoute(route);
    m_openedByKey = false; // a route already shown took nothing
}

void BridgeRoutes::openPopout(const QString& kind)
{
    m_bridge.state().noteActivity();
    m_bridge.sendWindow(QStringLiteral("openPopout"), Value{{"kind", toStd(kind)}});
}

} // namespace oru

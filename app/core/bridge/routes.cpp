#include "routes.h"

#include "app/core/bridge/bridge_links.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"

namespace oru {

BridgeRoutes::BridgeRoutes(const BridgeLinks& links)
    : QObject(&links.bridge()), m_bridge(links.bridge()), m_links(links)
{}

void BridgeRoutes::setRoute(const QString& route)
{
    if (route == m_route)
        return;
    m_route = route;
    m_links.notify();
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
    m_links.sendWindow(QStringLiteral("openPopout"), Value{{"kind", toStd(kind)}});
}

} // namespace oru

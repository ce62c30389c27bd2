/*
 * Keeps the dashboard's route, where each route was opened from, and a one-time mark for a route
 * opened by key. open() sets that mark and takeOpenedByKey() spends it. Pop-outs are only messages
 * to the window side.
 */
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
    if (route != m_keysFor)
        m_keysFor.clear();
    m_route = route;
    m_links.notify();
}

void BridgeRoutes::open(const QString& route, const QString& from, bool byKey)
{
    if (!from.isEmpty())
        m_routeOrigins.insert(route, from);
    // Set before setRoute(), whose notify() may bring a view to ask for the mark.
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
    m_links.sendWindow(QStringLiteral("openPopout"), Value{{"kind", toStd(kind)}});
}

} // namespace oru

#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <utility>

namespace oru {

class BridgeLinks;
class ShellBridge;

// Where the dashboard is and the pop-outs it opens; a part of the shell bridge. A new route is told through
// the bridge's `changed`, as every other field a window reads.
class BridgeRoutes : public QObject {
public:
    explicit BridgeRoutes(const BridgeLinks& links);

    // The dashboard's route ("Status", "Family", "Vozur/<id>", "Settings/Updates", ...).
    QString route() const { return m_route; }
    void setRoute(const QString& route);
    // Remembers where `route` was opened from, then shows it.
    // `byKey`: opened by a key in another window (the quick menu); the page shown takes the keys, ringed.
    void open(const QString& route, const QString& from, bool byKey = false);
    // Whether the route being shown now was opened by a key in another window; asked once.
    bool takeOpenedByKey() { return std::exchange(m_openedByKey, false); }
    const QMap<QString, QString>& routeOrigins() const { return m_routeOrigins; }

    void openPopout(const QString& kind);

private:
    ShellBridge& m_bridge;
    const BridgeLinks& m_links;
    QString m_route = QStringLiteral("Status");
    QMap<QString, QString> m_routeOrigins;
    bool m_openedByKey = false;
};

} // namespace oru

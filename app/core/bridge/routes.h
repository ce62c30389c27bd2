#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace oru {

class BridgeLinks;
class ShellBridge;

// Where the dashboard is and the pop-outs it opens; a part of the shell bridge. A new route is told through
// the bridge's `changed`, as every other field a window reads.
class BridgeRoutes : public QObject {
    Q_OBJECT
public:
    explicit BridgeRoutes(const BridgeLinks& links);

    // The dashboard's route ("Status", "Family", "Vozur/<id>", "Settings/Updates", ...).
    QString route() const { return m_route; }
    void setRoute(const QString& route);
    // Remembers where `route` was opened from, then shows it.
    // `byKey`: opened by a key in another window (the quick menu); the page shown takes the keys, ringed,
    // also when the dashboard shows it only later (its window hidden, its first read still on the way).
    void open(const QString& route, const QString& from, bool byKey = false);
    // Whether `route` was opened by a key in another window and no view took the keys for it yet; asked by
    // the view that shows it. Another route shown meanwhile drops it.
    bool takeOpenedByKey(const QString& route);
    const QMap<QString, QString>& routeOrigins() const { return m_routeOrigins; }

    void openPopout(const QString& kind);

signals:
    // `open` by a key asked for the keys: a view showing the route takes them (takeOpenedByKey), also when
    // the route was shown already.
    void keysAsked();

private:
    ShellBridge& m_bridge;
    const BridgeLinks& m_links;
    QString m_route = QStringLiteral("Status");
    QMap<QString, QString> m_routeOrigins;
    QString m_keysFor; // the route opened by a key whose keys no view took yet
};

} // namespace oru

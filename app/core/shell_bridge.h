#pragma once

#include "engine/value.h"

#include <QObject>
#include <QString>

namespace oru {

class DesktopState;
class HubClient;

// The main engine's view-model and action layer, one per process over the one desktop state and the engine's
// hub client. Windows and pages read its fields and call its operations; it publishes the view model to every
// engine. (Being filled in: start-up, refresh, intents, requests and actions.)
class ShellBridge : public QObject {
    Q_OBJECT
public:
    ShellBridge(DesktopState& state, HubClient& hub, QObject* parent = nullptr);
    ~ShellBridge() override;

    DesktopState& state() const { return m_state; }
    HubClient& hub() const { return m_hub; }

    // Wires the bridge into the desktop state and the hub. Called once, right after construction.
    void start();

    // The dashboard's route ("Status", "Family", "Vozur/<id>", "Settings/Updates", ...).
    QString route() const { return m_route; }
    void setRoute(const QString& route);

    // The view model as last built.
    Value viewModel() const;

signals:
    // Any field a window or page reads changed.
    void changed();
    void routeChanged();
    // One toast per call, even for the same text twice.
    void said(const QString& text);

private:
    DesktopState& m_state;
    HubClient& m_hub;
    QString m_route = QStringLiteral("Status");
};

} // namespace oru

#pragma once

#include "app/core/bridge/bridge_links.h"
#include "engine/lifetime.h"
#include "engine/value.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class ActivityRelay;
class BridgeActions;
class BridgeFamily;
class BridgeModels;
class BridgeRefresh;
class BridgeRoutes;
class BridgeSettings;
class BridgeUpdates;
class DesktopState;
class EngineContext;
class HubClient;
class LegalDocsStore;

// The main engine's view-model layer, one per process over the one desktop state and the engine's hub client:
// it publishes the view model to every engine and answers the other windows' intents and requests (a pop-out
// sends its timed ones with {"quiet": true}: they never count as user activity). What windows and pages read
// and ask for lives in its parts (beside it in app/core/bridge/), one a topic, each with a header of its own;
// each part keeps its own fields and reaches what it shares with the bridge through its BridgeLinks.
class ShellBridge : public QObject {
    Q_OBJECT
public:
    ShellBridge(DesktopState& state, HubClient& hub, QObject* parent = nullptr);
    ~ShellBridge() override;

    // Makes the main engine's one bridge, wires what it takes from the engine (activity relay, opener,
    // updater) and keeps it on the engine; `of` finds it again. start() is still the caller's.
    static ShellBridge& install(EngineContext& engine, DesktopState& state, HubClient& hub);
    static ShellBridge* of(EngineContext& engine);

    DesktopState& state() const { return m_state; }
    HubClient& hub() const { return m_hub; }
    // Wires the bridge into the desktop state and the hub. Called once, right after construction.
    void start();

    // The bridge's parts, children of the bridge.
    BridgeRoutes& routes() const { return *m_routes; }
    BridgeUpdates& updates() const { return *m_updates; }
    BridgeFamily& family() const { return *m_family; }
    BridgeModels& models() const { return *m_models; }
    BridgeSettings& settings() const { return *m_settings; }
    BridgeActions& actions() const { return *m_actions; }
    BridgeRefresh& refresh() const { return *m_refresh; }

    // The view model as the parts' fields give it.
    Value viewModel() const;
    Value statusLine() const;
    static QString windowPhaseFor(const DesktopState& state);
    static QString awayWord(const Value& remote);
    bool canGlance() const;
    bool unlocked() const;
    int sessionEpoch() const { return m_sessionEpoch; }

    const std::optional<QString>& notice() const { return m_notice; }
    QString version() const { return m_version; }
    QString build() const { return m_build; }
    // The engine's legal documents, read and parsed once.
    LegalDocsStore& legalDocs() const { return *m_legalDocs; }
    // Shows `text` as a toast; the same text twice shows twice.
    void say(const QString& text);

    // What the hub hands over (set as the hub client's callbacks by start). A request throws for arguments it
    // can't read; the hub client turns that into an error for the pop-out.
    void handleIntent(const QString& from, const QString& name, const Value& args);
    QCoro::Task<Value> handleRequest(QString from, QString name, Value args);
    void setActivityRelay(ActivityRelay* relay) { m_relay = relay; }

signals:
    // Any field a window or page reads changed.
    void changed();
    // One toast per call, even for the same text twice.
    void said(const QString& text);

private:
    void wireCallbacks();
    void onStateChanged();
    void clearCaches();
    QCoro::Task<Value> troubleshootingReply();
    QCoro::Task<Value> activityReply(Value args);
    QCoro::Task<> updateNowFromIntent();

    DesktopState& m_state;
    HubClient& m_hub;
    LifeFlag m_life; // ended when the bridge, its state or its hub goes
    BridgeLinks m_links;
    ActivityRelay* m_relay = nullptr;
    std::shared_ptr<LegalDocsStore> m_legalDocs;
    bool m_started = false;
    BridgeRoutes* m_routes;
    BridgeUpdates* m_updates;
    BridgeFamily* m_family;
    BridgeModels* m_models;
    BridgeSettings* m_settings;
    BridgeActions* m_actions;
    BridgeRefresh* m_refresh;
    std::optional<QString> m_notice;
    QString m_version;
    QString m_build;
    QString m_windowPhase;
    bool m_wasUnlocked = false;
    int m_sessionEpoch = 0;
};

} // namespace oru

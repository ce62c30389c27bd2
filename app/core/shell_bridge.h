#pragma once

#include "app/client/oru_family_records.h"
#include "app/client/oru_model_records.h"
#include "app/client/oru_status_records.h"
#include "app/core/health.h"
#include "engine/lifetime.h"
#include "engine/value.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class ActivityRelay;
class BridgeActions;
class BridgeFamily;
class BridgeModels;
class BridgeRoutes;
class BridgeSettings;
class BridgeUpdates;
class CommandRunner;
class DesktopState;
class EngineContext;
class HubClient;
class LegalDocsStore;
class OruUpdater;
class Timer;

// The main engine's view-model and action layer, one per process over the one desktop state and the engine's
// hub client. Windows and pages read its fields and call its operations; it publishes the view model to every
// engine, answers the other windows' intents and requests, and keeps the dashboard's data fresh.
//
// Requests a pop-out sends by itself on a timer carry {"quiet": true} in their args: they are answered like
// any other but don't count as user activity, so they never hold off the idle lock.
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

    // The bridge's parts, each of one topic.
    BridgeRoutes& routes() const { return *m_routes; }
    BridgeUpdates& updates() const { return *m_updates; }
    BridgeFamily& family() const { return *m_family; }
    BridgeModels& models() const { return *m_models; }
    BridgeSettings& settings() const { return *m_settings; }
    BridgeActions& actions() const { return *m_actions; }

    // The view model as the current fields give it.
    Value viewModel() const;
    Value statusLine() const;
    static QString windowPhaseFor(const DesktopState& state);
    static QString awayWord(const Value& remote);
    bool canGlance() const;
    bool unlocked() const;

    // --- what the pages read
    // --------------------------------------------------------------------------------
    const std::optional<OruRemoteStatus>& remote() const { return m_remote; }
    const std::optional<OruRemoteStatus>& remoteStatus() const { return m_remote; }
    const QList<Value>& recentLog() const { return m_recentLog; }
    const Value& backupStatus() const { return m_backupStatus; }
    const std::optional<Health>& health() const { return m_health; }
    // The dashboard's first read of this session is in (its health is computed from it).
    bool dashboardLoaded() const { return m_health.has_value(); }
    // The settings page keeps its own read here too.
    const std::optional<OruPrivacyStatus>& privacy() const { return m_privacy; }
    const std::optional<OruPrivacyStatus>& privacyStatus() const { return m_privacy; }
    void setPrivacy(std::optional<OruPrivacyStatus> privacy) { m_privacy = std::move(privacy); }
    const std::optional<QString>& notice() const { return m_notice; }
    QString version() const { return m_version; }
    QString build() const { return m_build; }
    const std::optional<Value>& glance() const { return m_glance; }
    const std::optional<Health>& glanceHealth() const { return m_glanceHealth; }
    // The engine's legal documents, read and parsed once.
    LegalDocsStore& legalDocs() const { return *m_legalDocs; }
    int sessionEpoch() const { return m_sessionEpoch; }

    // Shows `text` as a toast; the same text twice shows twice.
    void say(const QString& text);

    // --- refresh, glance and the download watch
    // ------------------------------------------------------------- Never fails: each read that gives nothing
    // or garbage keeps its default.
    QCoro::Task<> refreshExtras();
    QCoro::Task<> refreshGlance();

    // --- actions (a text is the user-facing error; nothing is success)
    // --------------------------------------

    // --- what the hub hands over (set as the hub client's callbacks by start)
    // -------------------------------
    void handleIntent(const QString& from, const QString& name, const Value& args);
    // Throws for arguments it can't read; the hub client turns that into an error for the pop-out.
    QCoro::Task<Value> handleRequest(QString from, QString name, Value args);

    // --- seams, filled from the engine by install()
    // ---------------------------------------------------------
    void setActivityRelay(ActivityRelay* relay) { m_relay = relay; }

signals:
    // Any field a window or page reads changed.
    void changed();
    // One toast per call, even for the same text twice.
    void said(const QString& text);

private:
    friend class BridgeRoutes;
    friend class BridgeUpdates;
    friend class BridgeFamily;
    friend class BridgeModels;
    friend class BridgeSettings;
    friend class BridgeActions;
    // Taken once at the top of a coroutine: after a wait the bridge may be gone, so neither it nor this is
    // read.
    Owner life() const { return Owner(m_life); }
    void wireCallbacks();
    void onStateChanged();
    void publish();
    void notify() { emit changed(); }
    void clearCaches();
    void sendWindow(const QString& cmd, Value args = Value::object());
    QCoro::Task<> fetchGlance(int epoch);
    // One dashboard refresh's nine reads, each with its fallback; `serial` orders the family reads.
    struct ExtrasRead {
        OruRemoteStatus remote;
        Value update;
        QList<Value> log;
        OruModelInfo model;
        Value backup;
        std::optional<QList<OruDevice>> devices;
        std::optional<QList<OruConnectedFamily>> families;
        std::optional<OruPrivacyStatus> privacy;
        std::optional<Value> nooks;
        quint64 serial = 0;
    };
    QCoro::Task<std::optional<ExtrasRead>> readExtras(Owner owner);
    void storeExtras(ExtrasRead read);
    void recomputeHealth();
    QCoro::Task<Value> troubleshootingReply();
    QCoro::Task<Value> activityReply(Value args);
    QCoro::Task<> updateNowFromIntent();
    QCoro::Task<> refreshAfter();
    // Sends a change, then refreshes so every window shows what the server now reports; nothing when the
    // bridge went away before the answer came.
    template <typename T> QCoro::Task<std::optional<T>> changeThenRefresh(QCoro::Task<T> change);

    DesktopState& m_state;
    HubClient& m_hub;
    LifeFlag m_life; // ended when the bridge, its state or its hub goes
    ActivityRelay* m_relay = nullptr;
    std::unique_ptr<CommandRunner> m_commands;
    std::shared_ptr<LegalDocsStore> m_legalDocs;
    Timer* m_refreshTimer = nullptr;
    bool m_started = false;
    BridgeRoutes* m_routes; // the parts are children of the bridge
    BridgeUpdates* m_updates;
    BridgeFamily* m_family;
    BridgeModels* m_models;
    BridgeSettings* m_settings;
    BridgeActions* m_actions;

    std::optional<OruRemoteStatus> m_remote;
    QList<Value> m_recentLog;
    Value m_backupStatus = Value::object();
    std::optional<Health> m_health;
    std::optional<OruPrivacyStatus> m_privacy;
    std::optional<QString> m_notice;
    QString m_version;
    QString m_build;
    QString m_windowPhase;
    bool m_wasUnlocked = false;
    std::optional<Value> m_glance;
    std::optional<Health> m_glanceHealth;
    std::optional<QFuture<void>> m_glanceFetch;
    int m_glanceSerial = 0;
    int m_glanceEpoch = -1;
    int m_sessionEpoch = 0;
};

} // namespace oru

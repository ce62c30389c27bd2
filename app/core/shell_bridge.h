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
#include <utility>

namespace oru {

class ActivityRelay;
class CommandRunner;
class DesktopState;
class EngineContext;
class HubClient;
class LegalDocsStore;
class MacNotices;
class OruUpdater;
class Timer;

// The model download being watched.
struct PullProgress {
    QString name;
    double pct = 0; // 0 to 100
    QString tier;
};

// The main engine's view-model and action layer, one per process over the one desktop state and the engine's
// hub client. Windows and pages read its fields and call its operations; it publishes the view model to every
// engine, answers the other windows' intents and requests, and keeps the dashboard's data fresh.
//
// Requests a pop-out sends by itself on a timer carry {"quiet": true} in their args: they are answered like
// any other but don't count as user activity, so they never hold off the idle lock.
class ShellBridge : public QObject {
    Q_OBJECT
public:
    // Said when an install was asked for and the updater could not even start it.
    static inline const QString kUpdateNotStartedText =
        QStringLiteral("Couldn\u2019t start the update. Try again in a moment.");
    // Said when a check or an install asked for here found nothing newer to install.
    static inline const QString kUpToDateText = QStringLiteral("Oru Server is up to date.");
    // Said when an install asked for here found nothing to install while the server still offers an update:
    // "up to date" would deny the update card beside it.
    static inline const QString kUpdateNotInstalledText =
        QStringLiteral("The update couldn\u2019t be installed now.");
    // Said when an install asked for here ended in the layer's error.
    static inline const QString kUpdateFailedText =
        QStringLiteral("The update didn\u2019t finish. Try again in a moment.");
    // Said when "Check for updates now" ended in an error or heard nothing in time.
    static inline const QString kCheckFailedText =
        QStringLiteral("Couldn\u2019t check for updates. Try again in a moment.");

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

    // The dashboard's route ("Status", "Family", "Vozur/<id>", "Settings/Updates", ...).
    QString route() const { return m_route; }
    void setRoute(const QString& route);
    // Remembers where `route` was opened from, then shows it.
    // `byKey`: opened by a key in another window (the quick menu); the page shown takes the keys, ringed.
    void open(const QString& route, const QString& from, bool byKey = false);
    // Whether the route being shown now was opened by a key in another window; asked once.
    bool takeOpenedByKey() { return std::exchange(m_openedByKey, false); }
    const QMap<QString, QString>& routeOrigins() const { return m_routeOrigins; }

    // The view model as the current fields give it.
    Value viewModel() const;
    Value statusLine() const;
    static QString windowPhaseFor(const DesktopState& state);
    static QString awayWord(const Value& remote);
    bool canGlance() const;
    bool unlocked() const;

    // --- what the pages read
    // --------------------------------------------------------------------------------
    const std::optional<Value>& nooks() const { return m_nooks; }
    bool showNooks() const;
    // The Vozur pages and the updates page hand their fresh listing here; listeners are told, nothing is
    // published.
    void setNooks(Value listing);
    const std::optional<OruRemoteStatus>& remote() const { return m_remote; }
    const std::optional<OruRemoteStatus>& remoteStatus() const { return m_remote; }
    const Value& updateStatus() const { return m_updateStatus; }
    const QList<Value>& recentLog() const { return m_recentLog; }
    const std::optional<OruModelInfo>& modelInfo() const { return m_modelInfo; }
    const Value& backupStatus() const { return m_backupStatus; }
    const std::optional<qint64>& activeDevices() const { return m_activeDevices; }
    const QList<OruConnectedFamily>& families() const { return m_families; }
    // The last lists of the family's devices (every status) and connected families (none "disconnected")
    // that were read without failing, and the number of the read that gave them. Reads of the same lists
    // elsewhere take their number from `takeReadSerial`, so whoever shows them keeps the newest.
    const std::optional<QList<OruDevice>>& familyDevices() const { return m_familyDevices; }
    const std::optional<QList<OruConnectedFamily>>& connectedFamilies() const { return m_connectedFamilies; }
    quint64 familyReadSerial() const { return m_familyReadSerial; }
    quint64 takeReadSerial() { return ++m_readSerial; }
    const std::optional<Health>& health() const { return m_health; }
    // The dashboard's first read of this session is in (its health is computed from it).
    bool dashboardLoaded() const { return m_health.has_value(); }
    bool updating() const { return m_updating; }
    // The settings page keeps its own read here too.
    const std::optional<OruPrivacyStatus>& privacy() const { return m_privacy; }
    const std::optional<OruPrivacyStatus>& privacyStatus() const { return m_privacy; }
    void setPrivacy(std::optional<OruPrivacyStatus> privacy) { m_privacy = std::move(privacy); }
    MacNotices& notices();
    const std::optional<PullProgress>& pull() const { return m_pull; }
    const std::optional<QString>& notice() const { return m_notice; }
    QString version() const { return m_version; }
    QString build() const { return m_build; }
    bool showInDock() const { return m_showInDock; }
    QString loginItemStatus() const { return m_loginItemStatus; }
    const std::optional<bool>& startAtLogin() const { return m_startAtLogin; }
    QString appearance() const { return m_appearance; }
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
    QCoro::Task<> reconcileLoginItem();

    // --- actions (a text is the user-facing error; nothing is success)
    // --------------------------------------
    void openPopout(const QString& kind);
    QCoro::Task<std::optional<QString>> runFix(QString action);
    QCoro::Task<bool> setAway(bool on);
    QCoro::Task<bool> setOffline();
    QCoro::Task<std::optional<QString>> backupNow();
    QCoro::Task<std::optional<QString>> restartRuntime();
    QCoro::Task<std::optional<QString>> turnSafetyCheckOn();
    QCoro::Task<> restartServer();
    QCoro::Task<std::optional<QString>> keepAwake();
    // A route to show instead ("Settings/Updates"), or nothing once the install was asked for.
    QCoro::Task<std::optional<QString>> updateNow();
    // `fromMenu`: asked by the quick menu, so a failure is told in the main window, shown for it.
    QCoro::Task<> openOru(bool fromMenu = false);
    QCoro::Task<std::optional<QString>> removeModel(OruModelTier tier, OruModelVersion version);
    QCoro::Task<std::optional<QString>> useModel(OruModelTier tier, OruModelVersion version);
    QCoro::Task<std::optional<QString>> download(OruModelTier tier, bool setActive, bool switchWhenDone,
                                                 std::optional<OruModelVersion> version = std::nullopt);
    QCoro::Task<std::optional<QString>> downloadActiveModel();
    QCoro::Task<bool> setSmarterDreams(bool on);
    QCoro::Task<bool> setKeepReady(bool on);
    // These two throw when the host can't be reached; the field keeps its value.
    QCoro::Task<> setAppearance(QString mode);
    QCoro::Task<> setShowInDock(bool on);
    QCoro::Task<> setNotify(bool on);
    QCoro::Task<> setStartAtLogin(bool on);
    QCoro::Task<> openLoginItemsSettings();
    // The report's path, or nothing when it could not be written.
    QCoro::Task<std::optional<QString>> saveReport();

    // --- what the hub hands over (set as the hub client's callbacks by start)
    // -------------------------------
    void handleIntent(const QString& from, const QString& name, const Value& args);
    // Throws for arguments it can't read; the hub client turns that into an error for the pop-out.
    QCoro::Task<Value> handleRequest(QString from, QString name, Value args);

    // --- seams, filled from the engine by install()
    // ---------------------------------------------------------
    std::function<bool(const QUrl&)> openUrl;
    std::function<std::optional<QString>(const QString& report)> writeReport;
    std::function<bool()> openSupportMail;
    std::function<QCoro::Task<>()> applyUpdate;
    std::function<QCoro::Task<std::optional<QString>>()> keepAwakeFix;
    // The engine's updater, for the updates page; none on an engine without one. It outlives the bridge.
    OruUpdater* updater = nullptr;
    void setActivityRelay(ActivityRelay* relay) { m_relay = relay; }
    // Registers the login item when the server wants start at login and the host has none.
    bool autoRegisterLoginItem = true;

signals:
    // Any field a window or page reads changed.
    void changed();
    void routeChanged();
    // One toast per call, even for the same text twice.
    void said(const QString& text);

private:
    // An install asked for here ends at once when the layer finds nothing ("none") or fails ("error").
    void updateStage(const QString& stage);
    // Taken once at the top of a coroutine: after a wait the bridge may be gone, so neither it nor this is
    // read.
    Owner life() const { return Owner(m_life); }
    void wireCallbacks();
    void onStateChanged();
    void publish();
    void notify() { emit changed(); }
    void setUpdating(bool on);
    void clearCaches();
    void sendWindow(const QString& cmd, Value args = Value::object());
    QCoro::Task<> loadMacSettings();
    QCoro::Task<QString> loginItemCall(QString action);
    void takeLoginItemStatus(quint64 asked, const QString& word);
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
    void watchServerPull(const Owner& owner);
    void recomputeHealth();
    QCoro::Task<> watchPull(QString tier, QString name, std::optional<qint64> switchVersion = std::nullopt);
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
    MacNotices* m_notices = nullptr;
    Timer* m_refreshTimer = nullptr;
    Timer* m_updateTimer = nullptr;
    QMetaObject::Connection m_stageWatch; // the updater's stages, watched from the first "Update now"
    bool m_started = false;

    QString m_route = QStringLiteral("Status");
    QMap<QString, QString> m_routeOrigins;
    bool m_openedByKey = false;
    std::optional<Value> m_nooks;
    std::optional<OruRemoteStatus> m_remote;
    Value m_updateStatus = Value::object();
    QList<Value> m_recentLog;
    std::optional<OruModelInfo> m_modelInfo;
    Value m_backupStatus = Value::object();
    std::optional<qint64> m_activeDevices;
    QList<OruConnectedFamily> m_families;
    std::optional<QList<OruDevice>> m_familyDevices;
    std::optional<QList<OruConnectedFamily>> m_connectedFamilies;
    quint64 m_familyReadSerial = 0;
    quint64 m_readSerial = 0;
    std::optional<Health> m_health;
    bool m_updating = false;
    std::optional<OruPrivacyStatus> m_privacy;
    std::optional<PullProgress> m_pull;
    bool m_pullStarting = false; // download() is asking the server for a pull
    std::optional<QString> m_notice;
    QString m_version;
    QString m_build;
    QString m_windowPhase;
    bool m_wasUnlocked = false;
    bool m_showInDock = false;
    QString m_loginItemStatus = QStringLiteral("notRegistered");
    std::optional<bool> m_startAtLogin;
    bool m_loginItemReconciled = false;
    quint64 m_loginItemAsks = 0;     // questions put to the login item so far
    quint64 m_loginItemAnswered = 0; // the latest of them whose answer is in m_loginItemStatus
    QString m_appearance = QStringLiteral("system");
    std::optional<Value> m_glance;
    std::optional<Health> m_glanceHealth;
    std::optional<QFuture<void>> m_glanceFetch;
    int m_glanceSerial = 0;
    int m_glanceEpoch = -1;
    int m_sessionEpoch = 0;
};

} // namespace oru

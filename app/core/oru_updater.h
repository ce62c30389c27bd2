#pragma once

#include "app/core/desktop_helpers.h"
#include "app/core/update_framework.h"
#include "engine/value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class Clock;
class EngineContext;
class MethodChannel;
class PreferenceStore;
struct Timings;

// App's driver of the self-update layer and of the host's update preferences. It configures the layer at
// start-up, checks and installs on request, and turns the layer's events into update stages for the server.
// The layer's own automatic install stays off: automatic installs are made only by the update poll.
class OruUpdater : public QObject {
    Q_OBJECT
public:
    using StageCallback = std::function<void(const QString& stage, const std::optional<QString>& detail)>;

    // The user's permission for automatic installs, in the per-user preference store.
    static inline const QString kAutoInstallKey = QStringLiteral("updates.autoInstall");

    // `desktop` is the host's "oru/desktop" channel, or null without a host.
    OruUpdater(UpdateFramework& framework, PreferenceStore& preferences, MethodChannel* desktop,
               const Timings& timings, QObject* parent = nullptr);
    ~OruUpdater() override;

    // The one updater of the main engine, made on first use from the engine's services (the engine's
    // UpdateFramework when one is registered, else this platform's feedless layer).
    static OruUpdater& of(EngineContext& engine);

    // Gets every stage: "requested", "checking", "downloading", "installing", "restarting", "none", "error".
    StageCallback onStage;

    // Feed address, check interval, the layer's automatic install off, no install-and-relaunch; then listens
    // to the layer. A failure is logged and ends the set-up.
    QCoro::Task<> init();
    // Asks the layer to check now. Failures of the layer go to the caller.
    QCoro::Task<> checkNow();
    // Reports "requested", then asks the layer to check, download and install now, relaunching after it.
    // Failures of the layer go to the caller.
    QCoro::Task<> applyNow();
    // The host's application version; empty texts when it cannot tell.
    QCoro::Task<AppVersion> appVersion();

    bool autoInstallEnabled() const;
    // Stores the permission; switching it off also switches the layer's own automatic install off.
    QCoro::Task<> setAutoInstall(bool on);
    QCoro::Task<> setAutomaticChecks(bool on);
    QCoro::Task<> setBetaUpdates(bool on);
    // 0 clears the host's stored gate.
    QCoro::Task<> setTermsGate(qint64 build);

    // Checks now, like checkNow, and waits for what the layer found: "none" (nothing newer), "downloading"
    // (an update is on its way) or "error"; an empty text when it said none of these within `limit` on
    // `clock`.
    QCoro::Task<QString> checkNowForOutcome(Clock& clock, std::chrono::milliseconds limit);

    // What the layer reports; public so another layer can be wired by hand.
    void handleEvent(const UpdateEvent& event);

signals:
    // Every stage, after onStage had it: a view that asked for a check or an install ends its busy state when
    // the layer reports "none" or "error".
    void stageReported(const QString& stage);

private:
    void stage(const QString& name, const std::optional<QString>& detail = std::nullopt);
    void reportStage(const QString& name, const std::optional<QString>& detail);
    void pointAtFeed();
    QCoro::Task<> setUpdaterAutoInstall();
    QCoro::Task<> setInstallAndRelaunch(bool on);
    // Both are sent without waiting; a failure is logged.
    void sendAllowTerminate(bool on);
    void sendInstallAndRelaunch(bool on);
    // Sends one desktop call and waits for it; a failure is logged as "updater: <operation> failed: ...".
    QCoro::Task<> callDesktop(QString method, Value argument, QString operation);
    void sendDesktop(const QString& method, Value argument, const QString& operation);

    UpdateFramework& m_framework;
    PreferenceStore& m_preferences;
    QPointer<MethodChannel> m_desktop;
    const Timings& m_timings;
    std::shared_ptr<void> m_owned; // what of() made for this updater
};

} // namespace oru

#pragma once

#include "app/client/account_records.h"
#include "app/client/oru_client.h"
#include "app/core/desktop_helpers.h"
#include "app/core/launch_proof.h"
#include "app/core/local_server.h"
#include "engine/lifetime.h"
#include "engine/task_queue.h"
#include "engine/value.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QWidget;

namespace oru {

class ChildLauncher;
class Clock;
class CommandRunner;
class EngineContext;
class MethodChannel;
class PreferenceStore;
class Timer;
struct MethodCall;
class MethodReply;
struct Timings;

// The phase of the desktop application, in this order.
enum class DeskPhase { probing, starting, serverDown, needsSetup, needsLogin, ready, retired };
QString phaseName(DeskPhase phase);

// Set by the shell bridge: brings the main window forward.
struct ShellHooks {
    std::function<QCoro::Task<>()> showWindow;
};

// What the desktop state is built from. Everything is injectable; forEngine() fills in the real ones.
struct DesktopDeps {
    Clock& clock;
    const Timings& timings;
    PreferenceStore& preferences;
    CommandRunner& commands;
    ChildLauncher& launcher;
    ServerSettings server;
    MethodChannel* desktopChannel = nullptr; // "oru/desktop"; none without a host
    DesktopHelpers* helpers = nullptr;       // none: the defaults over the desktop channel
};

// The main engine's one application-state object: the phase, the session, the accounts that may sign in,
// the last admin status, the server this app started, the idle lock and the update poll. It owns the one
// OruClient. Emits changed() on every phase change, lock and unlock, new admin status and start of a quit.
class DesktopState : public QObject {
    Q_OBJECT
public:
    static inline const QString kImpostorText =
        QStringLiteral("Something else on this Mac is using Oru\u2019s address, so Oru Server won\u2019t "
                       "send it your password. Quit "
                       "other apps or restart your Mac, then open Oru Server again.");
    static inline const QString kNotBackText =
        QStringLiteral("Oru Server did not come back after restarting. Open Oru Server again to continue.");
    static inline const QString kNotAdminText =
        QStringLiteral("That account can't manage this server. Sign in as an admin.");
    static inline const QString kDeviceName = QStringLiteral("Server dashboard");
    static inline const QString kInstallIdKey = QStringLiteral("oru.desktop.installId");

    explicit DesktopState(DesktopDeps deps, QObject* parent = nullptr, std::shared_ptr<void> ownedSeams = {});
    ~DesktopState() override;

    // The desktop state of a main engine, built from its services and its "oru/desktop" channel.
    static std::unique_ptr<DesktopState> forEngine(EngineContext& engine, ServerSettings server = {});
    // Makes the main engine's one desktop state and keeps it on the engine; `of` finds it again.
    static DesktopState& install(EngineContext& engine, ServerSettings server = {});
    static DesktopState* of(EngineContext& engine);

    // --- fields -----------------------------------------------------------------------------------------
    OruClient& client() { return *m_client; }
    DeskPhase phase() const { return m_phase; }
    const std::optional<QString>& problem() const { return m_problem; }
    // Why the finished setup ended at the sign-in view; the sign-in view takes it once as its error line.
    std::optional<QString> takeSignInNote() { return std::exchange(m_signInNote, std::nullopt); }
    const std::optional<QString>& token() const { return m_token; }
    const std::optional<Value>& user() const { return m_user; }
    bool locked() const { return m_locked; }
    const QDateTime& lastActivity() const { return m_lastActivity; }
    const QList<LoginUser>& loginUsers() const { return m_loginUsers; }
    const std::optional<QString>& householdKeyWords() const { return m_householdKeyWords; }
    const Value& adminStatus() const { return m_adminStatus; }
    ChildProcess* serverProcess() const { return m_server.heldChild(); }
    LocalServer& localServer() { return m_server; }
    DesktopHelpers& helpers() { return *m_helpers; }
    Clock& clock() const { return m_clock; }
    const Timings& timings() const { return m_timings; }
    bool idleWatchRunning() const { return m_idleTimer != nullptr; }
    bool updatePollRunning() const;
    // What the shell bridge works with besides the state itself.
    PreferenceStore& preferences() const { return m_preferences; }
    MethodChannel* desktopChannel() const { return m_desktop; }
    // Ends when this state is being destroyed; tasks that run for it check it after each of their waits.
    const LifeFlag& life() const { return m_life; }

    bool privacyNoticeDeferred = false;
    bool useOwnHelpers = false;
    bool needsOnboarding = false;
    bool restorePending = false;
    bool pollInstalling = false;
    std::optional<QDateTime> lastAutoInstall;
    bool quitting() const { return m_quitting; }

    std::optional<ShellHooks> hooks;
    std::function<QCoro::Task<bool>()> confirmQuitHook; // true when the user confirmed the quit
    std::function<void()> showStoppingHook;             // shows the "stopping" notice; returns at once

    // Tells listeners that something they draw changed (sign-in pictures, for instance).
    void notifyChanged() { emit changed(); }
    // Reads the accounts that may sign in again (after their sign-in pictures were made, for instance).
    QCoro::Task<> loadLoginUsers();

    // --- start-up and status ----------------------------------------------------------------------------
    QCoro::Task<> initialize();
    QCoro::Task<> refreshStatus();

    // --- the launch proof -------------------------------------------------------------------------------
    // Nothing when the server proves itself, else the text to show instead of sending a secret.
    QCoro::Task<std::optional<QString>> confirmRealServer();
    QString launchKeyPath() const;

    // --- sign-in, lock and quit (each gives an error text to show, or nothing) --------------------------
    QCoro::Task<std::optional<QString>> login(QString userId,
                                              QString password); // also throws OruPasswordChangedError
    QCoro::Task<std::optional<QString>> unlock(QString password);
    QCoro::Task<> signOut();
    void lockNow();
    void noteActivity();
    QCoro::Task<std::optional<QString>> reactivate(QString password);
    QCoro::Task<std::optional<QString>> adoptRecoveredSession(LoginResult result);
    QCoro::Task<std::optional<QString>> setupCreateAccount(QString fullName, QString password);
    QCoro::Task<std::optional<QString>> finishSetup();
    QCoro::Task<std::optional<QString>> finishRestore();
    QCoro::Task<> requestQuit();
    // A quit nobody can be asked about (a signal, the session ending): no window, no confirmation.
    QCoro::Task<> quitWithoutAsking();
    QCoro::Task<> quitForUpdate();

    // --- the local server -------------------------------------------------------------------------------
    QCoro::Task<> restartServer();
    // Stops the server this app runs: a shutdown request when signed in, else signals; `childExit` is what
    // the held child gets after SIGTERM before SIGKILL.
    QCoro::Task<> stopServer(std::chrono::milliseconds childExit);
    QCoro::Task<> stopServerByPort();
    void startUpdatePoll();

    // Counts every key event of the main engine's windows as activity; `belongs` tells whether a receiver
    // is part of them.
    void watchKeyActivity(std::function<bool(QObject*)> belongs);

signals:
    void changed();

private:
    friend class DesktopStateTestAccess;

    void set(DeskPhase phase);
    QCoro::Task<std::optional<OnboardingStatus>> probe();
    QCoro::Task<bool> adoptedServerIsStale(OnboardingStatus status);
    QCoro::Task<> routeAfterProbe(OnboardingStatus status);
    void ensureInstallIdentity();
    QCoro::Task<bool> retiredSince();
    void becomeRetired();
    QCoro::Task<std::optional<OnboardingStatus>> startBundledServer();
    QCoro::Task<bool> serverProvesItself();
    QCoro::Task<bool> restartIfTheKeyCameBack();
    QCoro::Task<bool> probeUntilSilent(std::chrono::milliseconds limit);
    QCoro::Task<std::optional<QString>> enterDashboard();
    // After a sign-in: retired, restore pending, onboarding, or the dashboard.
    QCoro::Task<std::optional<QString>> routeAfterSignIn();
    // The quit itself, once decided.
    QCoro::Task<> stopAndQuit();
    void ensureIdleWatch();
    void idleTick();
    void lock();
    QCoro::Task<> showWindow();
    QCoro::Task<> handlePlatformCall(QString method, Value args, MethodReply reply);
    void onHeldChildExited(int code);
    void takeSession(const LoginResult& result);
    void clearSession();
    void forgetProof();
    bool proofCurrent() const;
    // The token for requests: only while the server that answers has passed the launch proof.
    std::optional<QString> tokenForRequests() const;

    // Kept alive for forEngine(): the real seams. First, so it goes last.
    std::shared_ptr<void> m_ownedSeams;
    Clock& m_clock;
    const Timings& m_timings;
    PreferenceStore& m_preferences;
    QPointer<MethodChannel> m_desktop;
    std::unique_ptr<DesktopHelpers> m_ownHelpers;
    DesktopHelpers* m_helpers;
    std::unique_ptr<OruClient> m_client;
    LocalServer m_server;
    TaskQueue m_stages{"desktop"}; // update stages, in order; goes before the client it posts through
    LifeFlag m_life;

    DeskPhase m_phase = DeskPhase::probing;
    std::optional<QString> m_problem;
    std::optional<QString> m_signInNote;
    std::optional<QString> m_token;
    std::optional<Value> m_user;
    bool m_locked = false;
    QDateTime m_lastActivity;
    QList<LoginUser> m_loginUsers;
    std::optional<QString> m_householdKeyWords;
    Value m_adminStatus = Value::object();
    Timer* m_idleTimer = nullptr;
    Timer* m_updatePollTimer = nullptr;
    bool m_quitting = false;
    int m_stopping = 0; // stops under way: the held child exiting then is the stop, not a crash
    QObject* m_keyFilter = nullptr;
};

} // namespace oru

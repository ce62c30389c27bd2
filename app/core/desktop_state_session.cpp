// The desktop state's sign-in, unlock, idle lock and quit operations.
#include "app/core/bounded_wait.h"
#include "app/core/desktop_log.h"
#include "desktop_state.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/lifetime.h"
#include "engine/method_channel.h"
#include "engine/timings.h"

#include <QDebug>

namespace oru {

// Signs in with an id and password. The password goes out only after confirmRealServer has
// answered without a refusal. The result is an error text for the view, while nothing means either
// that a phase was chosen by routeAfterSignIn or that a relaunch took over.
QCoro::Task<std::optional<QString>> DesktopState::login(QString userId, QString password)
{
    auto confirming = confirmRealServer();
    if (std::optional<QString> refused = co_await std::move(confirming))
        co_return refused;

    LoginResult result;
    std::optional<QString> error;
    // Handlers are tried in order, so the password-changed case has to stay ahead of OruAuthError,
    // which would otherwise turn it into a plain error text.
    try {
        auto signingIn = awaitOrDrop(m_life, m_client->login(userId, password));
        result = co_await std::move(signingIn);
    } catch (const OruPasswordChangedError&) {
        throw; // the sign-in view opens the changed-password dialog
    } catch (const OruAuthError& e) {
        error = e.detail();
    } catch (const OruConnectionError& e) {
        error = e.message();
    }
    if (error)
        co_return error;

    // The session must be taken first: the thumbnail backfill, the relaunch check and the routing
    // all follow from being signed in.
    takeSession(result);
    detachFor(m_life, m_helpers->backfillLoginThumbnails(*this), "desktop");

    // A true answer ends the sign-in here, without choosing a phase.
    auto relaunch = restartIfTheKeyCameBack();
    if (co_await std::move(relaunch))
        co_return std::nullopt;
    auto routing = routeAfterSignIn();
    co_return co_await std::move(routing);
}

// Picks the phase after a session was taken. The order matters: retired wins over a pending
// restore, which wins over missing onboarding. With retired and restorePending both set,
// becomeRetired runs and setup is not opened. An empty answer therefore doesn't prove that the
// dashboard is showing.
QCoro::Task<std::optional<QString>> DesktopState::routeAfterSignIn()
{
    std::optional<OnboardingStatus> status;
    try {
        auto reading = awaitOrDrop(m_life, m_client->onboardingStatus());
        status = co_await std::move(reading);
    } catch (const OruConnectionError&) {
        // Not known: the admin status decides below.
    }
    if (status) {
        if (status->retired) {
            becomeRetired();
            co_return std::nullopt;
        }
        // A restore finished through the changed-password dialog still has to be confirmed in setup.
        if (status->restorePending) {
            // The flag is set before the phase changes, so that setup already finds it when it
            // opens.
            restorePending = true;
            set(DeskPhase::needsSetup);
            co_return std::nullopt;
        }
        if (!status->onboarded) {
            needsOnboarding = true;
            set(DeskPhase::needsSetup);
            co_return std::nullopt;
        }
    }
    auto entering = enterDashboard();
    co_return co_await std::move(entering);
}

// The last gate before the ready phase. An admin status that is not an object, or is an empty one,
// counts as no admin rights.
QCoro::Task<std::optional<QString>> DesktopState::enterDashboard()
{
    auto reading = awaitOrDrop(m_life, m_client->adminStatus());
    Value status = co_await std::move(reading);
    if (!status.is_object() || status.empty()) {
        // An empty status may also come from a server retired in the meantime, so that is asked
        // first. Only if it is not retired is the session dropped and the refusal text returned.
        auto checking = retiredSince();
        if (co_await std::move(checking))
            co_return std::nullopt;
        clearSession();
        auto loading = loadLoginUsers();
        co_await std::move(loading);
        set(DeskPhase::needsLogin);
        co_return kNotAdminText;
    }
    // Stored before the phase becomes ready, so whatever reacts to that phase finds the new
    // status.
    m_adminStatus = std::move(status);
    set(DeskPhase::ready);
    ensureIdleWatch();
    co_return std::nullopt;
}

// Opens the locked dashboard by signing the same user in again. A refusal, an error or a relaunch
// leaves m_locked set.
QCoro::Task<std::optional<QString>> DesktopState::unlock(QString password)
{
    const std::optional<QString> userId = m_user ? textIfString(member(*m_user, "id")) : std::nullopt;
    // Without a user id there is nobody to sign in as, so the lock is lifted and the user is sent
    // to the sign-in view instead.
    if (!userId) {
        m_locked = false;
        auto leaving = signOut();
        co_await std::move(leaving);
        co_return std::nullopt;
    }
    // Copied before takeSession brings in the new session, because the old token still has to be
    // logged out afterwards.
    const std::optional<QString> oldToken = m_token;

    auto confirming = confirmRealServer();
    if (std::optional<QString> refused = co_await std::move(confirming))
        co_return refused;

    LoginResult result;
    std::optional<QString> error;
    try {
        auto signingIn = awaitOrDrop(m_life, m_client->login(*userId, password));
        result = co_await std::move(signingIn);
    } catch (const OruAuthError& e) {
        error = e.detail(); // a recent password change included: the dashboard stays locked
    } catch (const OruConnectionError& e) {
        error = e.message();
    }
    if (error)
        co_return error;

    takeSession(result);
    auto relaunch = restartIfTheKeyCameBack();
    if (!(co_await std::move(relaunch))) {
        // The old token is logged out only if it differs from the new one. If the server answered
        // with the same token, the logout would end the session just opened.
        if (oldToken && !oldToken->isEmpty() && *oldToken != result.token && proofCurrent()) {
            // This wait has a limit, so a slow logout can't hold up the unlock indefinitely.
            auto leaving = awaitOrDrop(
                m_life, waitAtMost(m_clock, m_timings.unlockLogoutLimit, m_client->logout(*oldToken)));
            co_await std::move(leaving);
        }
        m_locked = false;
        // noteActivity ignores input while locked, so this time is still the one from before the
        // lock. Left alone, the next idleTick could lock again at once.
        m_lastActivity = m_clock.now();
        emit changed();
    }
    co_return std::nullopt;
}

QCoro::Task<> DesktopState::signOut()
{
    // The token goes only to a server that has proved itself.
    if (m_token && !m_token->isEmpty() && proofCurrent())
        detach(m_client->logout(*m_token), "desktop");
    // Comes after the logout call, which still needs m_token. That logout runs detached, so
    // signing out doesn't wait for the server's answer.
    clearSession();
    m_locked = false;
    // The pointer is emptied as the timer is deleted, so ensureIdleWatch builds a new one at the
    // next sign-in.
    delete std::exchange(m_idleTimer, nullptr);
    auto loading = loadLoginUsers();
    co_await std::move(loading);
    set(DeskPhase::needsLogin);
}

QCoro::Task<std::optional<QString>> DesktopState::reactivate(QString password)
{
    auto confirming = confirmRealServer();
    if (std::optional<QString> refused = co_await std::move(confirming))
        co_return refused;
    // The server's own message is returned on a refusal; the restart follows only after an ok
    // answer.
    auto asking = awaitOrDrop(m_life, m_client->reactivateServer(password));
    const MessageResult answer = co_await std::move(asking);
    if (!answer.ok)
        co_return answer.message;
    auto restarting = restartServer();
    co_await std::move(restarting);
    co_return std::nullopt;
}

// Takes a login result obtained elsewhere, so no password is sent here, and then follows the same
// routing as login.
QCoro::Task<std::optional<QString>> DesktopState::adoptRecoveredSession(LoginResult result)
{
    takeSession(result);
    auto routing = routeAfterSignIn();
    co_return co_await std::move(routing);
}

// Creates the admin and signs in with the id the server returns. The name is trimmed, the password
// is sent exactly as typed. The phase is left alone; finishSetup moves on to the dashboard.
QCoro::Task<std::optional<QString>> DesktopState::setupCreateAccount(QString fullName, QString password)
{
    auto confirming = confirmRealServer();
    if (std::optional<QString> refused = co_await std::move(confirming))
        co_return refused;
    std::optional<QString> error;
    try {
        auto creating = awaitOrDrop(m_life, m_client->createAdmin(fullName.trimmed(), password));
        const QString id = co_await std::move(creating);
        auto signingIn = awaitOrDrop(m_life, m_client->login(id, password));
        const LoginResult result = co_await std::move(signingIn);
        takeSession(result);
    } catch (const OruAuthError& e) {
        error = e.detail();
    } catch (const OruConnectionError& e) {
        error = e.message();
    }
    co_return error;
}

QCoro::Task<std::optional<QString>> DesktopState::finishSetup()
{
    needsOnboarding = false;
    auto entering = enterDashboard();
    std::optional<QString> reason = co_await std::move(entering);
    // The wizard is gone by now (the phase moved on): the sign-in view shows why, under the password.
    if (reason && m_phase == DeskPhase::needsLogin) {
        m_signInNote = reason;
        emit changed();
    }
    co_return reason;
}

QCoro::Task<std::optional<QString>> DesktopState::finishRestore()
{
    auto confirming = awaitOrDrop(m_life, m_client->migrationComplete());
    co_await std::move(confirming);
    // Cleared only once migrationComplete has come back. If that wait throws, the restore still
    // counts as pending.
    restorePending = false;
    auto entering = enterDashboard();
    co_return co_await std::move(entering);
}

// --- idle lock ---------------------------------------------------------------------------------------------

void DesktopState::ensureIdleWatch()
{
    // Restarts the idle period even when the timer already exists, so entering the dashboard again
    // counts as activity.
    m_lastActivity = m_clock.now();
    if (m_idleTimer)
        return;
    m_idleTimer = new Timer(m_clock, this);
    m_idleTimer->setInterval(m_timings.idleCheck);
    connect(m_idleTimer, &Timer::timeout, this, &DesktopState::idleTick);
    m_idleTimer->start();
}

void DesktopState::idleTick()
{
    if (m_phase != DeskPhase::ready || m_locked)
        return;
    // Checked once per idleCheck, so the lock can come up to one interval late: with a 10-minute
    // limit and a 1-minute check, it falls between 10 and 11 minutes.
    if (m_lastActivity.msecsTo(m_clock.now()) >= m_timings.idleLockAfter.count())
        lock();
}

void DesktopState::noteActivity()
{
    if (m_phase == DeskPhase::ready && !m_locked)
        m_lastActivity = m_clock.now();
}

void DesktopState::lock()
{
    if (m_phase != DeskPhase::ready || m_locked)
        return;
    m_locked = true;
    emit changed();
}

void DesktopState::lockNow()
{
    lock();
}

// --- quit --------------------------------------------------------------------------------------------------

QCoro::Task<> DesktopState::showWindow()
{
    if (hooks && hooks->showWindow) {
        auto showing = awaitOrDrop(m_life, hooks->showWindow());
        co_await std::move(showing);
    }
}

// Shows the window, asks, and then stops. While a quit is already running, a further request only
// shows the window.
QCoro::Task<> DesktopState::requestQuit()
{
    if (m_quitting) {
        auto showing = showWindow();
        co_await std::move(showing);
        co_return;
    }
    auto showing = showWindow();
    co_await std::move(showing);

    // Without a confirm hook the quit counts as confirmed.
    bool confirmed = true;
    if (confirmQuitHook) {
        auto asking = awaitOrDrop(m_life, confirmQuitHook());
        confirmed = co_await std::move(asking);
    }
    // m_quitting is read again because another quit may have started while the question was open.
    if (!confirmed || m_quitting)
        co_return;
    auto quitting = stopAndQuit();
    co_await std::move(quitting);
}

QCoro::Task<> DesktopState::quitWithoutAsking()
{
    if (m_quitting)
        co_return;
    auto quitting = stopAndQuit();
    co_await std::move(quitting);
}

QCoro::Task<> DesktopState::stopAndQuit()
{
    // Set before the first wait, so quit requests arriving during the stop see it and don't start
    // a second one.
    m_quitting = true;
    emit changed();
    delete std::exchange(m_updatePollTimer, nullptr);
    if (showStoppingHook)
        showStoppingHook();
    // Two limits apply: one is handed to stopServer for the child's exit, the other bounds the
    // whole stop. A failure is logged and the quit goes on.
    auto stopping = awaitOrDrop(
        m_life, waitAtMost(m_clock, m_timings.wholeStopLimit, stopServer(m_timings.childExitAfterTerm)));
    if (const std::optional<QString> failure = co_await std::move(stopping))
        desktopLog(QStringLiteral("server stop during quit incomplete: ") + *failure);
    auto quitting = awaitOrDrop(m_life, m_helpers->performQuit());
    co_await std::move(quitting);
}

// Like stopAndQuit, but without the stopping hook and with the child limit meant for a relaunch.
// It ends by invoking finishTerminate on the desktop channel instead of calling performQuit.
QCoro::Task<> DesktopState::quitForUpdate()
{
    m_quitting = true;
    emit changed();
    delete std::exchange(m_updatePollTimer, nullptr);
    auto stopping = awaitOrDrop(
        m_life, waitAtMost(m_clock, m_timings.wholeStopLimit, stopServer(m_timings.childExitBeforeRelaunch)));
    if (const std::optional<QString> failure = co_await std::move(stopping))
        desktopLog(QStringLiteral("server stop before the update relaunch incomplete: ") + *failure);
    if (!m_desktop) {
        desktopLog(QStringLiteral("finishTerminate failed: no desktop channel"));
        co_return;
    }
    auto telling = awaitOrDrop(m_life, m_desktop->invoke(QStringLiteral("finishTerminate")));
    const MethodResult result = co_await std::move(telling);
    if (!result.isSuccess())
        desktopLog(QStringLiteral("finishTerminate failed: ") + describeResult(result));
}

} // namespace oru

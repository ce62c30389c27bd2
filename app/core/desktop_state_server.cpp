// The desktop state's part of the local server's life: start and readiness, the exit watcher, stops,
// restart and the launch proof exchange.
#include "app/core/bounded_wait.h"
#include "app/core/desktop_log.h"
#include "desktop_state.h"
#include "engine/clock.h"
#include "engine/lifetime.h"
#include "engine/timings.h"

#include <QDebug>
#include <QPointer>
#include <QScopeGuard>

namespace oru {

QString DesktopState::launchKeyPath() const
{
    return LaunchProof::keyFilePath(m_server.home());
}

QCoro::Task<bool> DesktopState::serverProvesItself()
{
    // The key file is read on each call and not remembered. Without a readable key the server is
    // not even asked, and a pass from an earlier proof is dropped.
    const std::optional<LaunchProof> proof = LaunchProof::read(launchKeyPath());
    if (!proof) {
        forgetProof();
        co_return false;
    }
    const QString challenge = LaunchProof::challenge();
    auto asking = awaitOrDrop(m_life, m_client->proveLaunch(challenge));
    const std::optional<QString> answer = co_await std::move(asking);
    const bool ok = proof->verifies(challenge, answer);
    // Success and failure both write the pass. A server that fails now therefore loses the token
    // that an earlier success had opened to it.
    m_client->setWindowPass(ok ? std::optional<QString>(proof->windowPass()) : std::nullopt);
    co_return ok;
}

QCoro::Task<std::optional<QString>> DesktopState::confirmRealServer()
{
    auto proving = serverProvesItself();
    if (co_await std::move(proving))
        co_return std::nullopt;
    // Phase and m_problem stay as they are; showing the text is up to the caller.
    co_return kImpostorText;
}

QCoro::Task<std::optional<OnboardingStatus>> DesktopState::startBundledServer()
{
    const std::optional<QString> bin = m_server.bundledServerBin();
    if (!bin || m_quitting)
        co_return std::nullopt;
    set(DeskPhase::starting);
    if (!m_server.startChild(*bin, useOwnHelpers))
        co_return std::nullopt;

    // The loop cannot ask the held child itself, since onHeldChildExited() lets go of it when it
    // exits. The flag is shared because the connection may outlast this coroutine.
    auto alive = std::make_shared<bool>(true);
    connect(m_server.heldChild(), &ChildProcess::exited, this, [alive] { *alive = false; });
    // A child that exited before the connection was made sends no further signal, so its state is
    // read once here.
    if (m_server.heldChild()->hasExited())
        *alive = false;

    // The limit is measured on the monotonic clock, so a change of the system time neither
    // shortens nor stretches it. The child's exit or a quit ends the loop earlier.
    const qint64 deadline = m_clock.monotonicMs() + m_timings.readinessLimit.count();
    while (m_clock.monotonicMs() <= deadline && *alive && !m_quitting) {
        auto probing = probe();
        std::optional<OnboardingStatus> status = co_await std::move(probing);
        if (status)
            co_return status;
        auto waiting = awaitOrDrop(m_life, delay(m_clock, m_timings.readinessProbeInterval));
        co_await std::move(waiting);
    }
    // Not stopped: a server that is slow to answer may still come up.
    co_return std::nullopt;
}

void DesktopState::onHeldChildExited(int code)
{
    // A server that was asked to shut down may be gone before its answer is read; the stop takes the child
    // over and sees that it has exited.
    if (m_phase == DeskPhase::probing || m_stopping > 0)
        return;
    m_server.forgetHeldChild();
    // Whatever answers on the port from now on must prove itself again before it sees a secret.
    forgetProof();
    // The text is set before the phase so that listeners see both together; loadLoginUsers() keeps
    // it while the phase is serverDown.
    m_problem = QStringLiteral("The Oru server stopped unexpectedly (code %1).").arg(code);
    set(DeskPhase::serverDown);
}

QCoro::Task<bool> DesktopState::probeUntilSilent(std::chrono::milliseconds limit)
{
    // Silence means one probe that could not connect. The limit is checked between probes, so a
    // slow last probe can run past it.
    const qint64 deadline = m_clock.monotonicMs() + limit.count();
    while (m_clock.monotonicMs() <= deadline) {
        auto probing = probe();
        const std::optional<OnboardingStatus> status = co_await std::move(probing);
        if (!status)
            co_return true;
        auto waiting = awaitOrDrop(m_life, delay(m_clock, m_timings.stopStep));
        co_await std::move(waiting);
    }
    co_return false;
}

QCoro::Task<> DesktopState::stopServer(std::chrono::milliseconds childExit)
{
    // Counted down when this ends, however it ends, unless the state is gone by then.
    ++m_stopping;
    const auto stopped = qScopeGuard([self = QPointer<DesktopState>(this)] {
        if (self)
            --self->m_stopping;
    });
    bool accepted = false;
    if (m_token && !m_token->isEmpty()) {
        // The request has to go out before forgetProof(): without a window pass tokenForRequests()
        // would withhold the token from it.
        auto asking = awaitOrDrop(m_life, m_client->shutdownServer());
        accepted = co_await std::move(asking);
    }
    // The server is going; the next one proves itself before it sees a secret.
    forgetProof();
    if (std::shared_ptr<ChildProcess> child = m_server.takeHeldChild()) {
        auto stopping = awaitOrDrop(m_life, m_server.stopChild(child, !accepted, childExit));
        co_await std::move(stopping);
    } else if (!accepted) {
        // With no held child and no accepted request, the server has to be found by its port. That
        // path waits for silence itself, hence the return.
        auto byPort = stopServerByPort();
        co_await std::move(byPort);
        co_return;
    }
    // An accepted request or an exited child does not yet mean a quiet port. Waiting here keeps a
    // following start from probing the old server and taking it for the new one.
    auto silent = probeUntilSilent(m_timings.stopUntilSilentLimit);
    co_await std::move(silent);
}

QCoro::Task<> DesktopState::stopServerByPort()
{
    forgetProof();
    // The polite signal comes first, with time to finish; the forced one follows only if something
    // still answers. No result is returned, so a caller learns from its own next probe or proof
    // what is there.
    auto term = awaitOrDrop(m_life, m_server.killAll(QStringLiteral("-TERM")));
    co_await std::move(term);
    auto silent = probeUntilSilent(m_timings.stopUntilSilentLimit);
    if (co_await std::move(silent))
        co_return;
    auto kill = awaitOrDrop(m_life, m_server.killAll(QStringLiteral("-9")));
    co_await std::move(kill);
    auto gone = probeUntilSilent(m_timings.stopAfterKillLimit);
    co_await std::move(gone);
}

QCoro::Task<> DesktopState::restartServer()
{
    set(DeskPhase::starting);
    // With the session dropped first, stopServer() finds no token and goes by signals instead of a
    // shutdown request.
    clearSession();
    auto stopping = awaitOrDrop(
        m_life, waitAtMost(m_clock, m_timings.wholeStopLimit, stopServer(m_timings.childExitAfterTerm)));
    // A stop that fails or takes too long is logged, and the restart goes on regardless.
    if (const std::optional<QString> failure = co_await std::move(stopping))
        desktopLog(QStringLiteral("server stop before restart incomplete: ") + *failure);
    forgetProof();

    auto starting = startBundledServer();
    std::optional<OnboardingStatus> status = co_await std::move(starting);
    if (!status) {
        // startBundledServer() leaves a slow child running, so it gets extra time here. Each round
        // waits before it probes, as the start has just made its own attempts.
        const qint64 deadline = m_clock.monotonicMs() + m_timings.readinessExtraAfterRestart.count();
        while (!status && m_clock.monotonicMs() <= deadline) {
            auto waiting = awaitOrDrop(m_life, delay(m_clock, m_timings.readinessProbeInterval));
            co_await std::move(waiting);
            auto probing = probe();
            status = co_await std::move(probing);
        }
    }
    if (!status) {
        m_problem = kNotBackText;
        set(DeskPhase::serverDown);
        co_return;
    }
    // The new server starts without a pass and must earn one before any view is chosen.
    auto proving = serverProvesItself();
    if (co_await std::move(proving)) {
        auto routing = routeAfterProbe(*status);
        co_await std::move(routing);
    } else {
        m_problem = kImpostorText;
        set(DeskPhase::serverDown);
    }
}

QCoro::Task<bool> DesktopState::restartIfTheKeyCameBack()
{
    std::optional<OnboardingStatus> status;
    try {
        auto reading = awaitOrDrop(m_life, m_client->onboardingStatus());
        status = co_await std::move(reading);
    } catch (const OruConnectionError&) {
        co_return false;
    }
    // The words are refreshed even when no restart turns out to be needed.
    m_householdKeyWords = status->householdKeyWords;
    if (!status->relaunchRequired)
        co_return false;
    // The restart drops the session, so a lock left on would have no signed-in user to unlock it.
    m_locked = false;
    auto restarting = restartServer();
    co_await std::move(restarting);
    // True says that a restart was carried out, not that the server came back; the phase tells
    // that.
    co_return true;
}

} // namespace oru

#include "update_poll.h"

#include "app/core/desktop_state.h"
#include "app/core/oru_updater.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QDebug>
#include <exception>

namespace oru {

UpdatePoll::UpdatePoll(OruUpdater& updater, Clock& clock, const Timings& timings)
    : m_updater(updater), m_clock(clock), m_timings(timings)
{}

bool UpdatePoll::autoInstallDue(const std::optional<QDateTime>& last, const QDateTime& now,
                                std::chrono::milliseconds spacing)
{
    if (!last || !last->isValid())
        return true;
    return last->msecsTo(now) >= spacing.count();
}

namespace {
// Both the poll and the state must still be there after each wait.
template <typename T> QCoro::Task<T> forBoth(const Owner& poll, const Owner& state, QCoro::Task<T> task)
{
    return awaitOrDrop(poll, awaitOrDrop(state, std::move(task)));
}
} // namespace

QCoro::Task<> UpdatePoll::tick(DesktopState& state)
{
    if (state.pollInstalling)
        co_return;
    const Owner poll(m_life);
    const Owner owner(state.life());
    // Only the tick that asked for an install clears the flag, so a slow tick that overlaps an install
    // cannot open the way for a second one.
    bool installing = false;
    try {
        auto reading = forBoth(poll, owner, state.client().updatePending());
        const PendingUpdate update = co_await std::move(reading);
        if (update.fromServer) {
            auto gate = forBoth(poll, owner, m_updater.setTermsGate(update.termsGateBuild));
            co_await std::move(gate);
            auto checks = forBoth(poll, owner, m_updater.setAutomaticChecks(update.updateCheck));
            co_await std::move(checks);
            auto beta = forBoth(poll, owner, m_updater.setBetaUpdates(update.betaUpdates));
            co_await std::move(beta);
            // Nothing is installed while the terms of that build wait for an admin's agreement.
            if (update.termsGateBuild <= 0 && !state.pollInstalling) {
                const QDateTime now = m_clock.now();
                if (update.pending) {
                    state.pollInstalling = installing = true;
                    auto apply = forBoth(poll, owner, m_updater.applyNow());
                    co_await std::move(apply);
                } else if (update.autoInstall &&
                           autoInstallDue(state.lastAutoInstall, now, m_timings.autoInstallSpacing) &&
                           m_updater.autoInstallEnabled()) {
                    state.lastAutoInstall = now;
                    state.pollInstalling = installing = true;
                    auto apply = forBoth(poll, owner, m_updater.applyNow());
                    co_await std::move(apply);
                }
            }
        }
    } catch (const WaitCancelled&) {
        // The poll or the state is gone: touch only a state still there, so its flag does not stay stuck.
        if (installing && owner)
            state.pollInstalling = false;
        throw;
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("desktop: update poll failed: ") + QString::fromUtf8(e.what());
    }
    if (installing)
        state.pollInstalling = false;
}

} // namespace oru

#include "update_poll.h"

#include "app/core/desktop_state.h"
#include "app/core/oru_updater.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QDebug>
#include <QPointer>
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

QCoro::Task<> UpdatePoll::tick(DesktopState& state)
{
    if (state.pollInstalling)
        co_return;
    QPointer<DesktopState> alive(&state);
    // Only the tick that asked for an install clears the flag, so a slow tick that overlaps an install
    // cannot open the way for a second one.
    bool installing = false;
    try {
        auto reading = state.client().updatePending();
        const PendingUpdate update = co_await std::move(reading);
        if (alive && update.fromServer) {
            auto gate = m_updater.setTermsGate(update.termsGateBuild);
            co_await std::move(gate);
            auto checks = m_updater.setAutomaticChecks(update.updateCheck);
            co_await std::move(checks);
            auto beta = m_updater.setBetaUpdates(update.betaUpdates);
            co_await std::move(beta);
            // Nothing is installed while the terms of that build wait for an admin's agreement.
            if (alive && update.termsGateBuild <= 0 && !state.pollInstalling) {
                const QDateTime now = m_clock.now();
                if (update.pending) {
                    state.pollInstalling = installing = true;
                    auto apply = m_updater.applyNow();
                    co_await std::move(apply);
                } else if (update.autoInstall &&
                           autoInstallDue(state.lastAutoInstall, now, m_timings.autoInstallSpacing) &&
                           m_updater.autoInstallEnabled()) {
                    state.lastAutoInstall = now;
                    state.pollInstalling = installing = true;
                    auto apply = m_updater.applyNow();
                    co_await std::move(apply);
                }
            }
        }
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("desktop: update poll failed: ") + QString::fromUtf8(e.what());
    }
    if (alive && installing)
        state.pollInstalling = false;
}

} // namespace oru

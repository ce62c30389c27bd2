/*
 * Carries an install request from the shell through to its end. updateNow either hands back a
 * route to show or raises the updating flag and awaits applyUpdate, which throws until useUpdater
 * has been called. The flag then comes down by a failed start, by a "none" or "error" stage
 * reaching updateStage, or by the timer started here. The last status given to take decides both
 * the terms gate and which text a "none" stage produces.
 */
#include "updates.h"

#include "app/core/bridge/bridge_links.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/shell_bridge_support.h"
#include "app/core/desktop_state.h"
#include "app/core/exception_text.h"
#include "app/core/hub_client.h"
#include "app/core/oru_updater.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <stdexcept>

namespace oru {

BridgeUpdates::BridgeUpdates(const BridgeLinks& links)
    : QObject(&links.bridge()), m_bridge(links.bridge()), m_links(links)
{
    applyUpdate = []() -> QCoro::Task<> {
        throw std::runtime_error("no updater on this engine");
        // Never reached, but it makes the lambda a coroutine, so the throw is held in the task and
        // surfaces at the await.
        co_return;
    };
}

void BridgeUpdates::useUpdater(OruUpdater& engineUpdater)
{
    updater = &engineUpdater;
    applyUpdate = [target = &engineUpdater] { return target->applyNow(); };
}

void BridgeUpdates::take(const Value& status)
{
    m_updateStatus = HubClient::map(status);
}

void BridgeUpdates::clear()
{
    m_updateStatus = Value::object();
}

void BridgeUpdates::setUpdating(bool on)
{
    m_updating = on;
    m_links.publish();
    m_links.notify(); // the main window shows "Updating…" from here, not from the broadcast
}

QCoro::Task<std::optional<QString>> BridgeUpdates::updateNow()
{
    const Owner owner = m_links.life();
    // Tested before the flag is raised, so a redirected request publishes nothing and starts no
    // install.
    if ((m_bridge.refresh().remote() && m_bridge.refresh().remote()->offlineMode) ||
        isTrue(member(m_updateStatus, "terms_gate")))
        co_return QStringLiteral("Settings/Updates");
    // Connected once and kept: a second connection would make each stage run updateStage twice.
    if (updater && !m_stageWatch)
        m_stageWatch = connect(updater, &OruUpdater::stageReported, this, &BridgeUpdates::updateStage);
    // Raised before the install starts, because updateStage ignores stages while the flag is down.
    setUpdating(true);
    std::exception_ptr failure;
    try {
        auto applying = awaitFor(owner, applyUpdate());
        if (!co_await std::move(applying))
            co_return std::nullopt;
    } catch (...) {
        failure = caughtFailure();
    }
    if (failure) {
        // Never left on "Updating…": the button comes back at once.
        bridgeLog(QStringLiteral("update failed: ") + exceptionText(failure));
        // A timer from an earlier request may still be running.
        if (m_updateTimer)
            m_updateTimer->stop();
        setUpdating(false);
        m_bridge.say(kUpdateNotStartedText);
        co_return std::nullopt;
    }
    if (!m_updateTimer) {
        m_updateTimer = new Timer(m_bridge.state().clock(), this);
        m_updateTimer->setSingleShot(true);
        connect(m_updateTimer, &Timer::timeout, this, [this] { setUpdating(false); });
    }
    // A repeated request gets the full span again, not what was left of the earlier one.
    m_updateTimer->stop();
    m_updateTimer->start(m_bridge.state().timings().updatingFlagClear);
    co_return std::nullopt;
}

void BridgeUpdates::updateStage(const QString& stage)
{
    const bool nothing = stage == QLatin1String("none");
    if (!m_updating || !(nothing || stage == QLatin1String("error")))
        return;
    if (m_updateTimer)
        m_updateTimer->stop();
    setUpdating(false);
    if (!nothing)
        m_bridge.say(kUpdateFailedText);
    else
        m_bridge.say(isTrue(member(m_updateStatus, "available")) ? kUpdateNotInstalledText : kUpToDateText);
}

} // namespace oru

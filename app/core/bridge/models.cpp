// The bridge's models part: the download watch and the changes the Models page asks for.
#include "models.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/bridge_links.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/shell_bridge_support.h"
#include "app/core/desktop_state.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/timings.h"

namespace oru {

namespace {

// The download's own name, else its tier's, else a plain one.
QString pullName(const OruModelInfo& info, const OruModelPull& pull)
{
    if (!pull.displayName.isEmpty())
        return pull.displayName;
    for (const OruModelTier& tier : info.tiers) {
        if (tier.tier == pull.tier)
            return tier.displayName;
    }
    return QStringLiteral("Oru\u2019s model");
}

} // namespace

// The bridge is the QObject parent and so owns this part. Both references are kept, so `links`
// must live as long as the part does.
BridgeModels::BridgeModels(const BridgeLinks& links)
    : QObject(&links.bridge()), m_bridge(links.bridge()), m_links(links)
{}

// A failed model read arrives here too, as the default OruModelInfo from readExtras(), so after
// any stored refresh m_modelInfo is set, though perhaps with nothing in it.
void BridgeModels::take(OruModelInfo info)
{
    m_modelInfo = std::move(info);
}

// Leaves m_pull alone: watchPull() resets it itself once it finds the bridge locked.
void BridgeModels::clear()
{
    m_modelInfo.reset();
}

void BridgeModels::watchServerPull(const Owner& owner)
{
    // Reads m_modelInfo unchecked, so take() must have run since the last clear(); refreshExtras()
    // stores the models just before it calls this.
    if (m_modelInfo->pull && !m_pull && !m_pullStarting && m_bridge.unlocked()) {
        const OruModelPull& pull = *m_modelInfo->pull;
        // A watch taken up here has no switchVersion, so it announces the end of the download but
        // never switches the model.
        detachFor(owner, watchPull(pull.tier, pullName(*m_modelInfo, pull)), "shell");
    }
}

// Tier and name are taken by value because the loop outlives the OruModelInfo they came from: each
// refresh replaces it. Without a switchVersion the download is only announced; with one, the model
// is switched before the user is told.
QCoro::Task<> BridgeModels::watchPull(QString tier, QString name, std::optional<qint64> switchVersion)
{
    const Owner owner = m_links.life();
    // Set before the first wait. As a QCoro task runs at once up to its first suspension, a caller
    // that starts the watch leaves no gap in which a second one could begin.
    m_pull = PullProgress{name, 0, tier};
    m_links.publish();
    m_links.notify();
    while (m_bridge.unlocked() && m_pull) {
        auto waiting =
            awaitFor(owner, delay(m_bridge.state().clock(), m_bridge.state().timings().modelPullWatch));
        // An empty answer means the bridge has ended, so the coroutine leaves without touching a
        // member, m_pull included.
        if (!co_await std::move(waiting))
            co_return;
        // The lock can fall during any wait, so it is checked after the delay and again after the
        // read.
        if (!m_bridge.unlocked())
            break;
        // Stays without a status when the read throws. That counts as "idle" below and ends this
        // watch with a log line and no message; the refresh that follows starts a new watch if the
        // server still reports the pull.
        Value status;
        try {
            auto reading = awaitFor(owner, m_bridge.state().client().modelPullStatus());
            auto read = co_await std::move(reading);
            if (!read)
                co_return;
            status = std::move(*read);
        } catch (const std::exception& e) {
            bridgeLog(QStringLiteral("download status unreadable: ") + QString::fromUtf8(e.what()));
        }
        if (!m_bridge.unlocked())
            break;
        const QString state = textIfString(member(status, "status")).value_or(QStringLiteral("idle"));
        if (state != QLatin1String("pulling")) {
            // Emptied before the refresh below, or watchServerPull() would take this finished
            // watch for a running one.
            m_pull.reset();
            if (state == QLatin1String("complete") && !switchVersion) {
                m_bridge.say(name + QStringLiteral(" is ready."));
            } else if (state == QLatin1String("complete")) {
                SetModelResult switched;
                try {
                    // A negative switchVersion asks for the tier without naming a version: 5 is
                    // sent as 5, -1 as nothing.
                    auto switching = awaitFor(
                        owner,
                        m_bridge.state().client().setModelTier(
                            tier, *switchVersion < 0 ? std::nullopt : std::optional<qint64>(*switchVersion)));
                    auto result = co_await std::move(switching);
                    if (!result)
                        co_return;
                    switched = *result;
                } catch (const std::exception& e) {
                    bridgeLog(QStringLiteral("model switch failed: ") + QString::fromUtf8(e.what()));
                }
                m_bridge.say(switched.ok ? name + QStringLiteral(" is ready and active.")
                                         : QStringLiteral("Downloaded. Choose ") + name +
                                               QStringLiteral(" to switch."));
            } else if (state == QLatin1String("error")) {
                m_bridge.say(QStringLiteral("The download of ") + name + QStringLiteral(" failed."));
            }
            auto refreshing = awaitFor(owner, m_bridge.refresh().refreshExtras());
            co_await std::move(refreshing);
            // Returns instead of breaking out of the loop: the refresh may have started another
            // watch, and the reset after the loop would wipe its m_pull.
            co_return;
        }
        m_pull = PullProgress{name, realNumber(member(status, "pct")).value_or(0), tier};
        m_links.publish();
        m_links.notify();
    }
    // Left by a lock or the end of the dashboard: that change publishes.
    m_pull.reset();
}

// Nothing comes back both when the removal worked and when the bridge ended first. On failure the
// server's own detail goes before the general text.
QCoro::Task<std::optional<QString>> BridgeModels::removeModel(OruModelTier tier, OruModelVersion version)
{
    auto removing = m_bridge.refresh().changeThenRefresh(
        m_bridge.state().client().removeModel(tier.tier, version.version));
    const auto result = co_await std::move(removing);
    if (!result)
        co_return std::nullopt;
    if (result->ok)
        co_return std::nullopt;
    co_return result->detail.value_or(QStringLiteral("Couldn\u2019t remove that just now."));
}

QCoro::Task<std::optional<QString>> BridgeModels::useModel(OruModelTier tier, OruModelVersion version)
{
    // changeThenRefresh() brings the new active model into m_modelInfo; the switch inside
    // watchPull() goes to the client directly, as that path ends in a refresh of its own.
    auto switching = m_bridge.refresh().changeThenRefresh(
        m_bridge.state().client().setModelTier(tier.tier, version.version));
    const auto result = co_await std::move(switching);
    if (!result)
        co_return std::nullopt;
    if (result->ok)
        co_return std::nullopt;
    co_return result->detail.value_or(QStringLiteral("Couldn\u2019t switch model just now."));
}

QCoro::Task<std::optional<QString>> BridgeModels::download(OruModelTier tier, bool setActive,
                                                           bool switchWhenDone,
                                                           std::optional<OruModelVersion> version)
{
    const Owner owner = m_links.life();
    // Two marks cover the whole download: m_pullStarting while the server is asked, m_pull once
    // the watch runs.
    if (m_pull || m_pullStarting)
        co_return QStringLiteral("Another download is still running.");
    const std::optional<qint64> number = version ? std::optional<qint64>(version->version) : std::nullopt;
    // While the server is asked, a refresh that sees the pull leaves its watch to us: ours knows the name
    // and the version to switch to.
    m_pullStarting = true;
    std::optional<Value> answer;
    try {
        auto asking = awaitFor(owner, m_bridge.state().client().pullModel(setActive, tier.tier, number));
        answer = co_await std::move(asking);
    } catch (const WaitCancelled&) {
        // A cancel means the bridge is gone, so not even m_pullStarting may be written here.
        throw;
    } catch (...) {
        m_pullStarting = false; // the bridge is still here: only its end comes as a cancel
        throw;
    }
    if (!answer)
        co_return std::nullopt;
    m_pullStarting = false;
    // Only a non-empty object counts as started; an answer of {} gives the failure text.
    if (!answer->is_object() || answer->empty())
        co_return QStringLiteral("Couldn\u2019t start the download just now.");
    // One watch per download, whoever started it first.
    if (m_pull)
        co_return std::nullopt;
    const QString name = version ? version->displayName : tier.displayName;
    detachFor(owner, watchPull(tier.tier, name, switchWhenDone ? number : std::nullopt), "shell");
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> BridgeModels::downloadActiveModel()
{
    if (!m_modelInfo)
        co_return std::nullopt;
    // A copy, so a refresh that replaces m_modelInfo during the download cannot pull the tier
    // away. Without a known active tier nothing is asked, and the caller sees the same empty
    // answer as after a success.
    const std::optional<OruModelTier> tier = m_modelInfo->activeTierInfo();
    if (!tier)
        co_return std::nullopt;
    auto downloading = download(*tier, true, false, m_modelInfo->activeVersionInfo());
    co_return co_await std::move(downloading);
}

QCoro::Task<bool> BridgeModels::setSmarterDreams(bool on)
{
    auto switching = m_bridge.refresh().changeThenRefresh(
        m_bridge.state().client().setDreamMode(on ? QStringLiteral("auto") : QStringLiteral("off")));
    const auto answer = co_await std::move(switching);
    if (!answer)
        co_return false;
    // Success is judged by the shape of the answer: {} or anything that is no object counts as
    // failed.
    co_return answer->is_object() && !answer->empty();
}

QCoro::Task<bool> BridgeModels::setKeepReady(bool on)
{
    auto switching = m_bridge.refresh().changeThenRefresh(m_bridge.state().client().setKeepWarm(on));
    const auto ok = co_await std::move(switching);
    // Two layers: an empty `ok` means the bridge ended, while the bool inside is the server's
    // answer.
    if (!ok)
        co_return false;
    co_return *ok;
}

} // namespace oru

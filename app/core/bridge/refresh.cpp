// The bridge's copy of the server's state: the dashboard refresh and the sign-in glance.
#include "refresh.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/bridge_links.h"
#include "app/core/bridge/desktop_settings.h"
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/models.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/shell_bridge_support.h"
#include "app/core/bridge/updates.h"
#include "app/core/desktop_state.h"
#include "app/core/hub_client.h"
#include "app/core/mac_notices.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/timings.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace oru {

// A free function that takes the owner by value, so nothing of the bridge is needed once the read
// is over. A failed read becomes nothing, and it is logged only while the bridge still lives.
QCoro::Task<std::optional<Value>> glanceOrNothing(Owner owner, OruClient& client)
{
    try {
        co_return co_await client.glance();
    } catch (const std::exception& e) {
        if (owner.alive())
            bridgeLog(QStringLiteral("glance unreadable: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

BridgeRefresh::BridgeRefresh(const BridgeLinks& links)
    : QObject(&links.bridge()), m_bridge(links.bridge()), m_links(links)
{}

// Each call makes another timer, so a second call would double the refreshes.
void BridgeRefresh::start()
{
    m_refreshTimer = new Timer(m_bridge.state().clock(), this);
    m_refreshTimer->setInterval(m_bridge.state().timings().dashboardRefresh);
    // The timer also fires while the bridge is locked; refreshExtras() then reads the glance
    // instead of the dashboard.
    connect(m_refreshTimer, &Timer::timeout, this,
            [this] { detachFor(m_links.life(), refreshExtras(), "shell"); });
    m_refreshTimer->start();
}

// Emptying m_health also turns dashboardLoaded() false until the next full refresh. Updates,
// models and family keep their own copies, which this does not touch.
void BridgeRefresh::clear()
{
    m_remote.reset();
    m_privacy.reset();
    m_health.reset();
    m_backupStatus = Value::object();
    m_recentLog.clear();
}

// A glance read under way is not stopped. fetchGlance() compares epochs when its answer arrives
// and drops one from an earlier session.
void BridgeRefresh::clearGlance()
{
    m_glance.reset();
    m_glanceHealth.reset();
}

// Reads the admin status first, then the nine extras, stores them, works out the health from them
// and only then tells the windows. While locked it refreshes the glance and nothing else.
QCoro::Task<> BridgeRefresh::refreshExtras()
{
    const Owner owner = m_links.life();
    if (!m_bridge.unlocked()) {
        auto glancing = awaitFor(owner, refreshGlance());
        co_await std::move(glancing);
        co_return;
    }
    // Answers belong to this session: a lock, sign-out or another sign-in meanwhile drops them.
    const int epoch = m_bridge.sessionEpoch();
    // alive() comes first so that m_bridge is not touched after its end. The epoch catches what
    // unlocked() misses: a refresh begun at epoch 4 that finds the bridge unlocked at epoch 5 is
    // dropped.
    const auto sameSession = [this, epoch, owner] {
        return owner.alive() && m_bridge.unlocked() && m_bridge.sessionEpoch() == epoch;
    };

    try {
        auto status = awaitFor(owner, m_bridge.state().refreshStatus());
        if (!co_await std::move(status))
            co_return;
    } catch (const std::exception& e) {
        // The refresh goes on without a new status; the health is then computed from the one the
        // state already holds.
        bridgeLog(QStringLiteral("admin status unreadable: ") + QString::fromUtf8(e.what()));
    }
    if (!sameSession())
        co_return;

    auto reading = awaitFor(owner, readExtras(owner));
    const auto read = co_await std::move(reading);
    // The outer layer is empty when the bridge ended around readExtras(), the inner one when it
    // ended during one of its waits. A read that merely failed shows in neither.
    if (!read || !*read)
        co_return;
    // Checked again because the nine reads took time. Nothing suspends between here and the store,
    // so one session's answers cannot land in another.
    if (!sameSession())
        co_return;

    storeExtras(std::move(**read));
    // Has to follow storeExtras(), as it takes its inputs from the members and parts just filled.
    recomputeHealth();
    // Detached, so the windows get the new state without waiting for the notices.
    detachFor(owner, m_bridge.settings().notices().consider(m_health, m_bridge.updates().updateStatus()),
              "shell");
    m_bridge.models().watchServerPull(owner);

    bridgeLog(QStringLiteral("dashboard refreshed"));
    m_links.publish();
    m_links.notify();
}

QCoro::Task<std::optional<BridgeRefresh::ExtrasRead>> BridgeRefresh::readExtras(Owner owner)
{
    // All nine start here and run side by side; each is awaited after.
    OruClient& client = m_bridge.state().client();
    auto remoteRead = readOr(client.vpnStatus(), OruRemoteStatus{}, "remote status");
    auto updateRead = readOr(client.updateStatus(), Value(Value::object()), "update status");
    auto logRead = readOr(client.adminLog(), QList<Value>{}, "admin log");
    auto modelRead = readOr(client.modelInfo(), OruModelInfo{}, "model state");
    auto backupRead = readOr(client.backupStatus(), Value(Value::object()), "backup status");
    // Taken before the family reads start, so it tells when they were asked and not when they
    // answered: a slow refresh numbered 7 still carries 7 if number 8 finishes first.
    const quint64 serial = m_bridge.family().takeReadSerial();
    // This fallback is nothing and not an empty list, so the family part can tell a failed read
    // from a family without devices.
    auto devicesRead =
        readOr(client.readFamilyDevices(), std::optional<QList<OruDevice>>{}, "family devices");
    auto familiesRead = readOr(client.readConnectedFamilies(), std::optional<QList<OruConnectedFamily>>{},
                               "connected families");
    auto privacyRead = readOr(client.privacyStatus(), std::optional<OruPrivacyStatus>{}, "privacy status");
    auto nooksRead = readOr(client.nooks(), std::optional<Value>{}, "Vozur listing");

    // Waiting in turn costs no more than the slowest read, since all are already running: reads of
    // 2, 5 and 1 seconds take about 5 together.
    auto remoteWait = awaitFor(owner, std::move(remoteRead));
    auto remote = co_await std::move(remoteWait);
    auto updateWait = awaitFor(owner, std::move(updateRead));
    auto update = co_await std::move(updateWait);
    auto logWait = awaitFor(owner, std::move(logRead));
    auto log = co_await std::move(logWait);
    auto modelWait = awaitFor(owner, std::move(modelRead));
    auto model = co_await std::move(modelWait);
    auto backupWait = awaitFor(owner, std::move(backupRead));
    auto backup = co_await std::move(backupWait);
    auto devicesWait = awaitFor(owner, std::move(devicesRead));
    auto devices = co_await std::move(devicesWait);
    auto familiesWait = awaitFor(owner, std::move(familiesRead));
    auto families = co_await std::move(familiesWait);
    auto privacyWait = awaitFor(owner, std::move(privacyRead));
    auto privacy = co_await std::move(privacyWait);
    auto nooksWait = awaitFor(owner, std::move(nooksRead));
    auto nooks = co_await std::move(nooksWait);
    if (!remote || !update || !log || !model || !backup || !devices || !families || !privacy || !nooks)
        co_return std::nullopt;
    // The fields are filled in the order ExtrasRead declares them. `update` and `backup` are both
    // Value, so swapping them would still compile.
    co_return ExtrasRead{
        std::move(*remote),  std::move(*update),   std::move(*log),     std::move(*model), std::move(*backup),
        std::move(*devices), std::move(*families), std::move(*privacy), std::move(*nooks), serial};
}

void BridgeRefresh::storeExtras(ExtrasRead read)
{
    // A status not marked as loaded clears the earlier one, so an old remote state isn't shown as
    // current.
    m_remote = read.remote.loaded ? std::optional<OruRemoteStatus>(read.remote) : std::nullopt;
    m_recentLog = read.log;
    m_backupStatus = HubClient::map(read.backup);
    // Privacy is treated the other way: when its read gave nothing, the last known value stays.
    if (read.privacy)
        m_privacy = *read.privacy;
    // Each other part takes its own slice.
    m_bridge.updates().take(read.update);
    m_bridge.models().take(std::move(read.model));
    m_bridge.family().take(read.devices, read.families, read.serial, read.nooks);
}

void BridgeRefresh::recomputeHealth()
{
    HealthInputs inputs;
    inputs.status = m_bridge.state().adminStatus();
    inputs.remote = m_remote;
    inputs.model = m_bridge.models().modelInfo();
    inputs.backup = m_backupStatus;
    inputs.activeDevices = m_bridge.family().activeDevices();
    inputs.families = m_bridge.family().families();
    m_health = computeHealth(inputs, m_bridge.state().clock());
}

// Callers share one read through m_glanceFetch: the first starts it, later ones wait on the same
// future. A read from an older epoch is not shared but replaced.
QCoro::Task<> BridgeRefresh::refreshGlance()
{
    const Owner owner = m_links.life();
    if (!m_bridge.canGlance())
        co_return;
    if (!m_glanceFetch || m_glanceEpoch != m_bridge.sessionEpoch()) {
        // One read per epoch: callers meanwhile wait for the same one.
        m_glanceEpoch = m_bridge.sessionEpoch();
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        const QFuture<void> future = promise->future();
        m_glanceFetch = future;
        // Tells this read from one that replaced it. If read 1 ends after read 2 began, 1 no
        // longer matches and leaves the m_glanceFetch of read 2 in place.
        const int serial = ++m_glanceSerial;
        // Everything is passed as a parameter and nothing captured: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the first
        // suspension.
        detach(
            [](BridgeRefresh* bridge, Owner owner, int epoch, int serial,
               std::shared_ptr<QPromise<void>> promise) -> QCoro::Task<> {
                // Finishes the promise on every way out, a throw included, so no waiter hangs.
                // Waiters learn only that the read is over, not that it failed.
                struct Finish {
                    std::shared_ptr<QPromise<void>> promise;
                    ~Finish() { promise->finish(); }
                } finish{promise};
                // The read is over whatever its outcome: a failure must not leave it marked as in flight,
                // or no later refresh would read again.
                std::exception_ptr failed;
                bool alive = false;
                try {
                    auto fetching = awaitFor(owner, bridge->fetchGlance(epoch));
                    alive = co_await std::move(fetching);
                } catch (...) {
                    failed = caughtFailure();
                    alive = owner.alive();
                }
                // `bridge` may be used only while alive. The reset comes before the promise
                // finishes, so a waiter that resumes finds no stale read marked as in flight.
                if (alive && bridge->m_glanceSerial == serial)
                    bridge->m_glanceFetch.reset();
                if (failed)
                    std::rethrow_exception(failed);
            }(this, owner, m_glanceEpoch, serial, promise),
            "shell");
        // The read can end without suspending at all. m_glanceFetch is then already empty, and
        // reading it below would be undefined.
        if (future.isFinished())
            co_return;
    }
    const QFuture<void> waiting = *m_glanceFetch;
    co_await waiting;
}

QCoro::Task<> BridgeRefresh::fetchGlance(int epoch)
{
    const Owner owner = m_links.life();
    auto reading = awaitFor(owner, glanceOrNothing(owner, m_bridge.state().client()));
    auto read = co_await std::move(reading);
    if (!read)
        co_return;
    const std::optional<Value> glance = std::move(*read);
    // canGlance() and the epoch may both have changed during the read.
    if (!m_bridge.canGlance() || m_bridge.sessionEpoch() != epoch)
        co_return; // read for an earlier session

    // An unreadable glance clears the previous one, and the windows are still told.
    if (!glance || !glance->is_object()) {
        m_glance.reset();
        m_glanceHealth.reset();
    } else {
        const Value& g = *glance;
        HealthInputs inputs;
        inputs.status = HubClient::map(member(g, "status"));
        inputs.backup = HubClient::map(member(g, "backup"));
        // Each section is parsed in its own try, so a malformed one costs only itself and the
        // health is computed from the rest.
        try {
            const Value remote = HubClient::map(member(g, "remote"));
            if (!remote.empty())
                inputs.remote = OruRemoteStatus::fromJson(remote);
        } catch (const std::exception& e) {
            bridgeLog(QStringLiteral("glance remote unreadable: ") + QString::fromUtf8(e.what()));
        }
        try {
            if (member(g, "model").is_object())
                inputs.model = OruModelInfo::fromJson(member(g, "model"));
        } catch (const std::exception& e) {
            bridgeLog(QStringLiteral("glance model unreadable: ") + QString::fromUtf8(e.what()));
        }
        if (const Value* families = asList(member(g, "families"))) {
            for (const Value& family : *families) {
                try {
                    inputs.families.append(OruConnectedFamily::fromJson(HubClient::map(family)));
                } catch (const std::exception& e) {
                    bridgeLog(QStringLiteral("glance family unreadable: ") + QString::fromUtf8(e.what()));
                    // An unreadable family still takes a place, built from an empty object: three
                    // families with one broken give three entries.
                    inputs.families.append(OruConnectedFamily::fromJson(Value::object()));
                }
            }
        }
        m_glanceHealth = computeHealth(inputs, m_bridge.state().clock());
        m_glance = g;
        detachFor(owner,
                  m_bridge.settings().notices().consider(m_glanceHealth, HubClient::map(member(g, "update"))),
                  "shell");
    }
    m_links.publish();
    m_links.notify();
}

QCoro::Task<> BridgeRefresh::refreshAfter()
{
    const Owner owner = m_links.life();
    auto refreshing = awaitFor(owner, refreshExtras());
    co_await std::move(refreshing);
}

} // namespace oru

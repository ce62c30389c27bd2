#pragma once

#include "app/client/oru_connected_family.h"
#include "app/client/oru_family_records.h"
#include "app/client/oru_model_records.h"
#include "app/client/oru_status_records.h"
#include "app/core/health.h"
#include "engine/lifetime.h"
#include "engine/value.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class BridgeLinks;
class ShellBridge;
class Timer;

// The bridge's copy of the server's state: the dashboard refresh and the sign-in glance; a part of the shell
// bridge. What it reads for another topic (updates, models, the family) it hands to that part.
class BridgeRefresh : public QObject {
public:
    explicit BridgeRefresh(const BridgeLinks& links);

    // Starts the dashboard's refresh every `dashboardRefresh`; the bridge calls it once as it starts.
    void start();
    // Forgets what the signed-in session read; clearGlance() forgets the sign-in glance.
    void clear();
    void clearGlance();

    const std::optional<OruRemoteStatus>& remote() const { return m_remote; }
    const std::optional<OruRemoteStatus>& remoteStatus() const { return m_remote; }
    const QList<Value>& recentLog() const { return m_recentLog; }
    const Value& backupStatus() const { return m_backupStatus; }
    const std::optional<Health>& health() const { return m_health; }
    // The dashboard's first read of this session is in (its health is computed from it).
    bool dashboardLoaded() const { return m_health.has_value(); }
    // The settings page keeps its own read here too.
    const std::optional<OruPrivacyStatus>& privacy() const { return m_privacy; }
    const std::optional<OruPrivacyStatus>& privacyStatus() const { return m_privacy; }
    void setPrivacy(std::optional<OruPrivacyStatus> privacy) { m_privacy = std::move(privacy); }
    const std::optional<Value>& glance() const { return m_glance; }
    const std::optional<Health>& glanceHealth() const { return m_glanceHealth; }

    // Never fails: each read that gives nothing or garbage keeps its default.
    QCoro::Task<> refreshExtras();
    QCoro::Task<> refreshGlance();
    // Sends a change, then refreshes so every window shows what the server now reports; nothing when the
    // bridge went away before the answer came (shell_bridge_support.h).
    template <typename T> QCoro::Task<std::optional<T>> changeThenRefresh(QCoro::Task<T> change);

private:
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
    void recomputeHealth();
    QCoro::Task<> refreshAfter();

    ShellBridge& m_bridge;
    const BridgeLinks& m_links;
    std::optional<OruRemoteStatus> m_remote;
    QList<Value> m_recentLog;
    Value m_backupStatus = Value::object();
    std::optional<Health> m_health;
    std::optional<OruPrivacyStatus> m_privacy;
    std::optional<Value> m_glance;
    std::optional<Health> m_glanceHealth;
    std::optional<QFuture<void>> m_glanceFetch;
    int m_glanceSerial = 0;
    int m_glanceEpoch = -1;
    Timer* m_refreshTimer = nullptr;
};

} // namespace oru

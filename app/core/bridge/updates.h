#pragma once

#include "engine/value.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class BridgeLinks;
class OruUpdater;
class ShellBridge;
class Timer;

// The server's update and installing it from here; a part of the shell bridge.
class BridgeUpdates : public QObject {
public:
    // Said when an install was asked for and the updater could not even start it.
    static inline const QString kUpdateNotStartedText =
        QStringLiteral("Couldn\u2019t start the update. Try again in a moment.");
    // Said when a check or an install asked for here found nothing newer to install.
    static inline const QString kUpToDateText = QStringLiteral("Oru Server is up to date.");
    // Said when an install asked for here found nothing to install while the server still offers an update:
    // "up to date" would deny the update card beside it.
    static inline const QString kUpdateNotInstalledText =
        QStringLiteral("The update couldn\u2019t be installed now.");
    // Said when an install asked for here ended in the layer's error.
    static inline const QString kUpdateFailedText =
        QStringLiteral("The update didn\u2019t finish. Try again in a moment.");
    // Said when "Check for updates now" ended in an error or heard nothing in time.
    static inline const QString kCheckFailedText =
        QStringLiteral("Couldn\u2019t check for updates. Try again in a moment.");

    explicit BridgeUpdates(const BridgeLinks& links);

    const Value& updateStatus() const { return m_updateStatus; }
    bool updating() const { return m_updating; }
    // The server's update status as a dashboard refresh read it; clear() forgets it with the session.
    void take(const Value& status);
    void clear();
    // A route to show instead ("Settings/Updates"), or nothing once the install was asked for.
    QCoro::Task<std::optional<QString>> updateNow();

    // Installs through the engine's updater from here on (ShellBridge::install); until then an install fails.
    void useUpdater(OruUpdater& engineUpdater);

    // Filled by useUpdater.
    std::function<QCoro::Task<>()> applyUpdate;
    // The engine's updater, for the updates page; none on an engine without one. It outlives the bridge.
    OruUpdater* updater = nullptr;

private:
    // An install asked for here ends at once when the layer finds nothing ("none") or fails ("error").
    void updateStage(const QString& stage);
    void setUpdating(bool on);

    ShellBridge& m_bridge;
    const BridgeLinks& m_links;
    Timer* m_updateTimer = nullptr;
    QMetaObject::Connection m_stageWatch; // the updater's stages, watched from the first "Update now"
    Value m_updateStatus = Value::object();
    bool m_updating = false;
};

} // namespace oru

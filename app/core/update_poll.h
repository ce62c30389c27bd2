#pragma once

#include "engine/lifetime.h"

#include <QDateTime>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class Clock;
class DesktopState;
class OruUpdater;
struct Timings;

// One tick of the desktop state's 45-second update poll: the household server decides when the app installs
// an update. It passes the server's update preferences on to the host, then installs a pending update, or an
// available one when automatic installs are allowed (at most once an hour), never while new terms wait.
class UpdatePoll {
public:
    UpdatePoll(OruUpdater& updater, Clock& clock, const Timings& timings);

    // Uses the state's client, `pollInstalling` and `lastAutoInstall`. Never fails towards the caller. A tick
    // whose poll or state goes away stops at its next wait.
    QCoro::Task<> tick(DesktopState& state);

    // True when there was no automatic install yet, or `spacing` has passed since the last one.
    static bool autoInstallDue(const std::optional<QDateTime>& last, const QDateTime& now,
                               std::chrono::milliseconds spacing);

private:
    OruUpdater& m_updater;
    Clock& m_clock;
    const Timings& m_timings;
    LifeFlag m_life;
};

} // namespace oru

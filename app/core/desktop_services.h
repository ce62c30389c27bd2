#pragma once

#include "app/core/desktop_helpers.h"
#include "app/core/update_poll.h"

#include <memory>

namespace oru {

class EngineContext;
class OruUpdater;

// The desktop services the desktop state calls on: the updater (application version, update stages), the
// update poll's tick and the sign-in picture backfill. Quitting is left to DesktopHelpers.
class DesktopServices final : public DesktopHelpers {
public:
    DesktopServices(Clock& clock, const Timings& timings, MethodChannel* desktop, OruUpdater& updater,
                    ProcessExit exitProcess = {});
    ~DesktopServices() override;

    // Registers the main engine's services (its OruUpdater and these) on the engine, where
    // DesktopState::forEngine finds them. Call before the desktop state is made.
    static DesktopServices& install(EngineContext& engine);

    QCoro::Task<AppVersion> appVersion() override;
    // Update stages go to `sink` from now on (the updater's onStage).
    void setStageSink(StageSink sink) override;
    QCoro::Task<> updatePollTick(DesktopState& state) override;
    // Reads every account, makes the missing pictures, and reloads the accounts when any was stored.
    // Every failure is ignored.
    QCoro::Task<> backfillLoginThumbnails(DesktopState& state) override;

    OruUpdater& updater() { return m_updater; }

private:
    OruUpdater& m_updater;
    UpdatePoll m_poll;
};

} // namespace oru

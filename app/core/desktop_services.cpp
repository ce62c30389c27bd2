/*
 * Connects the desktop state's helper interface to the updater, the update poll and the sign-in
 * pictures. install() puts one instance on the engine, where the desktop state looks for its
 * helpers while it is being built. From then on the state calls in: versions come from the
 * updater, stages go out through the sink, and a poll tick is handed the state it works on.
 */
#include "desktop_services.h"

#include "app/core/desktop_state.h"
#include "app/core/login_thumbnails.h"
#include "app/core/oru_updater.h"
#include "engine/clock.h"
#include "engine/engine_context.h"
#include "engine/lifetime.h"
#include "engine/timings.h"

#include <exception>

namespace oru {

DesktopServices::DesktopServices(Clock& clock, const Timings& timings, MethodChannel* desktop,
                                 OruUpdater& updater, ProcessExit exitProcess)
    : DesktopHelpers(clock, timings, desktop, std::move(exitProcess)), m_updater(updater),
      m_poll(updater, clock, timings)
{}

DesktopServices::~DesktopServices() = default;

DesktopServices& DesktopServices::install(EngineContext& engine)
{
    // A second call gives back the first instance. A service of another DesktopHelpers type fails
    // the cast and counts as none, so a new instance is registered.
    if (auto* existing = dynamic_cast<DesktopServices*>(engine.service<DesktopHelpers>()))
        return *existing;
    auto services = std::make_shared<DesktopServices>(engine.require<Clock>(), engine.require<Timings>(),
                                                      engine.channel(QStringLiteral("oru/desktop")),
                                                      OruUpdater::of(engine));
    engine.setService<DesktopHelpers>(services);
    return *services;
}

QCoro::Task<AppVersion> DesktopServices::appVersion()
{
    auto reading = m_updater.appVersion();
    co_return co_await std::move(reading);
}

void DesktopServices::setStageSink(StageSink sink)
{
    // The base class gets a copy first; moving the sink before this call would hand it an empty
    // one.
    DesktopHelpers::setStageSink(sink);
    m_updater.onStage = std::move(sink);
}

QCoro::Task<> DesktopServices::updatePollTick(DesktopState& state)
{
    auto tick = m_poll.tick(state);
    co_await std::move(tick);
}

QCoro::Task<> DesktopServices::backfillLoginThumbnails(DesktopState& state)
{
    const Owner owner(state.life());
    try {
        auto listing = awaitOrDrop(owner, state.client().listLoginUsers());
        QList<LoginUser> users = co_await std::move(listing);
        auto backfill = awaitOrDrop(owner, oru::backfillLoginThumbnails(state.client(), std::move(users)));
        const int stored = co_await std::move(backfill);
        // With no new picture stored there is nothing to reload or redraw.
        if (stored <= 0)
            co_return;
        auto reload = state.loadLoginUsers();
        co_await std::move(reload);
        state.notifyChanged();
    } catch (const std::exception&) {
        // A failed backfill leaves the sign-in view as it was.
    }
}

} // namespace oru

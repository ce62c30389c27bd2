#pragma once

#include "app/core/host_facilities.h"
#include "app/core/local_server.h"
#include "app/core/opener.h"
#include "app/core/preference_store.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <memory>

namespace oru {
class EngineContext;
}

namespace oru::host {

// The facilities an engine is given before its entry point runs. One instance of each is shared by every
// engine of the process (they hold no per-engine state); the set an engine gets depends on its role.
struct EngineServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Timings> timings;
    std::shared_ptr<PreferenceStore> preferences;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<FileDialogs> fileDialogs;
    std::shared_ptr<DropTarget> dropTarget;
    // Where the main engine finds and runs the household server; the user's home decides its HOME.
    std::shared_ptr<ServerSettings> server;

    // The real set for a user whose home is `home`.
    static EngineServices forHome(const QString& home);

    // The main engine: drop target, file dialogs, then the thin set.
    void registerMain(EngineContext& engine) const;
    // Quick menu and pop-outs: clock, timings, preference store and address opener only.
    void registerThin(EngineContext& engine) const;
};

} // namespace oru::host

/*
 * Builds one set of shared facilities and hands it to engines by role. forHome makes the
 * instances, and the register methods pass on the same shared pointers, so engines registered from
 * one set use the same objects. registerMain adds the main engine's extras and ends in
 * registerThin.
 */
#include "engine_services.h"

#include "app/core/desktop_opener.h"
#include "engine/engine_context.h"

namespace oru::host {

EngineServices EngineServices::forHome(const QString& home)
{
    EngineServices s;
    s.clock = std::make_shared<SystemClock>();
    s.timings = std::make_shared<Timings>();
    s.preferences = std::make_shared<SettingsPreferenceStore>(SettingsPreferenceStore::defaultPath(home));
    // Built from the clock and timings, so both must be set before this line.
    s.opener = std::make_shared<DesktopOpener>(*s.clock, *s.timings);
    s.fileDialogs = std::make_shared<NotImplementedFileDialogs>();
    s.dropTarget = std::make_shared<NotImplementedDropTarget>();
    s.server = std::make_shared<ServerSettings>();
    s.server->environment.insert(QStringLiteral("HOME"), home);
    return s;
}

void EngineServices::registerMain(EngineContext& engine) const
{
    // A null member of these three is skipped; registerThin passes its four on unchecked.
    if (dropTarget)
        engine.setService<DropTarget>(dropTarget);
    if (fileDialogs)
        engine.setService<FileDialogs>(fileDialogs);
    if (server)
        engine.setService<ServerSettings>(server);
    registerThin(engine);
}

void EngineServices::registerThin(EngineContext& engine) const
{
    engine.setService<Clock>(clock);
    engine.setService<Timings>(timings);
    engine.setService<PreferenceStore>(preferences);
    engine.setService<Opener>(opener);
}

} // namespace oru::host

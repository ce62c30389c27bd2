#pragma once

#include "engine/entry_points.h"

#include <QString>

namespace oru {

class EngineContext;

// App's three entry points, run by the host in an engine of the matching role. Each gives the engine its
// root view at once and connects to the hub without blocking; the views follow the hello answer.
void appMain(EngineContext& engine);
void quickMenuMain(EngineContext& engine);
void popoutMain(EngineContext& engine);

// The table the host starts App through: "main", "quickMenuMain" and "popoutMain".
EntryPointTable appEntryPoints();

} // namespace oru

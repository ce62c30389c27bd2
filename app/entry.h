#pragma once

#include "engine/entry_points.h"

namespace oru {

class EngineContext;

// App's three entry points, run by the host in an engine of the matching role.
void appMain(EngineContext& engine);
void quickMenuMain(EngineContext& engine);
void popoutMain(EngineContext& engine);

// The table the host starts App through: "main", "quickMenuMain" and "popoutMain".
EntryPointTable appEntryPoints();

} // namespace oru

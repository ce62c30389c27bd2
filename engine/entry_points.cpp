/*
 * Looks entry points up by name and runs them; an unknown name gives null from find() and false
 * from run().
 */
#include "entry_points.h"

namespace oru {

EntryPoint EntryPointTable::find(const QString& name) const
{
    const auto it = m_entries.find(name.isEmpty() ? QStringLiteral("main") : name);
    return it == m_entries.end() ? nullptr : it->second;
}

bool EntryPointTable::run(const QString& name, EngineContext& engine) const
{
    EntryPoint entry = find(name);
    if (!entry)
        return false;
    entry(engine);
    return true;
}

} // namespace oru
